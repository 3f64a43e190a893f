#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>

#include <memory>

namespace vlr {

namespace gfx {
class ShaderGroup;
} // namespace gfx

// The render side of a fill-extrusion layer: per tile a lit 3D colour drawable over the tile's
// walls and roofs, after a depth-only drawable when the extrusion is translucent or patterned, so
// that only the nearest face is coloured. Kept until the bucket changes or the tile leaves.
// Render thread; owned by the render orchestrator.
class RenderFillExtrusionLayer final
    : public TypedRenderLayer<style::FillExtrusionLayerImpl, EvaluatedFillExtrusionLayer> {
public:
    explicit RenderFillExtrusionLayer(Immutable<style::FillExtrusionLayerImpl> impl);
    ~RenderFillExtrusionLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override;
    bool rendersIn3DPass() const override { return true; }
    bool hitTestFeature(const GeometryCoordinates& queryGeometry, const GeometryTileFeature& feature,
                        const TransformState& transformState, const mat4& tileMatrix,
                        const FeatureState& featureState, float zoom, float pixelsToTileUnits) const override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    std::shared_ptr<gfx::ShaderGroup> plainShaders_;
    std::shared_ptr<gfx::ShaderGroup> patternShaders_;
};

} // namespace vlr
