#pragma once

#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/util/image.hpp>

#include <cstdint>
#include <memory>

namespace vlr {

namespace gfx {
class ShaderGroup;
class Texture2D;
} // namespace gfx

// The kind of a line drawable, kept as its type number for the tweaker.
enum class LineType : std::uint8_t { Simple = 0, Gradient = 1, Pattern = 2, SDF = 3 };

// The render side of a line layer: per tile one drawable over the tile's line bucket, drawn
// plain, with a gradient, a pattern or dashes by the layer's paint, kept while the bucket stays.
// Render thread; owned by the render orchestrator.
class RenderLineLayer final : public TypedRenderLayer<style::LineLayerImpl, EvaluatedLineLayer> {
public:
    explicit RenderLineLayer(Immutable<style::LineLayerImpl> impl);
    ~RenderLineLayer() override;

    void transition(const TransitionParameters& parameters) override;
    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override;
    bool hitTestFeature(const GeometryCoordinates& queryGeometry, const GeometryTileFeature& feature,
                        const TransformState& transformState, const mat4& tileMatrix,
                        const FeatureState& featureState, float zoom, float pixelsToTileUnits) const override;
    void prepare(const LayerPrepareParameters& parameters) override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;

    const PremultipliedImage& getColorRamp() const { return *colorRamp_; }
    const std::shared_ptr<gfx::Texture2D>& getGradientTexture() const { return gradientTexture_; }

private:
    std::shared_ptr<PremultipliedImage> colorRamp_;
    std::shared_ptr<gfx::Texture2D> gradientTexture_;
    std::shared_ptr<gfx::ShaderGroup> lineShaders_;
    std::shared_ptr<gfx::ShaderGroup> gradientShaders_;
    std::shared_ptr<gfx::ShaderGroup> sdfShaders_;
    std::shared_ptr<gfx::ShaderGroup> patternShaders_;
};

} // namespace vlr
