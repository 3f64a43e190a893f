#include <vlr/style/conversion/rotation.hpp>

namespace vlr::style::conversion {

std::optional<Rotation> Converter<Rotation>::operator()(const GenericValue& value,
                                                        ConversionError& error) const {
    const std::optional<double> degrees = toDouble(value);
    if (!degrees) {
        error.message = "value must be a number";
        return std::nullopt;
    }
    return Rotation(*degrees);
}

} // namespace vlr::style::conversion
