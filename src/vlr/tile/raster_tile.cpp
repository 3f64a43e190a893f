/*
 * Builds a raster tile by handing its arguments to the image tile base with the raster kind.
 */
#include <vlr/tile/raster_tile.hpp>

namespace vlr {

RasterTile::RasterTile(const OverscaledTileID& id_, std::string sourceID_, const TileParameters& parameters,
                       const Tileset& tileset, TileObserver* observer_)
    : ImageTile(Kind::Raster, id_, std::move(sourceID_), parameters, tileset, observer_) {}

RasterTile::~RasterTile() = default;

} // namespace vlr
