#pragma once

#include <vlr/renderer/layers/location_indicator_renderer.hpp>
#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>

#include <memory>
#include <string>

namespace vlr {

// The render side of a location-indicator layer: the user's position as an accuracy circle and
// three stacked images, recomputed each frame and drawn with GL calls of its own instead of
// drawables. An indicator that is no coordinate (an invalid "location", a circle that is none)
// draws nothing while it lasts, with one log line, and the frame goes on.
// Render thread; owned by the render orchestrator.
class RenderLocationIndicatorLayer final
    : public TypedRenderLayer<style::LocationIndicatorLayerImpl, EvaluatedLocationIndicatorLayer> {
public:
    explicit RenderLocationIndicatorLayer(Immutable<style::LocationIndicatorLayerImpl> impl);
    ~RenderLocationIndicatorLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters& parameters) override;
    void render(PaintParameters& parameters) override;
    void collectDynamicFeatures(std::vector<DynamicFeature>& features) override;
    void onContextLost() override;

    const LocationIndicatorRenderer& indicator() const { return *renderer_; }
    // Whether this frame has an indicator to draw.
    bool drawsThisFrame() const { return !locationInvalid_ && !prepareFailed_; }

private:
    // Logs the first failure of a run of failing frames.
    void fail(const std::exception& error);

    std::unique_ptr<LocationIndicatorRenderer> renderer_;
    // Set by the evaluation, and by the preparation of this frame.
    bool locationInvalid_ = false;
    bool prepareFailed_ = false;
    bool failureReported_ = false;
};

} // namespace vlr
