#pragma once

#include <vlr/renderer/sources/render_tile_source.hpp>

namespace vlr {

// The render source of a custom geometry source: its tiles register with the source's loader,
// which the source publishes once it has started loading; until then nothing renders. Render
// thread.
class RenderCustomGeometrySource final : public RenderTileSource {
public:
    RenderCustomGeometrySource(Immutable<style::Source::Impl> impl, const SchedulerHandle& threadPool);

    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>& layers,
                bool needsRendering, bool needsRelayout, const SourceUpdateParameters& parameters) override;
};

} // namespace vlr
