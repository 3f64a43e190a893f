#pragma once

#include <vlr/gfx/change_request.hpp>
#include <vlr/gfx/render_tiles.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/renderer/buckets/bucket_placement_data.hpp>
#include <vlr/renderer/render_tile_bucket_map.hpp>
#include <vlr/style/evaluated_layer.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/tile/feature_state.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geometry.hpp>
#include <vlr/util/image.hpp>
#include <vlr/util/immutable.hpp>
#include <vlr/util/mat4.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

class FeatureIndex;
class GeometryTileFeature;
class ImageManager;
class LayerGroupBase;
class LayerTweaker;
class LineAtlas;
class PaintParameters;
class PaintPropertyBinders;
class PatternAtlas;
class RenderSource;
class RenderTile;
class RenderTree;
class SymbolBucket;
class TileLayerGroup;
class TransformState;
class TransitionParameters;
class EvaluationParameters;
struct LayerRenderData;
struct UpdateParameters;
template <class BucketT> struct TileWalk;

namespace gfx {
class Context;
class Drawable;
class DrawableData;
class ShaderRegistry;
class UploadPass;
using UniqueDrawable = std::unique_ptr<Drawable>;
} // namespace gfx

namespace style {
class ColorRampValue;
} // namespace style

// What a render layer prepares its frame from.
struct LayerPrepareParameters {
    RenderSource* source = nullptr;
    ImageManager* imageManager = nullptr;
    PatternAtlas* patternAtlas = nullptr;
    LineAtlas* lineAtlas = nullptr;
    const TransformState& state;
};

// The render side of one style layer: its evaluated properties, the tiles it draws, its layer
// group and tweaker, and for each tile the bucket its drawables were built from. Layer groups
// enter and leave the orchestrator only through the change requests a layer queues.
// Render thread; owned by the render orchestrator.
using DynamicFeatureRings = std::vector<std::vector<Point<std::int64_t>>>;
using DynamicFeature = std::pair<std::shared_ptr<Feature>, std::shared_ptr<DynamicFeatureRings>>;

class RenderLayer {
public:
    struct Statistics {
        std::uint64_t drawablesAdded = 0;
        std::uint64_t drawablesRemoved = 0;
    };

    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;
    virtual ~RenderLayer();

    virtual void transition(const TransitionParameters&) = 0;
    virtual void evaluate(const EvaluationParameters&) = 0;
    virtual bool hasTransition() const = 0;
    virtual bool isCrossfading() const = 0;
    virtual bool rendersIn3DPass() const { return false; }
    virtual void render(PaintParameters&) {}
    // Whether the feature as drawn touches the query geometry, both in tile units; layers that
    // draw nothing a query can hit keep the base's false.
    virtual bool hitTestFeature(const GeometryCoordinates& /*queryGeometry*/,
                                const GeometryTileFeature& /*feature*/,
                                const TransformState& /*transformState*/, const mat4& /*tileMatrix*/,
                                const FeatureState& /*featureState*/, float /*zoom*/,
                                float /*pixelsToTileUnits*/) const {
        return false;
    }
    virtual void upload(gfx::UploadPass&) {}
    // Features that exist only as drawn, with their outlines in world pixels, appended every frame
    // for rendered-feature queries; layers that draw from tiles add none.
    virtual void collectDynamicFeatures(std::vector<DynamicFeature>&) {}
    virtual void prepare(const LayerPrepareParameters& parameters);
    virtual void onContextLost() {}
    virtual std::optional<Color> solidBackgroundColor() const { return std::nullopt; }
    virtual void update(gfx::ShaderRegistry&, gfx::Context&, const TransformState&,
                        const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                        UniqueChangeRequestVec&) {}
    // Drops the tweaker, so that the next update builds one for the new properties.
    virtual void layerChanged(const TransitionParameters&, const Immutable<style::Layer::Impl>&,
                              UniqueChangeRequestVec&);
    virtual void onLayerRemoved(UniqueChangeRequestVec& changes);
    virtual void setLayerIndex(std::int32_t index, UniqueChangeRequestVec& changes);
    virtual void setRenderable(bool renderable, UniqueChangeRequestVec& changes);
    virtual std::size_t clearAllDrawables();
    virtual std::size_t clearTileDrawables(RenderPass pass, const OverscaledTileID& id);

    const std::string& getID() const { return baseImpl->id; }
    bool isRenderable() const { return renderable_; }
    std::int32_t getLayerIndex() const { return layerIndex_; }
    std::uint8_t getRenderPasses() const { return renderPasses_; }
    bool hasRenderPass(RenderPass pass) const {
        return (renderPasses_ & static_cast<std::uint8_t>(pass)) != 0;
    }
    std::uint32_t getStyleDependencies() const { return styleDependencies_; }
    const Immutable<EvaluatedLayer>& getEvaluatedProperties() const { return evaluatedProperties_; }
    const RenderTiles& getRenderTiles() const { return renderTiles_; }
    const std::shared_ptr<LayerGroupBase>& getLayerGroup() const { return layerGroup_; }
    const LayerPlacementData& getPlacementData() const { return placementData_; }
    const Statistics& getStatistics() const { return statistics_; }
    const RenderTileBucketMap& getTileBucketMap() const { return bucketMap_; }

