#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/layers/raster_geometry.hpp>
#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>

#include <memory>

namespace vlr {

class ImageSourceRenderData;
class LayerGroup;
class RasterBucket;

namespace gfx {
class DrawableBuilder;
class Shader;
class Texture2D;
class VertexAttributeArray;
} // namespace gfx

// The render side of a raster layer: the images of a raster source's tiles, one textured quad
// per tile kept while the tile's bucket stays (the shared tile quad unless children mask the
// tile), or the one image of an image source, drawn anew each frame in a layer group of its own
// once per world copy. Its tweaker writes the colour adjustments; the layer itself applies only
// the resampling, as the texture's filter. Render thread; owned by the render orchestrator.
class RenderRasterLayer final : public TypedRenderLayer<style::RasterLayerImpl, EvaluatedRasterLayer> {
public:
    explicit RenderRasterLayer(Immutable<style::RasterLayerImpl> impl);
    ~RenderRasterLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters& parameters) override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;
    void onLayerRemoved(UniqueChangeRequestVec& changes) override;
    void setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes) override;
    void setRenderable(bool renderable, UniqueChangeRequestVec& changes) override;
    std::size_t clearAllDrawables() override;

    const std::shared_ptr<LayerGroup>& getImageLayerGroup() const { return imageGroup_; }

private:
    // The bucket's own quads when it has them, else the shared tile quad.
    RasterGeometry geometryFor(gfx::Context& context, const RasterBucket& bucket);
    // The bucket's texture, made from its image on first use, filtered as the layer resamples.
    std::shared_ptr<gfx::Texture2D> textureFor(gfx::Context& context, RasterBucket& bucket);
    gfx::DrawableBuilder& builderFor(gfx::Context& context);
    void updateImage(gfx::Context& context, UniqueChangeRequestVec& changes);
    void updateTiles(gfx::Context& context, UniqueChangeRequestVec& changes);

    const ImageSourceRenderData* imageData_ = nullptr;
    std::shared_ptr<gfx::Shader> shader_;
    std::shared_ptr<LayerGroup> imageGroup_;
    std::shared_ptr<gfx::VertexVector<RasterVertex>> staticVertices_;
    std::shared_ptr<gfx::TriangleIndexVector> staticIndices_;
    std::shared_ptr<SegmentVector> staticSegments_;
    // Within one update: the attributes over the tile quad, and the builder.
    std::shared_ptr<gfx::VertexAttributeArray> staticAttributes_;
    std::unique_ptr<gfx::DrawableBuilder> builder_;
};

} // namespace vlr
