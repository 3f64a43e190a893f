#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/util/tileset.hpp>

#include <optional>

namespace vlr::style::conversion {

// An inline tile set of a style source, or a whole TileJSON document.
template <> struct Converter<Tileset> {
    std::optional<Tileset> operator()(const GenericValue& value, ConversionError& error) const;
};

// The "encoding" of a raster-DEM source object or tile set: nothing when it is not a known
// encoding (with the message), an empty inner value when it is absent.
std::optional<std::optional<Tileset::DEMEncoding>> convertRasterDEMEncoding(const GenericValue& value,
                                                                            ConversionError& error);

} // namespace vlr::style::conversion
