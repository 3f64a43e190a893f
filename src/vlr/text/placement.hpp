#pragma once

#include <vlr/renderer/buckets/bucket_placement_data.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/style/types.hpp>
#include <vlr/text/collision_group.hpp>
#include <vlr/text/collision_index.hpp>
#include <vlr/text/opacity_state.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/mat4.hpp>
#include <vlr/util/tile_id.hpp>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

class FeatureIndex;
class RenderLayer;
struct CollisionBox;
template <class Bucket> struct PlacementContext;
class TransformState;
struct UpdateParameters;

// The cross-tile ids a layer has placed (or written) so far; copies of them in later tiles are
// skipped.
using CrossTileIDSet = boost::unordered_flat_set<std::uint32_t>;

// What one placement pass decided for a symbol: whether its text and its icon show, and whether
// the change is to appear at once instead of fading.
struct JointPlacement {
    bool text = false;
    bool icon = false;
    bool skipFade = false;
};

// Where a label with variable anchors was put: the anchor chosen and what its text box needs to
// be moved there.
struct VariableOffset {
    // In ems, from the symbol's variable anchor offsets.
    std::array<float, 2> offset{};
    // Of the first text collision box.
    float width = 0;
    float height = 0;
    style::TextVariableAnchorType anchor = style::TextVariableAnchorType::Center;
    float textBoxScale = 1;
    // The anchor the text showed under in the previous placement.
    std::optional<style::TextVariableAnchorType> prevAnchor;
};

// What placement needs of the render tile a bucket is drawn in.
struct PlacementTile {
    mat4 matrix{};
    UnwrappedTileID id;
    OverscaledTileID tileID;
    // The tile waits for its fade placement: its symbols are not placed.
    bool heldForFade = false;
};

// What tile placement reports of a placed point symbol, for callers that compare tiles.
struct PlacedSymbolRecord {
    std::u16string key;
    std::optional<ProjectedCollisionShape> textBox;
    std::optional<ProjectedCollisionShape> iconBox;
    bool text = false;
    bool icon = false;
    // Placed among the symbols crossing the tile's edges, without skipping the fade.
    bool atTileEdge = false;
    float viewportPadding = 0;
    std::string bucketIdentifier;
};

// What a rendered-feature query needs to take placed boxes back to their features.
struct RetainedQueryData {
    std::uint32_t bucketInstanceId = 0;
    std::shared_ptr<FeatureIndex> featureIndex;
    OverscaledTileID tileID;
    // Feature indexes in drawing order; empty until the bucket's opacities are written.
    std::shared_ptr<std::vector<std::size_t>> featureSortOrder;
};

// One label placement pass: the collision index it fills, what it decided per cross-tile id, and
// how far the fade from the previous pass has come. Built, placed and committed once, then only
// read. Render thread; shared by the orchestrator's holder and the render tree.
class Placement {
public:
    template <class T> using CrossTileMap = boost::unordered_flat_map<std::uint32_t, T>;

    // Chosen by the map mode; continuous maps fade from the previous placement, still images and
    // tiles show every decision at once.
    static std::shared_ptr<Placement> create(std::shared_ptr<const UpdateParameters> parameters,
                                             std::shared_ptr<const Placement> previous = nullptr);
    // What the orchestrator holds before its first pass: committing against it makes every
    // symbol new.
    static std::shared_ptr<Placement> createEmpty();

    Placement(std::shared_ptr<const UpdateParameters> parameters, std::shared_ptr<const Placement> previous);
    virtual ~Placement() = default;

    // Places the symbols of the layers, topmost first, then commits.
    virtual void placeAllLayers(const std::vector<RenderLayer*>& layers);
    virtual void setCollectPlacedSymbols(bool /*collect*/) {}
    // Places one bucket of a layer; the layer walk calls it for each of the layer's buckets.
    virtual void placeSymbolBucket(const BucketPlacementData& data, CrossTileIDSet& seenCrossTileIDs);
    virtual const std::vector<PlacedSymbolRecord>& placedSymbolRecords() const;
    // Writes the opacities (when asked) and the dynamic vertices of every bucket of the layer.
    void updateLayerOpacities(const RenderLayer& layer, const TransformState& state,
                              bool updateOpacities) const;

    // Not clamped: past 1 once the fade is over.
    virtual float fadeProgress(TimePoint now) const;
    virtual bool hasTransitions(TimePoint now) const;
    virtual bool transitionsEnabled() const { return transitionOptions_.placementFade; }
    // Whether a placement made at placementTime is still recent enough to keep at zoom.
    bool isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const;

    // Tells placements apart, also one made where an earlier one was freed.
    std::uint64_t getSerial() const { return serial_; }
    TimePoint getCommitTime() const { return commitTime_; }
    TimePoint getPlacementTime() const { return placementTime_; }
    float getPlacementZoom() const { return placementZoom_; }
    float getPrevZoomAdjustment() const { return prevZoomAdjustment_; }
    bool isCollisionDebug() const { return collisionDebug_; }
    const CollisionIndex& getCollisionIndex() const { return collisionIndex_; }

    const CrossTileMap<JointPlacement>& getPlacements() const { return placements_; }
    const CrossTileMap<JointOpacityState>& getOpacities() const { return opacities_; }
    const CrossTileMap<VariableOffset>& getVariableOffsets() const { return variableOffsets_; }
    const CrossTileMap<style::TextWritingModeType>& getPlacedOrientations() const {
        return placedOrientations_;
    }
    const boost::unordered_flat_map<std::uint32_t, RetainedQueryData>& getRetainedQueryData() const {
        return retainedQueryData_;
    }

