/*
 * Fills in the render source interface with empty answers, so that callers can treat such a source
 * like the others. The impl is the one thing that changes, which keeps the id and type read from
 * it current.
 */
#pragma once

#include <vlr/renderer/sources/render_source.hpp>

namespace vlr {

// Stands in for a style source whose kind the render side cannot draw yet: always loaded, never
// enabled, without tiles. Render thread.
class RenderPlaceholderSource final : public RenderSource {
public:
    explicit RenderPlaceholderSource(Immutable<style::Source::Impl> impl)
        : RenderSource(std::move(impl)) {}

    // Nothing here ever loads, so an answer of false could never turn true.
    bool isLoaded() const override { return true; }
    void update(Immutable<style::Source::Impl> impl, const std::vector<Immutable<EvaluatedLayer>>&, bool,
                bool, const SourceUpdateParameters&) override {
        // The enabled flag is left alone and keeps the false it starts with in the base class.
        baseImpl = std::move(impl);
    }
    // Callers have to expect null here.
    std::unique_ptr<RenderItem> createRenderItem() override { return nullptr; }
    void prepare(const SourcePrepareParameters&) override {}
    void updateFadingTiles() override {}
    bool hasFadingTiles() const override { return false; }
    FeaturesByLayer queryRenderedFeatures(const std::vector<ScreenCoordinate>&, const TransformState&,
                                          const std::unordered_map<std::string, const RenderLayer*>&,
                                          const FeatureQueryOptions&, const mat4&) const override {
        return {};
    }
    std::vector<Feature> querySourceFeatures(const SourceQueryOptions&) const override { return {}; }
    void reduceMemoryUse() override {}
    void dumpDebugLogs() const override {}
};

} // namespace vlr
