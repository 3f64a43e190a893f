/*
 * Feeds the tile pyramid with tiles bound to the source's loader. An update compares the new impl
 * with the stored one, drops the tiles when a setting they depend on differs, and only then lets
 * the pyramid make new ones. Without a loader it stops before the pyramid is updated.
 */
#include <vlr/renderer/sources/render_custom_geometry_source.hpp>

#include <vlr/style/sources/custom_geometry_source.hpp>
#include <vlr/tile/custom_geometry_tile.hpp>

#include <utility>

namespace vlr {

RenderCustomGeometrySource::RenderCustomGeometrySource(Immutable<style::Source::Impl> impl,
                                                       const SchedulerHandle& threadPool)
    : RenderTileSource(std::move(impl), threadPool) {}

void RenderCustomGeometrySource::update(Immutable<style::Source::Impl> impl,
                                        const std::vector<Immutable<EvaluatedLayer>>& layers,
                                        bool needsRendering, bool needsRelayout,
                                        const SourceUpdateParameters& parameters) {
    // The same impl object means the same settings, so the comparison is skipped.
    if (impl.get() != baseImpl.get()) {
        const auto& before = static_cast<const style::CustomGeometrySource::Impl&>(*baseImpl);
        const auto& after = static_cast<const style::CustomGeometrySource::Impl&>(*impl);
        // This must run before the move below, as the old settings are read through baseImpl. For
        // the loader only its presence counts: going from none to one clears the tiles, replacing
        // one by another does not.
        const bool changed = before.tileOptions != after.tileOptions || before.zoomRange != after.zoomRange ||
                             before.loaderRef.has_value() != after.loaderRef.has_value();
        baseImpl = std::move(impl);
        if (changed) {
            // Existing tiles were built with the former options and loader, so they are dropped
            // rather than adjusted.
            tilePyramid.clearAll();
        }
    }
    enabled = needsRendering;
    const auto& source = static_cast<const style::CustomGeometrySource::Impl&>(*baseImpl);
    // The tile callback dereferences the loader, so the pyramid must not be updated without one.
    if (!source.loaderRef) {
        return;
    }
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl,
                       source.tileOptions->tileSize, source.zoomRange, std::nullopt,
                       [&](const OverscaledTileID& id, TileObserver* tileObserver) -> std::unique_ptr<Tile> {
                           return std::make_unique<CustomGeometryTile>(id, baseImpl->id, parameters,
                                                                       source.tileOptions, *source.loaderRef,
                                                                       tileObserver);
                       });
}

} // namespace vlr
