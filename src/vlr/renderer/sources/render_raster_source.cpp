/*
 * Drives the tile pyramid for raster tiles and then refreshes their masks. The pyramid makes new
 * tiles through a callback into the virtual createTile, so a derived source can supply another
 * tile class and keep the rest of the update.
 */
#include <vlr/renderer/sources/render_raster_source.hpp>

#include <vlr/renderer/sources/tile_masks.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/raster_tile.hpp>

#include <utility>

namespace vlr {

RenderRasterSource::RenderRasterSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool)
    : RenderTilesetSource(std::move(impl), threadPool) {}

void RenderRasterSource::updateInternal(const Tileset& tileset,
                                        const std::vector<Immutable<EvaluatedLayer>>& layers,
                                        bool needsRendering, bool needsRelayout,
                                        const SourceUpdateParameters& parameters) {
    const auto* impl = dynamic_cast<const style::TileSource::Impl*>(baseImpl.get());
    // An impl that is not a tile source has no tile size of its own and gets 512.
    const std::uint16_t tileSize = impl ? impl->tileSize : 512;
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl, tileSize,
                       tileset.zoomRange, tileset.bounds,
                       [&](const OverscaledTileID& id, TileObserver* tileObserver) {
                           return createTile(id, parameters, tileset, tileObserver);
                       });
    // Has to follow the pyramid's update, which settles the set of rendered tiles that the masks
    // are worked out from.
    updateTileMasks(tilePyramid.getRenderedTiles());
}

std::unique_ptr<Tile> RenderRasterSource::createTile(const OverscaledTileID& id,
                                                     const SourceUpdateParameters& parameters,
                                                     const Tileset& tileset, TileObserver* tileObserver) {
    return std::make_unique<RasterTile>(id, baseImpl->id, parameters, tileset, tileObserver);
}

} // namespace vlr
