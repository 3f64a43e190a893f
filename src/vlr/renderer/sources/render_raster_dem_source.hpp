#pragma once

#include <vlr/renderer/sources/render_raster_source.hpp>

namespace vlr {

// The render source of a raster-DEM source: raster tiles of elevation data that, whenever one
// changes, trade the facing edges of their elevation grids with their loaded neighbours, across
// the antimeridian too, so that the slopes computed at tile edges leave no seam. Render thread.
class RenderRasterDEMSource : public RenderRasterSource {
public:
    using RenderRasterSource::RenderRasterSource;

    void onTileChanged(Tile& tile) override;

protected:
    std::unique_ptr<Tile> createTile(const OverscaledTileID& id, const SourceUpdateParameters& parameters,
                                     const Tileset& tileset, TileObserver* observer) override;
};

} // namespace vlr
