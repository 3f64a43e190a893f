/*
 * Reads a light position as an array of three floats and passes them to LightPosition in the order
 * written; a failed array conversion leaves its message in error.
 */
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/light_position.hpp>

namespace vlr::style::conversion {

std::optional<LightPosition> Converter<LightPosition>::operator()(const GenericValue& value,
                                                                  ConversionError& error) const {
    const auto spherical = convert<std::array<float, 3>>(value, error);
    if (!spherical) {
        return std::nullopt;
    }
    return LightPosition((*spherical)[0], (*spherical)[1], (*spherical)[2]);
}

} // namespace vlr::style::conversion
