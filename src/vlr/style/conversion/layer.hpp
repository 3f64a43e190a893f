#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layer.hpp>

#include <memory>
#include <optional>

namespace vlr::style::conversion {

// One layer object of a style, or a property map of the Qt API, made through the layer type
// registry; every member goes through the layer's own property setter.
template <> struct Converter<std::unique_ptr<Layer>> {
    std::optional<std::unique_ptr<Layer>> operator()(const GenericValue& value, ConversionError& error) const;
};

// Applies the object's "paint" members in order; the members before a failing one stay applied.
std::optional<ConversionError> setPaintProperties(Layer& layer, const GenericValue& value);

} // namespace vlr::style::conversion
