#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/position.hpp>

namespace vlr::style::conversion {

// [radial, azimuthal, polar], angles in degrees.
template <> struct Converter<LightPosition> {
    std::optional<LightPosition> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