    // 0 for a tile this frame does not draw.
    std::uint64_t findTileBucketIdentity(const OverscaledTileID& id) const { return bucketMap_.find(id); }
    std::uint64_t* findTileBucketSlot(const OverscaledTileID& id) { return bucketMap_.findSlot(id); }

    // Bakes a colour ramp into the image, pixel by pixel over [0, 1); false when the ramp has no
    // expression, leaving the image as it was.
    static bool fillColorRamp(const style::ColorRampValue& ramp, PremultipliedImage& image);

    // Replaced by the orchestrator when the style layer changes.
    Immutable<style::Layer::Impl> baseImpl;

protected:
    explicit RenderLayer(Immutable<EvaluatedLayer> properties);

    void replaceLayerGroup(std::shared_ptr<LayerGroupBase> group, UniqueChangeRequestVec& changes);
    // The layer's tile layer group, made on first use, holding a `Tweaker` made whenever the layer
    // has none (it is new, or its style layer changed); null when the context gives no group.
    template <class Tweaker>
    TileLayerGroup* tileLayerGroup(gfx::Context& context, UniqueChangeRequestVec& changes) {
        TileLayerGroup* group = ensureTileLayerGroup(context, changes);
        if (group && !layerTweaker_) {
            attachLayerTweaker(std::make_shared<Tweaker>(getID(), evaluatedProperties_));
        }
        return group;
    }
    // The tile layer group to update this frame's drawables in; null, with every drawable gone,
    // when the layer has no tile to draw.
    template <class Tweaker>
    TileLayerGroup* tileLayerGroupForTiles(gfx::Context& context, UniqueChangeRequestVec& changes) {
        if (!renderTiles_ || renderTiles_->empty()) {
            clearAllDrawables();
            return nullptr;
        }
        return tileLayerGroup<Tweaker>(context, changes);
    }
    TileLayerGroup* ensureTileLayerGroup(gfx::Context& context, UniqueChangeRequestVec& changes);
    void attachLayerTweaker(std::shared_ptr<LayerTweaker> tweaker);
    // Keeps the recorded bucket of every tile drawn again this frame; new tiles start at 0.
    void refreshTileBucketMap();
    // Adds the passes the render data of the layer's tiles asks for.
    void collectRenderPasses();

    // The per-tile walk of a layer that draws its tiles' buckets into a tile layer group; the
    // layer brings only what is its own (tile_bucket_walk.hpp).
    template <class BucketT> void walkTileBuckets(TileLayerGroup& group, const TileWalk<BucketT>& walk);

    // Its steps. Drops the group's drawables of tiles no longer drawn (and, when asked, of
    // another pass), and clips the group to the render tiles when asked; false when the walk has
    // no pass to draw in, or no tiles.
    bool beginTileWalk(TileLayerGroup& group, RenderPass pass, bool dropOtherPasses, bool clipToTiles);
    // The tile's render data of this layer when it has a bucket drawn in the pass; otherwise the
    // tile's drawables of the pass go. Render data without layer properties is drawn in the
    // layer's own passes.
    const LayerRenderData* tileLayerData(const RenderTile& tile, RenderPass pass);
    // This layer's binders in the tile's bucket, recorded as the tile's bucket (an earlier bucket's
    // drawables go). Null when the bucket was made without this layer: it cannot be drawn for it,
    // so the tile's drawables go, the first such bucket is logged, and the frame goes on.
    template <class BucketT>
    const PaintPropertyBinders* takeTileBucket(const BucketT& bucket, RenderPass pass,
                                               const OverscaledTileID& tileID, const char* typeName) {
        const auto found = bucket.paintPropertyBinders.find(getID());
        if (found == bucket.paintPropertyBinders.end()) {
            reportBucketWithoutBinders(bucket.identity, pass, tileID, typeName);
            return nullptr;
        }
        recordTileBucket(bucket.identity, pass, tileID);
        return &found->second;
    }
    void reportBucketWithoutBinders(std::uint64_t bucket, RenderPass pass, const OverscaledTileID& tileID,
                                    const char* typeName);
    void recordTileBucket(std::uint64_t bucket, RenderPass pass, const OverscaledTileID& tileID);
    // Points the tile's drawables of the pass at this frame's render tile: the one they were built
    // with belongs to an earlier frame's list.
    void keepTileDrawablesOn(TileLayerGroup& group, RenderPass pass, const RenderTile& tile);
    // Hands a drawable built for the tile its tile, owner and data, and adds it to the group.
    void addTileDrawable(TileLayerGroup& group, RenderPass pass, const RenderTile& tile,
                         const LayerRenderData& data, gfx::UniqueDrawable drawable,
                         std::unique_ptr<gfx::DrawableData> drawableData);

    Immutable<EvaluatedLayer> evaluatedProperties_;
    RenderTiles renderTiles_;
    std::shared_ptr<const std::vector<RenderTile>> renderTileStorage_;
    std::uint8_t renderPasses_ = 0;
    LayerPlacementData placementData_;
    std::shared_ptr<LayerGroupBase> layerGroup_;
    std::shared_ptr<LayerTweaker> layerTweaker_;
    // The last bucket reported without this layer's binders, so each is logged once.
    std::uint64_t reportedBucket_ = 0;
    RenderTileBucketMap bucketMap_;
    RenderTileBucketMap scratchBucketMap_;
    std::int32_t layerIndex_ = 0;
    std::uint32_t styleDependencies_ = 0;
    bool renderable_ = false;
    Statistics statistics_;
};

} // namespace vlr
