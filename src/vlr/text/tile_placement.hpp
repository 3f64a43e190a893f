#pragma once

#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace vlr {

// Helpers of placement in tile mode, where labels cut by a tile edge must come out the same in the
// neighbouring tiles.
namespace tile_placement {

// A neighbour of a render tile and the shift, in tile units, that moves a point of the tile into
// the neighbour's coordinates.
struct Neighbour {
    UnwrappedTileID id;
    std::array<float, 2> shift;
};

// Above, below, left and right, in this order. Rows stay within the world's last row (the row
// above row 0 is the last one); columns beyond the world are those of the next world copy.
std::array<Neighbour, 4> neighbours(const CanonicalTileID& tile);

// The order in which labels crossing tile edges are placed, the same in every tile: by bucket,
// then the more edges crossed and the longer the shorter crossing first, then top to bottom, left
// to right, and by key.
struct EdgeSymbolOrder {
    std::uint64_t bucketOrdinal = 0;
    std::uint32_t flags = 0;
    std::int32_t shortestSection = 0;
    float anchorY = 0;
    float anchorX = 0;
    std::uint64_t keyHash = 0;

    friend bool operator<(const EdgeSymbolOrder& a, const EdgeSymbolOrder& b);
};

// A hash of a symbol's key that every platform computes alike.
std::uint64_t keyHash(const std::u16string& key);

} // namespace tile_placement
} // namespace vlr
