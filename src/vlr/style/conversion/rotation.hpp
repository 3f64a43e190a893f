/*
 * Declares the conversion of a style number to a Rotation.
 */
#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/rotation.hpp>

namespace vlr::style::conversion {

// Degrees, brought into [0, 360).
template <> struct Converter<Rotation> {
    // Writes error only when it returns nullopt.
    std::optional<Rotation> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
