#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/sources/geojson_options.hpp>

#include <optional>

namespace vlr::style::conversion {

// The tiling and clustering members of a GeoJSON source object. Out-of-range numbers are clamped
// to what their fields hold; NaN keeps the default.
template <> struct Converter<GeoJSONOptions> {
    std::optional<GeoJSONOptions> operator()(const GenericValue& value, ConversionError& error) const;
};

} // namespace vlr::style::conversion
