#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/circle_layer.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

namespace gfx {
class ShaderGroup;
} // namespace gfx

// The render side of a circle layer: per tile one drawable of discs over the tile's circle
// bucket, kept while the bucket and the tweaker stay. Render thread; owned by the render
// orchestrator.
class RenderCircleLayer final : public TypedRenderLayer<style::CircleLayerImpl, EvaluatedCircleLayer> {
public:
    explicit RenderCircleLayer(Immutable<style::CircleLayerImpl> impl);
    ~RenderCircleLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    bool hitTestFeature(const GeometryCoordinates& queryGeometry, const GeometryTileFeature& feature,
                        const TransformState& transformState, const mat4& tileMatrix,
                        const FeatureState& featureState, float zoom, float pixelsToTileUnits) const override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    std::shared_ptr<gfx::ShaderGroup> shaders_;
};

} // namespace vlr
