/*
 * Connects annotation tiles to the tile pyramid that does the general tile work. An update stores
 * the new impl first, because the pyramid is then given that impl, and supplies a callback that
 * builds an AnnotationTile for an id the pyramid asks for. Rendered-feature queries go to the same
 * pyramid, while source queries return an empty list whatever the options.
 */
#include <vlr/renderer/sources/render_annotation_source.hpp>

#include <vlr/annotation/annotation_tile.hpp>
#include <vlr/tile/tile.hpp>

#include <utility>

namespace vlr {

RenderAnnotationSource::RenderAnnotationSource(Immutable<style::Source::Impl> impl,
                                               const SchedulerHandle& threadPool)
    : RenderTileSource(std::move(impl), threadPool) {}

void RenderAnnotationSource::update(Immutable<style::Source::Impl> impl,
                                    const std::vector<Immutable<EvaluatedLayer>>& layers, bool needsRendering,
                                    bool needsRelayout, const SourceUpdateParameters& parameters) {
    // After the swap the parameter holds the previous impl, which is released with it and not in
    // the middle of the update.
    std::swap(baseImpl, impl);
    enabled = needsRendering;
    tilePyramid.update(layers, needsRendering, needsRelayout, parameters, *baseImpl, 512, {0, 16},
                       std::nullopt, [&](const OverscaledTileID& id, TileObserver* tileObserver) {
                           return std::make_unique<AnnotationTile>(id, parameters, tileObserver);
                       });
}

// The pyramid's query needs a state object, so a temporary empty one is passed for the length of
// the call.
RenderSource::FeaturesByLayer RenderAnnotationSource::queryRenderedFeatures(
    const std::vector<ScreenCoordinate>& geometry, const TransformState& state,
    const std::unordered_map<std::string, const RenderLayer*>& layers, const FeatureQueryOptions& options,
    const mat4& projMatrix) const {
    // Annotations never carry feature state.
    return tilePyramid.queryRenderedFeatures(geometry, state, layers, options, projMatrix,
                                             SourceFeatureState());
}

std::vector<Feature> RenderAnnotationSource::querySourceFeatures(const SourceQueryOptions&) const {
    return {};
}

} // namespace vlr
