#pragma once

#include <vlr/util/tile_id.hpp>

#include <set>

namespace vlr {

// The parts of a tile that are drawn, as ids relative to the tile; {0/0/0} is
// the whole tile.
using TileMask = std::set<CanonicalTileID>;

} // namespace vlr
