/*
 * Reads an image id from a plain string, or from the first element of the first inner array, and
 * builds an Image marked as not available.
 */
#include <vlr/style/conversion/image.hpp>

namespace vlr::style::conversion {

std::optional<expression::Image> Converter<expression::Image>::operator()(const GenericValue& value,
                                                                          ConversionError& error) const {
    if (isArray(value)) {
        std::optional<std::string> id;
        if (arrayLength(value) > 0) {
            auto first = arrayMember(value, 0);
            // The length tests guard arrayMember, which needs a valid index. An empty or
            // differently shaped array leaves id unset and ends in the one error below.
            if (isArray(first) && arrayLength(first) > 0) {
                id = toString(arrayMember(first, 0));
            }
        }
        if (!id) {
            error.message = "Image has to contain an ID.";
            return std::nullopt;
        }
        return expression::Image(std::move(*id), false);
    }
    auto id = toString(value);
    if (!id) {
        error.message = "Image must be plain string or array type.";
        return std::nullopt;
    }
    return expression::Image(std::move(*id), false);
}

} // namespace vlr::style::conversion
