#pragma once

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/custom_layer.hpp>

#include <memory>

namespace vlr {

// The render side of a custom layer: its host draws with its own GL calls in the layer's place,
// through the tweaker of one drawable that itself draws nothing. The host is set up once and torn
// down when replaced or when the layer goes; after a lost context it only hears of the loss.
// Render thread; owned by the render orchestrator.
class RenderCustomLayer final : public RenderLayer {
public:
    explicit RenderCustomLayer(Immutable<style::CustomLayerImpl> impl);
    ~RenderCustomLayer() override;

    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override;
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters&) override {}
    void onContextLost() override { contextLost_ = true; }
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    bool contextLost_ = false;
    std::shared_ptr<style::CustomLayerHost> host_;
};

} // namespace vlr
