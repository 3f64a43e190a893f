#pragma once

#include <cstdint>
#include <cstring>

namespace vlr {

// The static traits of one layer type: what the style conversion, the tile workers, the sources
// and the render side decide from the type alone. One constant instance per type.
struct LayerTypeInfo {
    const char* type;
    enum class Source : std::uint32_t { Required, NotRequired } source;
    enum class Pass3D : std::uint32_t { Required, NotRequired } pass3d;
    enum class Layout : std::uint32_t { Required, NotRequired } layout;
    enum class FadingTiles : std::uint32_t { Required, NotRequired } fadingTiles;
    enum class CrossTileIndex : std::uint32_t { Required, NotRequired } crossTileIndex;
    // The values of the tile kinds, then NotRequired for types that draw no tiles.
    enum class TileKind : std::uint32_t { Geometry, Raster, RasterDEM, NotRequired } tileKind;

    // By content, never by address.
    friend bool operator==(const LayerTypeInfo& a, const LayerTypeInfo& b) {
        return std::strcmp(a.type, b.type) == 0 && a.source == b.source && a.pass3d == b.pass3d &&
               a.layout == b.layout && a.fadingTiles == b.fadingTiles &&
               a.crossTileIndex == b.crossTileIndex && a.tileKind == b.tileKind;
    }
};

} // namespace vlr
