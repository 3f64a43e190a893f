#include <vlr/renderer/sources/render_vector_source.hpp>

#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/tile/vector_tile.hpp>

#include <stdexcept>
#include <utility>

namespace vlr {

RenderVectorSource::RenderVectorSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool)
    : RenderTilesetSource(std::move(impl), threadPool) {}

const std::optional<Tileset>* RenderVectorSource::getTileset() const {
    const auto* impl = dynamic_cast<const style::TileSource::Impl*>(baseImpl.get());
    return impl ? &impl->tileset : nullptr;
}

void RenderVectorSource::updateInternal(const Tileset& tileset,
                                        const std::vector<Immutable<EvaluatedLayer>>& layers,
                                        bool needsRendering, bool needsRelayout,
                                        const SourceUpdateParameters& parameters) {
    // A tile could not even name its URL: report it once, and make no tile from it.
    if (tileset.tiles.empty()) {
        if (!reportedMissingTemplate_) {
            reportedMissingTemplate_ = true;
            observer->onTileError(
                *this, OverscaledTileID(0, 0, 0),
                std::make_exception_ptr(std::runtime_error("Tileset has no tile URL template")));
        }
        return;
    }
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl, 512, tileset.zoomRange,
                       tileset.bounds, [&](const OverscaledTileID& id, TileObserver* tileObserver) {
                           return createTile(id, parameters, tileset, tileObserver);
                       });
}

std::unique_ptr<Tile> RenderVectorSource::createTile(const OverscaledTileID& id,
                                                     const SourceUpdateParameters& parameters,
                                                     const Tileset& tileset, TileObserver* tileObserver) {
    return std::make_unique<VectorTile>(id, baseImpl->id, parameters, tileset, tileObserver);
}

} // namespace vlr
