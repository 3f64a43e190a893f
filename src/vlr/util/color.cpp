/*
 * Converts between CSS colour text and premultiplied components. parse multiplies by alpha;
 * toArray divides it out again and feeds both stringify and serialize, while toObject gives the
 * stored components as they are.
 */
#include <vlr/util/color.hpp>

#include <vlr/util/css_color_parser.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/string.hpp>

#include <cmath>

namespace vlr {

std::optional<Color> Color::parse(std::string_view text) {
    const auto css = util::parseCSSColor(text);
    if (!css) {
        return std::nullopt;
    }
    // Scales to [0, 1] and premultiplies in one step: red 255 with alpha 0.5 gives 0.5 / 255 * 255
    // = 0.5.
    const float factor = css->a / 255.0f;
    return Color(factor * css->r, factor * css->g, factor * css->b, css->a);
}

std::array<double, 4> Color::toArray() const {
    // Without this, a fully transparent colour would divide by zero below.
    if (a == 0.0f) {
        return {0.0, 0.0, 0.0, 0.0};
    }
    const float alphaPercent = a * 100.0f;
    return {
        static_cast<double>(r * 255.0f / a),
        static_cast<double>(g * 255.0f / a),
        static_cast<double>(b * 255.0f / a),
        std::floor(static_cast<double>(alphaPercent) + 0.5) / 100.0,
    };
}

std::string Color::stringify() const {
    const auto array = toArray();
    std::string out = "rgba(";
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += util::toString(array[i], false);
    }
    out += ')';
    return out;
}

Value Color::toObject() const {
    return PropertyMap{
        {"r", static_cast<double>(r)},
        {"g", static_cast<double>(g)},
        {"b", static_cast<double>(b)},
        {"a", static_cast<double>(a)},
    };
}

Value Color::serialize() const {
    const auto array = toArray();
    return ValueArray{std::string("rgba"), array[0], array[1], array[2], array[3]};
}

} // namespace vlr
