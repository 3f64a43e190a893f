#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/color_ramp_value.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/util/image.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

class HeatmapTextureLayerTweaker;
class RenderTarget;

namespace gfx {
class Shader;
class ShaderGroup;
class Texture2D;
} // namespace gfx

// The render side of a heatmap layer, in two steps: every tile's points are drawn as kernels,
// added up, into a render target at half the viewport's size, which the renderer draws before
// the map; one drawable over the whole framebuffer then colours that density through the
// layer's ramp. The kernels persist per tile and bucket; only the colour drawable is made anew
// each frame. Render thread; owned by the render orchestrator.
class RenderHeatmapLayer final : public TypedRenderLayer<style::HeatmapLayerImpl, EvaluatedHeatmapLayer> {
public:
    explicit RenderHeatmapLayer(Immutable<style::HeatmapLayerImpl> impl);
    ~RenderHeatmapLayer() override;

    void transition(const TransitionParameters& parameters) override;
    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;
    void layerChanged(const TransitionParameters& parameters, const Immutable<style::Layer::Impl>& impl,
                      UniqueChangeRequestVec& changes) override;
    void setRenderable(bool renderable, UniqueChangeRequestVec& changes) override;
    void onLayerRemoved(UniqueChangeRequestVec& changes) override;
    std::size_t clearAllDrawables() override;
    // The kernels live in the render target's group, not in the layer group.
    std::size_t clearTileDrawables(RenderPass pass, const OverscaledTileID& id) override;

    const std::shared_ptr<RenderTarget>& getRenderTarget() const { return renderTarget_; }
    // The ramp baked from "heatmap-color", or its default: 256 × 1, premultiplied.
    const PremultipliedImage& getColorRamp() const { return colorRamp_; }

private:
    void fillRamp();
    void buildKernels(TileLayerGroup& group, gfx::Context& context);
    void buildTexture(gfx::Context& context);

    PremultipliedImage colorRamp_;
    // The ramp the image holds; undefined stands for the default.
    style::ColorRampValue filledRamp_;
    bool rampFilled_ = false;
    std::shared_ptr<gfx::Texture2D> rampTexture_;
    std::shared_ptr<gfx::ShaderGroup> kernelShaders_;
    std::shared_ptr<gfx::Shader> textureShader_;
    std::shared_ptr<gfx::VertexVector<FillVertex>> quadVertices_;
    std::shared_ptr<gfx::TriangleIndexVector> quadIndices_;
    SegmentVector quadSegments_;
    std::shared_ptr<RenderTarget> renderTarget_;
    // The target's one group: the kernels of every tile.
    std::shared_ptr<TileLayerGroup> kernelGroup_;
    std::shared_ptr<HeatmapTextureLayerTweaker> textureTweaker_;
};

} // namespace vlr
