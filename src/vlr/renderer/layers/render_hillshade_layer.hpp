#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/gfx/segment.hpp>
#include <vlr/gfx/vertex_vector.hpp>
#include <vlr/renderer/layers/typed_render_layer.hpp>
#include <vlr/style/layers/hillshade_layer.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace vlr {

class HillshadeBucket;
class HillshadePrepareLayerTweaker;
class RenderTarget;

namespace gfx {
class DrawableBuilder;
class Shader;
class VertexAttributeArray;
} // namespace gfx

// The render side of a hillshade layer over a raster-DEM source, in two passes per tile: the
// preparation draws the tile's elevations, once per bucket, as slopes into a render target of
// the tile's own that the renderer draws every frame; the shading then lights the tile from that
// texture. A render target lives while its bucket is the prepared one of a tile drawn: it goes
// when the bucket is prepared anew or replaced, and when its tile is no longer drawn, so that the
// targets and their work stay bounded by the tiles shown. Render thread; owned by the render
// orchestrator.
class RenderHillshadeLayer final
    : public TypedRenderLayer<style::HillshadeLayerImpl, EvaluatedHillshadeLayer> {
public:
    explicit RenderHillshadeLayer(Immutable<style::HillshadeLayerImpl> impl);
    ~RenderHillshadeLayer() override;

    void evaluate(const EvaluationParameters& parameters) override;
    bool isCrossfading() const override { return false; }
    void prepare(const LayerPrepareParameters& parameters) override;
    void update(gfx::ShaderRegistry& shaders, gfx::Context& context, const TransformState& state,
                const std::shared_ptr<UpdateParameters>& updateParameters, const RenderTree& renderTree,
                UniqueChangeRequestVec& changes) override;
    void layerChanged(const TransitionParameters& parameters, const Immutable<style::Layer::Impl>& impl,
                      UniqueChangeRequestVec& changes) override;
    void onLayerRemoved(UniqueChangeRequestVec& changes) override;
    void setRenderable(bool renderable, UniqueChangeRequestVec& changes) override;

    std::uint8_t getMaxZoom() const { return maxzoom_; }
    // The render targets this layer made and still keeps, in the order made.
    std::vector<std::shared_ptr<RenderTarget>> getRenderTargets() const;

private:
    struct PreparedTile {
        OverscaledTileID id;
        std::weak_ptr<HillshadeBucket> bucket;
        std::shared_ptr<RenderTarget> target;
        // Handed to the renderer, which draws it every frame until it is taken back.
        bool announced;
    };

    // Takes the target back from the renderer and, when asked, from its bucket, which is then
    // prepared again if it is drawn.
    void retire(PreparedTile& prepared, bool fromBucket, UniqueChangeRequestVec& changes);
    void retireAll(bool fromBuckets, UniqueChangeRequestVec& changes);
    // The preparation of a tile whose bucket is not prepared: its target, texture and drawable.
    bool prepareTile(gfx::Context& context, const OverscaledTileID& id,
                     const std::shared_ptr<HillshadeBucket>& bucket, UniqueChangeRequestVec& changes,
                     bool& stop);
    const std::shared_ptr<gfx::VertexAttributeArray>& staticAttributes(gfx::Context& context);

    std::uint8_t maxzoom_ = 15;
    std::shared_ptr<gfx::Shader> prepareShader_;
    std::shared_ptr<gfx::Shader> hillshadeShader_;
    std::vector<PreparedTile> preparedTiles_;
    std::shared_ptr<gfx::VertexVector<RasterVertex>> staticVertices_;
    std::shared_ptr<HillshadePrepareLayerTweaker> prepareTweaker_;
    // Within one update.
    SegmentVector quadSegments_;
    std::shared_ptr<gfx::VertexAttributeArray> staticAttributes_;
};

} // namespace vlr
