/*
 * Reads a constant formatted text into a list of sections. A plain string becomes one section
 * without options; in an array, each element goes to imageSection or textSection, depending on
 * whether its first member is itself an array. The first section that fails refuses the whole
 * value, and its message is left in the shared error. Colors are read by the converter for
 * constant colors, so they follow the same rules as elsewhere in the style.
 */
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/formatted.hpp>

namespace vlr::style::conversion {

using expression::Formatted;
using expression::FormattedSection;
using expression::Image;

namespace {

std::optional<FormattedSection> imageSection(const GenericValue& image, ConversionError& error) {
    if (arrayLength(image) < 2) {
        error.message = "Image section has to contain image name.";
        return std::nullopt;
    }
    // An operator that is no string gives an empty optional, which compares unequal to "image" and
    // is refused here as well.
    if (toString(arrayMember(image, 0)) != "image") {
        error.message = "Serialized image section has to contain 'image' operator.";
        return std::nullopt;
    }
    auto id = toString(arrayMember(image, 1));
    if (!id) {
        error.message = "Serialized image section agument has to be of a String type.";
        return std::nullopt;
    }
    FormattedSection section;
    section.image = Image(std::move(*id), false);
    return section;
}

std::optional<FormattedSection> textSection(const GenericValue& element, ConversionError& error) {
    auto text = toString(arrayMember(element, 0));
    if (!text) {
        error.message = "Section has to contain a text.";
        return std::nullopt;
    }
    FormattedSection section;
    section.text = std::move(*text);
    // Options may be left out, so ["abc"] is complete; the fields not set here keep the defaults
    // of a new section.
    if (arrayLength(element) < 2) {
        return section;
    }
    const GenericValue options = arrayMember(element, 1);
    if (!isObject(options)) {
        error.message = "Parameters have to be enclosed in an object.";
        return std::nullopt;
    }
    if (auto scale = objectMember(options, "font-scale")) {
        // A scale that is not a number is ignored rather than refused.
        section.fontScale = toDouble(*scale);
    }
    // An absent member leaves the font stack unset, while an empty array sets an empty one.
    if (auto font = objectMember(options, "text-font")) {
        if (!isArray(*font)) {
            error.message = "Font stack has to be an array.";
            return std::nullopt;
        }
        std::vector<std::string> stack;
        for (std::size_t i = 0; i < arrayLength(*font); ++i) {
            auto name = toString(arrayMember(*font, i));
            if (!name) {
                error.message = "Font has to be a string.";
                return std::nullopt;
            }
            stack.push_back(std::move(*name));
        }
        section.fontStack = std::move(stack);
    }
    if (auto color = objectMember(options, "text-color")) {
        // On failure the color converter has already written its message, so none is added.
        auto converted = convert<Color>(*color, error);
        if (!converted) {
            return std::nullopt;
        }
        section.textColor = *converted;
    }
    return section;
}

} // namespace

std::optional<Formatted> Converter<Formatted>::operator()(const GenericValue& value,
                                                          ConversionError& error) const {
    if (!isArray(value)) {
        // The string case must be settled first, since the loop below relies on having an array.
        if (auto text = toString(value)) {
            FormattedSection section;
            section.text = std::move(*text);
            return Formatted(std::vector<FormattedSection>{std::move(section)});
        }
        error.message = "Formatted must be plain string or array type.";
        return std::nullopt;
    }
    std::vector<FormattedSection> sections;
    // An empty array passes the loop untouched and yields a text without sections.
    for (std::size_t i = 0; i < arrayLength(value); ++i) {
        const GenericValue element = arrayMember(value, i);
        if (!isArray(element) || arrayLength(element) == 0) {
            error.message = "Section has to contain a text and std::optional parameters or an image.";
            return std::nullopt;
        }
        const GenericValue first = arrayMember(element, 0);
        // The image reader gets the inner array: for [["image", "park"]] it sees "image" at index
        // 0 and "park" at index 1. The text reader gets the whole element, because its options
        // follow the text.
        auto section = isArray(first) ? imageSection(first, error) : textSection(element, error);
        if (!section) {
            return std::nullopt;
        }
        sections.push_back(std::move(*section));
    }
    return Formatted(std::move(sections));
}

} // namespace vlr::style::conversion
