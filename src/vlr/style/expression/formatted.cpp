/*
 * Builds formatted text from sections and reduces it to a joined string, an emptiness test or a
 * plain object. All three walk the same ordered section list, so the order of the sections decides
 * the order of the output.
 */
#include <vlr/style/expression/formatted.hpp>

namespace vlr::style::expression {

// Wraps the text in one section with no image and no options. The pointer must not be null,
// because a std::string is built from it.
Formatted::Formatted(const char* text)
    : sections_{FormattedSection{text, std::nullopt, std::nullopt, std::nullopt, std::nullopt}} {}

Formatted::Formatted(std::vector<FormattedSection> sections)
    : sections_(std::move(sections)) {}

std::string Formatted::toString() const {
    std::string result;
    for (const auto& section : sections_) {
        result += section.text;
    }
    return result;
}

// An image section counts as content only if its id is not empty, so a section with empty text and
// an image with an empty id still leaves the whole empty.
bool Formatted::empty() const {
    for (const auto& section : sections_) {
        if (!section.text.empty() || (section.image && !section.image->empty())) {
            return false;
        }
    }
    return true;
}

// Each section object gets the same five keys. An option that is not set is written as a
// default-constructed Value, so a reader need not test whether the key exists.
vlr::Value Formatted::toObject() const {
    std::vector<vlr::Value> sections;
    sections.reserve(sections_.size());
    for (const auto& section : sections_) {
        vlr::PropertyMap object;
        object.emplace("text", section.text);
        object.emplace("scale", section.fontScale ? vlr::Value(*section.fontScale) : vlr::Value());
        if (section.fontStack) {
            std::string joined;
            // Font names are joined in stack order with a bare comma: the names "A" and "B" become
            // "A,B".
            for (std::size_t i = 0; i < section.fontStack->size(); ++i) {
                if (i > 0) {
                    joined += ",";
                }
                joined += (*section.fontStack)[i];
            }
            object.emplace("fontStack", std::move(joined));
        } else {
            object.emplace("fontStack", vlr::Value());
        }
        if (section.textColor) {
            const auto& c = *section.textColor;
            object.emplace("textColor", vlr::PropertyMap{{"r", double(c.r)},
                                                         {"g", double(c.g)},
                                                         {"b", double(c.b)},
                                                         {"a", double(c.a)}});
        } else {
            object.emplace("textColor", vlr::Value());
        }
        object.emplace("image", section.image ? section.image->toObject() : vlr::Value());
        sections.emplace_back(std::move(object));
    }
    return vlr::PropertyMap{{"sections", std::move(sections)}};
}

} // namespace vlr::style::expression
