#include <vlr/renderer/render_tile.hpp>
#include <vlr/tile/tile_render_data.hpp>

namespace vlr {

RenderTile::RenderTile(UnwrappedTileID id_, Tile& tile_)
    : id(id_)
    , tile(tile_) {}

RenderTile::~RenderTile() = default;

} // namespace vlr
