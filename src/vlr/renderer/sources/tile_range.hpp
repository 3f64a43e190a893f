#pragma once

#include <vlr/util/geo.hpp>
#include <vlr/util/tile_id.hpp>

#include <cstdint>
#include <utility>

namespace vlr {

// The tiles a bounded source can have: a block of columns and rows at the range's largest zoom,
// and the zooms it spans. When the maximum column is below the minimum the block wraps around the
// antimeridian.
class TileRange {
public:
    static TileRange fromLatLngBounds(const LatLngBounds& bounds, std::uint8_t minZoom, std::uint8_t zoom);

    bool contains(const CanonicalTileID& tile) const;

    std::uint32_t minX = 0;
    std::uint32_t minY = 0;
    std::uint32_t maxX = 0;
    std::uint32_t maxY = 0;
    std::pair<std::uint8_t, std::uint8_t> zoomRange{0, 0};
};

} // namespace vlr