    // Places the instances of one bucket, or of one sort-key range of it, skipping the cross-tile
    // ids seen in other buckets of the layer and adding those it placed.
    template <class Bucket>
    void placeBucket(Bucket& bucket, const PlacementTile& tile, const std::string& sourceId,
                     const std::optional<BucketPlacementData::SortKeyRange>& sortKeyRange,
                     const std::shared_ptr<FeatureIndex>& featureIndex, CrossTileIDSet& seenCrossTileIDs);
    // Decides whether the text and the icon of one instance show, and keeps what shows in the
    // collision index.
    template <class Bucket, class Instance>
    JointPlacement placeSymbol(Instance& instance, const PlacementContext<Bucket>& context);
    // Writes the committed state of every instance into the bucket's opacity vertices, with the
    // writing mode and justification in use; an id already in the seen set shows hidden.
    template <class Bucket>
    void updateBucketOpacities(Bucket& bucket, const TransformState& state,
                               CrossTileIDSet& seenCrossTileIDs) const;
    // Rewrites where the bucket's point labels with variable anchors, its writing modes and its
    // fitted icons are drawn for the view; false when nothing was rewritten.
    template <class Bucket>
    bool updateBucketDynamicVertices(Bucket& bucket, const TransformState& state,
                                     const PlacementTile& tile) const;

protected:
    template <class Bucket>
    PlacementContext<Bucket> makeContext(Bucket& bucket, const PlacementTile& tile,
                                         const CollisionGroup& group);
    // placeSymbol for an instance that has just passed its integrity check.
    template <class Bucket, class Instance>
    JointPlacement placeCheckedSymbol(Instance& instance, const PlacementContext<Bucket>& context);

    // The walk over the layers, topmost first, and over their buckets in order; each layer has
    // its own set of the cross-tile ids it placed, unless one set is shared by all.
    void placeLayers(const std::vector<RenderLayer*>& layers, CrossTileIDSet* sharedSeenCrossTileIDs);
    // Turns the decisions into opacities, fading on from the previous placement's.
    virtual void commit();
    // The limits a symbol of the bucket must stay within on the screen; none: the padded viewport.
    virtual std::optional<CollisionBoundaries> avoidEdgesFor(const mat4& /*tileMatrix*/, bool /*avoidEdges*/,
                                                             style::SymbolPlacementType /*placement*/) {
        return std::nullopt;
    }
    // Whether a label may move its text box to the anchor by the shift.
    virtual bool canPlaceAtVariableAnchor(const CollisionBox& /*firstBox*/,
                                          style::TextVariableAnchorType /*anchor*/,
                                          const std::vector<style::TextVariableAnchorType>& /*anchors*/,
                                          const mat4& /*tileMatrix*/, float /*shiftX*/, float /*shiftY*/,
                                          float /*textPixelRatio*/) {
        return true;
    }
    virtual void recordPlacedSymbol(const std::u16string& /*key*/, const JointPlacement& /*placement*/,
                                    style::SymbolPlacementType /*symbolPlacement*/,
                                    const std::vector<ProjectedCollisionShape>& /*textBoxes*/,
                                    const std::vector<ProjectedCollisionShape>& /*iconBoxes*/,
                                    bool /*usesVariableTextAnchors*/,
                                    const std::string& /*bucketIdentifier*/) {}

    std::shared_ptr<const UpdateParameters> parameters_;
    CollisionIndex collisionIndex_;
    style::TransitionOptions transitionOptions_;
    TimePoint commitTime_{};
    TimePoint placementTime_{};
    float placementZoom_ = 0;
    float prevZoomAdjustment_ = 0;
    CrossTileMap<JointPlacement> placements_;
    CrossTileMap<JointOpacityState> opacities_;
    CrossTileMap<VariableOffset> variableOffsets_;
    CrossTileMap<style::TextWritingModeType> placedOrientations_;
    // The sort order follows each opacity update.
    mutable boost::unordered_flat_map<std::uint32_t, RetainedQueryData> retainedQueryData_;
    SourceCollisionGroups collisionGroups_;
    // Dropped once committed, so that no placement keeps a chain of earlier ones alive.
    std::shared_ptr<const Placement> prevPlacement_;
    bool collisionDebug_ = false;
    // The shapes of the collision test just run, kept for the insertion that may follow.
    std::vector<ProjectedCollisionShape> textBoxes_;
    std::vector<ProjectedCollisionShape> iconBoxes_;
    // Of each line geometry the circles its last test projected, for the collision debug display.
    boost::unordered_flat_map<const void*, std::vector<ProjectedCollisionShape>> collisionCircles_;

private:
    Placement();
    Duration fadeDuration() const;
    static std::uint64_t nextSerial();

    const std::uint64_t serial_ = nextSerial();
};

// The placement of still images and tiles: nothing fades, every decision shows at once.
class StaticPlacement : public Placement {
public:
    explicit StaticPlacement(std::shared_ptr<const UpdateParameters> parameters)
        : Placement(std::move(parameters), nullptr) {}

    float fadeProgress(TimePoint) const override { return 1.0f; }
    bool hasTransitions(TimePoint) const override { return false; }
    bool transitionsEnabled() const override { return false; }

protected:
    void commit() override;
};

// The current placement of the render orchestrator.
class PlacementHolder {
public:
    PlacementHolder()
        : placement_(Placement::createEmpty()) {}

    const std::shared_ptr<const Placement>& get() const { return placement_; }
    void set(std::shared_ptr<const Placement> placement) { placement_ = std::move(placement); }
    bool isStillFading(TimePoint now, Duration maximum, bool useMaximum, float zoom) const {
        return placement_->isStillFading(now, maximum, useMaximum, zoom);
    }

private:
    std::shared_ptr<const Placement> placement_;
};

} // namespace vlr
