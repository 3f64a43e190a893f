#pragma once

#include <vlr/renderer/render_layer.hpp>

namespace vlr {

// Stands in for a style layer whose type the render side cannot draw yet: it evaluates nothing,
// has no render pass and builds no drawables, but takes part in the frame like any other layer.
// Render thread; owned by the render orchestrator.
class RenderPlaceholderLayer final : public RenderLayer {
public:
    explicit RenderPlaceholderLayer(Immutable<style::Layer::Impl> impl)
        : RenderLayer(std::make_shared<const EvaluatedLayer>(std::move(impl))) {}

    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override {}
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }
};

} // namespace vlr
