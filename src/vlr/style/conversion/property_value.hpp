#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/property_value.hpp>

#include <array>

namespace vlr::style::conversion {

// A layout, paint or light property: undefined, a constant, an expression, a
// token string or a legacy function. allowDataExpressions admits expressions
// that read the feature; convertTokens reads "{name}" in text and image
// constants and in zoom functions. Defined for every property value type.
template <class T> struct Converter<PropertyValue<T>> {
    std::optional<PropertyValue<T>> operator()(const GenericValue& value, ConversionError& error,
                                               bool allowDataExpressions, bool convertTokens) const;
};

// The location of the location indicator takes three numbers only, the first two a valid
// latitude and longitude.
template <> struct Converter<PropertyValue<std::array<double, 3>>> {
    std::optional<PropertyValue<std::array<double, 3>>> operator()(const GenericValue& value,
                                                                   ConversionError& error,
                                                                   bool allowDataExpressions = false,
                                                                   bool convertTokens = false) const;
};

} // namespace vlr::style::conversion
