#pragma once

#include <vlr/tile/tile_mask.hpp>
#include <vlr/util/tile_id.hpp>

#include <functional>
#include <map>

namespace vlr {

class Tile;

// Gives each rendered raster tile that its layers use the mask of its parts not drawn by a
// rendered tile of higher zoom in the same world copy, so that no place is drawn twice.
// Render thread.
void updateTileMasks(const std::map<UnwrappedTileID, std::reference_wrapper<Tile>>& renderedTiles);

} // namespace vlr
