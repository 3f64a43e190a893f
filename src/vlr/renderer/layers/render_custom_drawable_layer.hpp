#pragma once

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layers/custom_drawable_layer.hpp>

#include <memory>

namespace vlr {

// The render side of a custom-drawable layer: each update hands its host the drawing interface
// bound to the layer's tile layer group, whose drawables the host keeps or replaces. The host
// is set up once and torn down when replaced or when the layer goes. Render thread; owned by
// the render orchestrator.
class RenderCustomDrawableLayer final : public RenderLayer {
public:
    explicit RenderCustomDrawableLayer(Immutable<style::CustomDrawableLayerImpl> impl);
    ~RenderCustomDrawableLayer() override;

    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override;
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters&) override {}
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    std::shared_ptr<style::CustomDrawableLayerHost> host_;
    // The first failure of each host is logged; later ones only skip the call.
    bool reported_ = false;
};

} // namespace vlr
