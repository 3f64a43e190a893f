#pragma once

#include <vlr/renderer/render_layer.hpp>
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
class RenderCircleLayer final : public RenderLayer {
public:
    explicit RenderCircleLayer(Immutable<style::CircleLayerImpl> impl);
    ~RenderCircleLayer() override;

    void transition(const TransitionParameters& parameters) override;
    void evaluate(const EvaluationParameters& parameters) override;
    bool hasTransition() const override;
    bool isCrossfading() const override { return false; }
    bool hitTestFeature(const GeometryCoordinates& queryGeometry, const GeometryTileFeature& feature,
                        const TransformState& transformState, const mat4& tileMatrix,
                        const FeatureState& featureState, float zoom, float pixelsToTileUnits) const override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    const style::CircleLayerImpl& impl() const;
    const EvaluatedCircleLayer& evaluated() const;

    style::CirclePaintProperties::Transitioning unevaluated_;
    std::shared_ptr<gfx::ShaderGroup> shaders_;
    bool evaluatedOnce_ = false;
};

} // namespace vlr
