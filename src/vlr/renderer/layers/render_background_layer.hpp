#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/background_layer.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class Shader;
} // namespace gfx

// The render side of a background layer: a colour or a pattern under everything else, one quad
// per tile of its own view cover; a plain colour is also the renderer's clear colour. Render
// thread; owned by the render orchestrator.
class RenderBackgroundLayer final
    : public TypedRenderLayer<style::BackgroundLayerImpl, EvaluatedBackgroundLayer> {
public:
    explicit RenderBackgroundLayer(Immutable<style::BackgroundLayerImpl> impl);
    ~RenderBackgroundLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override;
    void prepare(const LayerPrepareParameters& parameters) override;
    std::optional<Color> solidBackgroundColor() const override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    std::shared_ptr<gfx::Shader> plainShader_;
    std::shared_ptr<gfx::Shader> patternShader_;
};

} // namespace vlr
