#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

namespace gfx {
class ShaderGroup;
} // namespace gfx

// The render side of a fill layer: per tile a fill and an outline drawable (plain or
// patterned) over the tile's fill bucket, kept until the bucket changes or the tile leaves.
// Render thread; owned by the render orchestrator.
class RenderFillLayer final : public TypedRenderLayer<style::FillLayerImpl, EvaluatedFillLayer> {
public:
    explicit RenderFillLayer(Immutable<style::FillLayerImpl> impl);
    ~RenderFillLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override;
    bool hitTestFeature(const GeometryCoordinates& queryGeometry, const GeometryTileFeature& feature,
                        const TransformState& transformState, const mat4& tileMatrix,
                        const FeatureState& featureState, float zoom, float pixelsToTileUnits) const override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

private:
    // Takes the four program families from the registry once; false while one is missing.
    bool lookUpShaders(gfx::ShaderRegistry& shaders);

    std::shared_ptr<gfx::ShaderGroup> fillShaders_;
    std::shared_ptr<gfx::ShaderGroup> outlineShaders_;
    std::shared_ptr<gfx::ShaderGroup> patternShaders_;
    std::shared_ptr<gfx::ShaderGroup> outlinePatternShaders_;
};

} // namespace vlr
