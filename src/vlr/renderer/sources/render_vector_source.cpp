/*
 * Connects a vector source to the tile pyramid: updateInternal hands over the tile set's zoom
 * range and bounds with a callback, which the pyramid calls for an id it has neither live nor
 * cached.
 */
#include <vlr/renderer/sources/render_vector_source.hpp>

#include <vlr/tile/tile.hpp>
#include <vlr/tile/vector_tile.hpp>

#include <utility>

namespace vlr {

RenderVectorSource::RenderVectorSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool)
    : RenderTilesetSource(std::move(impl), threadPool) {}

void RenderVectorSource::updateInternal(const Tileset& tileset,
                                        const std::vector<Immutable<EvaluatedLayer>>& layers,
                                        bool needsRendering, bool needsRelayout,
                                        const SourceUpdateParameters& parameters) {
    // With tiles of 512 the pyramid adds nothing to the map's zoom, as log2(512 / 512) is 0.
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl, 512, tileset.zoomRange,
                       tileset.bounds, [&](const OverscaledTileID& id, TileObserver* tileObserver) {
                           // Goes through the virtual createTile, so a subclass can supply its own
                           // tile; on null the pyramid skips the id.
                           return createTile(id, parameters, tileset, tileObserver);
                       });
}

std::unique_ptr<Tile> RenderVectorSource::createTile(const OverscaledTileID& id,
                                                     const SourceUpdateParameters& parameters,
                                                     const Tileset& tileset, TileObserver* tileObserver) {
    return std::make_unique<VectorTile>(id, baseImpl->id, parameters, tileset, tileObserver);
}

} // namespace vlr
