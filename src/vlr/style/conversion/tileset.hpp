#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/util/tileset.hpp>

#include <optional>

namespace vlr::style::conversion {

// An inline tile set of a style source, or a whole TileJSON document.
template <> struct Converter<Tileset> {
    std::optional<Tileset> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
