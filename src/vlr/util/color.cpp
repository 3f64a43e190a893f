#include <vlr/util/color.hpp>

#include <vlr/util/css_color_parser.hpp>

#include <charconv>
#include <cmath>

namespace vlr {
namespace {

// Shortest text that reads back as the same double, without a trailing ".0".
void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

} // namespace

std::optional<Color> Color::parse(std::string_view text) {
    const auto css = util::parseCSSColor(text);
    if (!css) {
        return std::nullopt;
    }
    const float factor = css->a / 255.0f;
    return Color(factor * css->r, factor * css->g, factor * css->b, css->a);
}

std::array<double, 4> Color::toArray() const {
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
        appendNumber(out, array[i]);
    }
    out += ')';
    return out;
}

} // namespace vlr
