#include <vlr/style/conversion/constant.hpp>

namespace vlr::style::conversion {

std::optional<Color> Converter<Color>::operator()(const GenericValue& value, ConversionError& error) const {
    const std::optional<std::string> text = toString(value);
    if (!text) {
        error.message = "value must be a string";
        return std::nullopt;
    }
    std::optional<Color> color = Color::parse(*text);
    if (!color) {
        error.message = "value must be a valid color";
        return std::nullopt;
    }
    return color;
}

} // namespace vlr::style::conversion
