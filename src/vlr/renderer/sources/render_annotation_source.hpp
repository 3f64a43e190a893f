#pragma once

#include <vlr/renderer/sources/render_tile_source.hpp>

namespace vlr {

// The render source of the annotation source: tiles of 512 pixels from zoom 0 to 16, overscaled
// beyond, fed by the annotation manager. Annotation features carry no feature state and are not
// listed by source queries. Render thread.
class RenderAnnotationSource final : public RenderTileSource {
public:
    RenderAnnotationSource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool needsRelayout, const SourceUpdateParameters& parameters) override;
    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>& geometry,
                                          const TransformState& state,
                                          const std::unordered_map<std::string, const RenderLayer*>& layers,
                                          const FeatureQueryOptions& options,
                                          const mat4& projMatrix) const override;
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions& options) const override;
};

} // namespace vlr
