/*
 * Walks the symbol instances of one bucket in placement order and settles for each whether its
 * text and icon show. placeBucket computes a PlacementContext once, orders the instances, skips
 * ids already seen and hands the rest to placeCheckedSymbol. That method tests the text first,
 * then the icon, against the collision index, applies the optional rules, and only then inserts
 * the boxes of what is placed, so that later symbols can collide with them. Order therefore
 * decides who wins. textBoxes_ and iconBoxes_ are scratch members shared by the steps, and the
 * previous placement supplies earlier anchors, orientations and visibility.
 */
#pragma once

// How a placement pass places the symbol instances of one bucket, and decides each of them. The
// bucket and its instances are read through the members named here, so that any symbol bucket
// with them can be placed; the placement's own .cpp instantiates it for the symbol bucket.

#include <vlr/layout/symbol_projection.hpp>
#include <vlr/renderer/buckets/bucket_symbol.hpp>
#include <vlr/renderer/buckets/size_binder.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/text/collision_geometry.hpp>
#include <vlr/text/cross_tile_symbol_index.hpp>
#include <vlr/text/placement.hpp>
#include <vlr/text/placement_rules.hpp>
#include <vlr/text/shaping.hpp>
#include <vlr/util/source_location.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// The bit of a symbol bucket's flag word that says the bucket replaced one of the same tile; its
// symbols show at once in its first placement.
inline constexpr std::uint16_t symbolBucketJustReloaded = 0x80;

// Whether a bucket's collision debug buffer has anything to draw.
template <class Buffer> bool hasDebugVertices(const Buffer& buffer) {
    // The null test comes first, so a bucket without such a buffer counts as having nothing to
    // draw.
    return buffer && !buffer->vertices.empty();
}

// Asks for every cache line of an object to be loaded, for reading; one instruction per line.
// A plain loop of constant bounds, which the compiler unrolls: g++ 12 emits nothing for
// prefetches in a fold expression of a lambda.
template <class T> void prefetchObject(const T& object) {
    const auto* bytes = reinterpret_cast<const char*>(&object);
    // Steps by 64 bytes from the start of the object: one of 200 bytes is asked for at offsets 0,
    // 64, 128 and 192.
    for (std::size_t line = 0; line < sizeof(T); line += 64) {
        __builtin_prefetch(bytes + line, 0, 3);
    }
}

// The feature a collision geometry holds or shares; none when it shares none.
inline const IndexedSubfeature* featureRecord(const IndexedSubfeature& feature) {
    return &feature;
}
// This overload lets placement code treat a shared record like one held by value; the pointer it
// returns is borrowed and lives no longer than the shared owner.
inline const IndexedSubfeature* featureRecord(const std::shared_ptr<const IndexedSubfeature>& feature) {
    return feature.get();
}

// How many instances ahead placement asks for.
inline constexpr std::size_t lookAhead = 8;

template <class Geometry> bool alongLine(const Geometry& geometry) {
    return geometry.alongLine;
}
// A geometry that is absent counts as not lying along a line, so callers can pass the optional
// vertical geometries without testing them first.
template <class Geometry> bool alongLine(const std::optional<Geometry>& geometry) {
    return geometry && geometry->alongLine;
}

// The size of one placed symbol under its bucket's size binder evaluated for the zoom.
inline float evaluateSymbolSize(const SizeUniforms& partial, float lowerSize, float upperSize) {
    // The order of the tests matters: a size that is the same for the whole bucket comes from the
    // uniforms and ignores the symbol's own two sizes.
    if (partial.isFeatureConstant) {
        return partial.size;
    }
    if (partial.isZoomConstant) {
        return lowerSize;
    }
    // Interpolates between the sizes at the two zoom stops: with lowerSize 10, upperSize 20 and
    // sizeT 0.25 the result is 12.5.
    return lowerSize + partial.sizeT * (upperSize - lowerSize);
}

// What placing one bucket reads over and over: computed once for its instances.
template <class Bucket> struct PlacementContext {
    // Borrowed, so the bucket has to outlive the context. It is null until makeContext fills it
    // in, and layout() may not be called before that.
    Bucket* bucket = nullptr;
    PlacementTile tile;
    float pixelsToTileUnits = 0;
    float scale = 0;
    float textPixelRatio = 0;
    bool rotateTextWithMap = false;
    bool pitchTextWithMap = false;
    bool rotateIconWithMap = false;
    bool pitchIconWithMap = false;
    style::SymbolPlacementType symbolPlacement = style::SymbolPlacementType::Point;
    mat4 textLabelPlaneMatrix{};
    mat4 iconLabelPlaneMatrix{};
    // Held by value: the predicate that the collision tests use is read from this copy, by
    // reference, for as long as the context lives.
    CollisionGroup collisionGroup;
    SizeUniforms partiallyEvaluatedTextSize;
    SizeUniforms partiallyEvaluatedIconSize;
    bool textAllowOverlap = false;
    bool iconAllowOverlap = false;
    // These two are joined to the decision at the very end, so a part can be shown although its
    // collision test failed; its boxes are then not inserted.
    bool alwaysShowText = false;
    bool alwaysShowIcon = false;
    bool hasIconTextFit = false;
    std::optional<CollisionBoundaries> avoidEdges;
    // What each placed symbol is recorded with.
    bool usesVariableTextAnchors = false;
    std::string bucketIdentifier;

    const auto& layout() const { return *bucket->layout; }
};

// Gathers what depends on the bucket, the tile and the placement zoom but not on a single
// instance. It reads the transform from the collision index, so that must already hold the view
// being placed.
template <class Bucket>
PlacementContext<Bucket> Placement::makeContext(Bucket& bucket, const PlacementTile& tile,
                                                const CollisionGroup& group) {
    using namespace style;
    const auto& layout = *bucket.layout;
    PlacementContext<Bucket> context;
    context.bucket = &bucket;
    context.tile = tile;
    // A tile spans 8192 units and is drawn 512 pixels wide at its own zoom. At placement zoom 14 a
    // tile of canonical zoom 14 gives 8192 / 512 = 16 units per pixel; at zoom 15 it is drawn
    // twice as wide and gives 8.
    context.pixelsToTileUnits = 8192.0f / (std::exp2(placementZoom_ - tile.id.canonical.z) * 512.0f);
    // Measured from the overscaled zoom, not the canonical one: a tile overscaled to 16 has scale
    // 1 at placement zoom 16 and 2 at zoom 17.
    context.scale = std::exp2(placementZoom_ - tile.tileID.overscaledZ);
    // Pixels per tile unit at the overscaled zoom. Without overscaling it is 512 / 8192 = 0.0625;
    // a tile of canonical zoom 14 overscaled to 16 gives 4 * 0.0625 = 0.25.
    context.textPixelRatio =
        std::exp2(static_cast<float>(tile.tileID.overscaledZ - tile.tileID.canonical.z)) * 512.0f / 8192.0f;
    context.rotateTextWithMap = layout.template get<TextRotationAlignment>() == AlignmentType::Map;
    context.pitchTextWithMap = layout.template get<TextPitchAlignment>() == AlignmentType::Map;
    context.rotateIconWithMap = layout.template get<IconRotationAlignment>() == AlignmentType::Map;
    context.pitchIconWithMap = layout.template get<IconPitchAlignment>() == AlignmentType::Map;
    context.symbolPlacement = layout.template get<SymbolPlacement>();
    const TransformState& state = collisionIndex_.getTransformState();
    context.textLabelPlaneMatrix = SymbolProjection::labelPlaneMatrix(
        tile.matrix, context.pitchTextWithMap, context.rotateTextWithMap, state, context.pixelsToTileUnits);
    // The matrix depends on the pitch and rotation alignment besides the shared tile and view, so
    // when text and icon agree on both, the text's matrix is reused rather than computed again.
    context.iconLabelPlaneMatrix =
        context.pitchTextWithMap == context.pitchIconWithMap &&
                context.rotateTextWithMap == context.rotateIconWithMap
            ? context.textLabelPlaneMatrix
            : SymbolProjection::labelPlaneMatrix(tile.matrix, context.pitchIconWithMap,
                                                 context.rotateIconWithMap, state, context.pixelsToTileUnits);
    context.collisionGroup = group;
    context.partiallyEvaluatedTextSize = bucket.textSizeBinder->uniformValues(placementZoom_);
    context.partiallyEvaluatedIconSize = bucket.iconSizeBinder->uniformValues(placementZoom_);
    context.textAllowOverlap = layout.template get<TextAllowOverlap>();
    context.iconAllowOverlap = layout.template get<IconAllowOverlap>();
    // An SDF icon counts as an icon here too, so both icon vertex lists are looked at before the
    // bucket is said to have none.
    const TextAndIcon always =
        alwaysShown(context.textAllowOverlap, context.iconAllowOverlap, !bucket.text.vertices.empty(),
                    !bucket.icon.vertices.empty() || !bucket.sdfIcon.vertices.empty(),
                    layout.template get<TextOptional>(), layout.template get<IconOptional>());
    context.alwaysShowText = always.text;
    context.alwaysShowIcon = always.icon;
    context.hasIconTextFit = layout.template get<IconTextFit>() != IconTextFitType::None;
    context.avoidEdges =
        avoidEdgesFor(tile.matrix, layout.template get<SymbolAvoidEdges>(), context.symbolPlacement);
    context.usesVariableTextAnchors = bucket.usesVariableTextAnchors();
    // Turned into a string once here, because it is recorded with every decided symbol of the
    // bucket.
    context.bucketIdentifier = std::to_string(bucket.identity);
    return context;
}

// Places the instances of a bucket that fall in the sort key range, or all of them when there is
// none. seenCrossTileIDs is shared between calls: ids added for this bucket make their copies in
// buckets placed later be skipped.
template <class Bucket>
void Placement::placeBucket(Bucket& bucket, const PlacementTile& tile, const std::string& sourceId,
                            const std::optional<BucketPlacementData::SortKeyRange>& sortKeyRange,
                            const std::shared_ptr<FeatureIndex>& featureIndex,
                            CrossTileIDSet& seenCrossTileIDs) {
    const CollisionGroup& group = collisionGroups_.groupFor(sourceId);
    const PlacementContext<Bucket> context = makeContext(bucket, tile, group);

    using Instance = std::remove_reference_t<decltype(bucket.instances.front())>;
    std::vector<std::reference_wrapper<Instance>> symbols;
    // With viewport-y order the instances are sorted for the current bearing and the sort key
    // range is not used. The sorted list is then reversed, so that its last symbol is tried first
    // and gets the room where two compete.
    if (bucket.layout->template get<style::SymbolZOrder>() == style::SymbolZOrderType::ViewportY) {
        symbols = bucket.symbolInstancesSortedByAngle(
            static_cast<float>(collisionIndex_.getTransformState().getBearing()));
        std::reverse(symbols.begin(), symbols.end());
    } else {
        using Span = typename decltype(bucket.sortKeySpans)::value_type;
        symbols = bucket.symbolInstancesInRange(
            sortKeyRange
                ? std::optional<Span>(Span{sortKeyRange->sortKey, sortKeyRange->start, sortKeyRange->end})
                : std::nullopt);
    }

    // While pitched, what showed before goes first, so that labels do not swap as the view tilts.
    if (prevPlacement_ && collisionIndex_.getTransformState().getPitch() != 0) {
        // Gives 0 to a symbol whose text or icon was shown, 1 to one the previous placement did
        // not know, and 2 to one it knew but hid. A new A, a shown B and a hidden C, in that
        // order, are placed as B, A, C.
        auto rank = [&](const Instance& instance) {
            auto found = prevPlacement_->placements_.find(instance.crossTileId);
            if (found == prevPlacement_->placements_.end()) {
                return 1;
            }
            return found->second.text || found->second.icon ? 0 : 2;
        };
        // The sort has to be stable, so that symbols of equal rank keep the order chosen above.
        std::stable_sort(symbols.begin(), symbols.end(),
                         [&](const Instance& a, const Instance& b) { return rank(a) < rank(b); });
    }

    for (std::size_t i = 0; i < symbols.size(); ++i) {
        Instance& instance = symbols[i];
        // The bound is tested with an addition, as subtracting lookAhead from the size of a short
        // list would wrap around. At i = 0 this asks for instance 8, and the step below for what
        // instance 4 points at.
        if (i + lookAhead < symbols.size()) {
            // The check reads guard words all over an instance: a pass over thousands of them
            // waits on memory unless those of the instances ahead are on their way.
            prefetchObject(symbols[i + lookAhead].get());
        }
        // The text boxes and the feature record lie apart from the instance; an instance asked
        // for some steps ago says where, so that they arrive before it is placed.
        if (i + lookAhead / 2 < symbols.size()) {
            const Instance& ahead = symbols[i + lookAhead / 2];
            // An empty box list may give a null pointer here; that is harmless, since a prefetch
            // of an address that cannot be read does not fault.
            __builtin_prefetch(ahead.textCollision.boxes.data(), 0, 3);
            if (const IndexedSubfeature* feature = featureRecord(ahead.textCollision.indexedFeature)) {
                prefetchObject(*feature);
            }
        }
        // A failed check skips the instance before its id is used, so that a damaged id is not
        // added to the seen set.
        if (!instance.check(VLR_SOURCE_LOCATION)) {
            continue;
        }
        // A copy in another tile of this layer was placed already. An id the placement keeps is
        // added before the instance is placed, as placing it reads no set: one look-up, not two.
        const std::uint32_t id = instance.crossTileId;
        // An instance of a tile held for fading, or without an index, is not added to the set: it
        // is not placed here, and adding its id would keep a copy in another tile from being
        // placed.
        if (id != crossTileIDNotIndexed && !tile.heldForFade) {
            if (!seenCrossTileIDs.insert(id).second) {
                continue;
            }
        } else if (seenCrossTileIDs.contains(id)) {
            continue;
        }
        placeCheckedSymbol(instance, context);
    }

    // Cleared only after the loop, because the decision of each instance reads this bit to skip
    // the fade.
    bucket.flags &= static_cast<decltype(bucket.flags)>(~symbolBucketJustReloaded);
    // Keeps an entry that is already there for this bucket instance; otherwise the feature index
    // is retained with the tile id for later queries.
    retainedQueryData_.try_emplace(bucket.bucketInstanceId,
                                   RetainedQueryData{bucket.bucketInstanceId, featureIndex, tile.tileID, {}});
}

// Entry for placing one instance outside placeBucket. It checks the guard words itself, but it
// neither consults nor extends the set of seen ids, which is left to the caller.
template <class Bucket, class Instance>
JointPlacement Placement::placeSymbol(Instance& instance, const PlacementContext<Bucket>& context) {
    if (!instance.check(VLR_SOURCE_LOCATION)) {
        return {};
    }
    return placeCheckedSymbol(instance, context);
}

// Decides one instance whose guard words have been checked. It returns an empty decision, and
// records none, when the instance cannot be placed; otherwise the decision is stored under the
// cross-tile id and also returned. The collision index is changed along the way, so calling it
// twice for one symbol would make the second call meet the boxes of the first.
template <class Bucket, class Instance>
JointPlacement Placement::placeCheckedSymbol(Instance& instance, const PlacementContext<Bucket>& context) {
    using style::TextWritingModeType;
    static const JointPlacement unplaced{};
    using GeometryT = std::remove_cvref_t<decltype(instance.textCollision)>;
    Bucket& bucket = *context.bucket;
    if (instance.crossTileId == crossTileIDNotIndexed || context.tile.heldForFade) {
        return unplaced;
    }
    // Its sizes and lines are read from the placed symbols it points at.
    if (!instance.checkIndexes(bucket.text.placedSymbols.size(), bucket.icon.placedSymbols.size(),
                               bucket.sdfIcon.placedSymbols.size(), VLR_SOURCE_LOCATION)) {
        return unplaced;
    }
    const auto& layout = context.layout();
    const std::uint32_t id = instance.crossTileId;
    const mat4& tileMatrix = context.tile.matrix;
    const CollisionGroupPredicate& predicate = context.collisionGroup.predicate;
    // Stays empty for a symbol without variable anchors, and that emptiness selects the simpler
    // text path below.
    std::vector<style::TextVariableAnchorType> anchors;
    if (instance.variableAnchorOffsets) {
        anchors = instance.variableAnchors();
    }
    // The scratch lists still hold the boxes of the previous instance; a symbol with only an icon
    // would otherwise be recorded with another symbol's text boxes.
    textBoxes_.clear();
    iconBoxes_.clear();

    bool placeText = false;
    // Starts true because the icon's result is combined with it by a logical and: without text,
    // the icon alone then decides.
    bool offscreen = true;
    bool placeIcon = false;
    std::pair<bool, bool> verticalTextResult{false, false};
    std::pair<bool, bool> verticalIconResult{false, false};
    // Written by the variable anchor attempts and read by the icon test, so that a fitted icon
    // moves along with its text.
    std::array<float, 2> shift{0, 0};

    const bool verticalWriting = (static_cast<std::uint8_t>(instance.orientations) &
                                  static_cast<std::uint8_t>(WritingModeType::Vertical)) != 0;
    // Points into the previous placement's map, or is null when there is no previous placement or
    // it held no offset for this id.
    const auto previousOffset = [&]() -> const VariableOffset* {
        if (!prevPlacement_) {
            return nullptr;
        }
        auto found = prevPlacement_->variableOffsets_.find(id);
        return found == prevPlacement_->variableOffsets_.end() ? nullptr : &found->second;
    };
    // For text that found no place now: carries its last orientation over, so that a later
    // placement looking back at this one still finds it.
    const auto keepPreviousOrientation = [&] {
        if (bucket.allowVerticalPlacement && prevPlacement_) {
            auto found = prevPlacement_->placedOrientations_.find(id);
            if (found != prevPlacement_->placedOrientations_.end()) {
                placedOrientations_[id] = found->second;
            }
        }
    };

    // Takes the first present of right, center and left. The chosen placed symbol supplies the
    // size and is passed to the collision tests; with none of the three, the text part is skipped
    // and placeText stays false.
    std::optional<std::size_t> textIndex = instance.rightTextPlacedIndex;
    if (!textIndex) {
        textIndex = instance.centerTextPlacedIndex;
    }
    if (!textIndex) {
        textIndex = instance.leftTextPlacedIndex;
    }

    if (textIndex) {
        const BucketSymbol& textSymbol = bucket.text.placedSymbols[*textIndex];
        // Only geometry along a line is projected with the size, so a point label leaves the
        // placed symbol unread.
        const float fontSize = alongLine(instance.textCollision) ||
                                       alongLine(instance.verticalTextCollision) ||
                                       alongLine(instance.iconCollision)
                                   ? evaluateSymbolSize(context.partiallyEvaluatedTextSize,
                                                        textSymbol.lowerSize, textSymbol.upperSize)
                                   : 0.0f;
        // Clears the boxes before each test, so that after several writing modes textBoxes_ holds
        // those of the last geometry tested, which is the one inserted when it fits.
        auto testText = [&](const auto& geometry) {
            textBoxes_.clear();
            return collisionIndex_.placeCollisionGeometry(
                geometry, tileMatrix, context.textLabelPlaneMatrix, textSymbol, context.textAllowOverlap,
                context.pitchTextWithMap, collisionDebug_, 0, 0, context.textPixelRatio, context.scale,
                fontSize, context.avoidEdges, predicate, textBoxes_);
        };

        if (anchors.empty()) {
            std::pair<bool, bool> result{false, false};
            if (bucket.allowVerticalPlacement && verticalWriting) {
                // The modes are tried in the bucket's order and the first that fits wins. If
                // vertical is first and fails, horizontal still gets its turn; verticalTextResult
                // then stays false, which makes the insertion below pick the horizontal geometry.
                for (const TextWritingModeType mode : bucket.placementModes) {
                    if (mode == TextWritingModeType::Vertical) {
                        result = instance.verticalTextCollision ? testText(*instance.verticalTextCollision)
                                                                : std::pair<bool, bool>{false, false};
                        verticalTextResult = result;
                    } else {
                        result = testText(instance.textCollision);
                    }
                    if (result.first) {
                        placedOrientations_.try_emplace(id, mode);
                        break;
                    }
                }
            } else {
                result = testText(instance.textCollision);
                if (result.first) {
                    placedOrientations_.try_emplace(id, TextWritingModeType::Horizontal);
                }
            }
            placeText = result.first;
            offscreen = result.second;
            if (!placeText) {
                keepPreviousOrientation();
            }
        } else if (!instance.textCollision.alongLine && !instance.textCollision.boxes.empty()) {
            if (const VariableOffset* previous = previousOffset()) {
                const auto found = std::find(anchors.begin(), anchors.end(), previous->anchor);
                // The list is only rearranged when the previous anchor is still allowed and is not
                // already the first to be tried.
                if (found != anchors.end() && found != anchors.begin()) {
                    anchors = anchorsToTry(anchors, previous->anchor,
                                           collisionIndex_.getTransformState().getPitch() != 0);
                }
            }
            // An icon fitted to its text moves with it, so an anchor is acceptable only if the
            // icon has room at the same shift. When icons may overlap, their test cannot rule out
            // an anchor and is left out.
            const bool iconCheck =
                context.hasIconTextFit && !context.iconAllowOverlap && instance.iconPlacedIndex.has_value();

            auto attempts = [&](const GeometryT& geometry, bool vertical,
                                const GeometryT& iconGeometry) -> std::pair<bool, bool> {
                // With overlap allowed the anchors are gone through twice, first without overlap
                // and then with it. For 4 anchors, i = 5 is anchor 1 in the second round, so an
                // anchor free of collisions is preferred to an earlier one that overlaps.
                const std::size_t count = anchors.size() * (context.textAllowOverlap ? 2 : 1);
                const float width = geometry.boxes.front().x2 - geometry.boxes.front().x1;
                const float height = geometry.boxes.front().y2 - geometry.boxes.front().y1;
                std::optional<bool> lastOffscreen;
                for (std::size_t i = 0; i < count; ++i) {
                    const style::TextVariableAnchorType anchor = anchors[i % anchors.size()];
                    const bool allowOverlap = i >= anchors.size();
                    std::array<float, 2> offset{0, 0};
                    // An anchor without an entry keeps the offset 0, 0. The optional is set here,
                    // since the anchors were read from the instance only if it was.
                    for (const auto& pair : *instance.variableAnchorOffsets) {
                        if (pair.anchor == anchor) {
                            offset = pair.offset;
                            break;
                        }
                    }
                    float rotation = 0;
                    if (context.rotateTextWithMap) {
                        const auto bearing =
                            static_cast<float>(collisionIndex_.getTransformState().getBearing());
                        // The sign follows the plane the text lies in: the bearing is used as it
                        // is for text pitched with the map and negated for text that stays in the
                        // viewport.
                        rotation = context.pitchTextWithMap ? bearing : -bearing;
                    }
                    shift = variableAnchorShift(offset, instance.textCollisionScale, width, height,
                                                alignmentOfAnchor(anchor), rotation);
                    textBoxes_.clear();
                    if (!canPlaceAtVariableAnchor(geometry.boxes.front(), anchor, anchors, tileMatrix,
                                                  shift[0], shift[1], context.textPixelRatio)) {
                        continue;
                    }
                    const auto text = collisionIndex_.placeCollisionGeometry(
                        geometry, tileMatrix, mat4{}, textSymbol, allowOverlap, context.pitchTextWithMap,
                        collisionDebug_, shift[0], shift[1], context.textPixelRatio, context.scale, fontSize,
                        context.avoidEdges, predicate, textBoxes_);
                    // Remembered even if the text does not fit, so that a symbol that fails at all
                    // its anchors can still report whether the last one tested was off screen.
                    lastOffscreen = text.second;
                    if (iconCheck) {
                        const auto icon = collisionIndex_.placeCollisionGeometry(
                            iconGeometry, tileMatrix, context.iconLabelPlaneMatrix, textSymbol,
                            context.iconAllowOverlap, context.pitchTextWithMap, collisionDebug_, shift[0],
                            shift[1], context.textPixelRatio, context.scale, fontSize, context.avoidEdges,
                            predicate, iconBoxes_);
                        // This test only judges the anchor. The boxes are dropped because the icon
                        // is tested again below, with the shift left by the successful attempt.
                        iconBoxes_.clear();
                        if (!icon.first) {
                            continue;
                        }
                    }
                    if (text.first) {
                        std::optional<style::TextVariableAnchorType> prevAnchor;
                        if (const VariableOffset* previous = previousOffset()) {
                            // The previous anchor is passed on only if the text was really shown
                            // there; text that was hidden has no visible position to move from.
                            auto shown = prevPlacement_->placements_.find(id);
                            if (shown != prevPlacement_->placements_.end() && shown->second.text) {
                                prevAnchor = previous->anchor;
                            }
                        }
                        variableOffsets_.try_emplace(id,
                                                     VariableOffset{offset, width, height, anchor,
                                                                    instance.textCollisionScale, prevAnchor});
                        if (bucket.allowVerticalPlacement) {
                            placedOrientations_.try_emplace(id, vertical ? TextWritingModeType::Vertical
                                                                         : TextWritingModeType::Horizontal);
                        }
                        return {true, text.second};
                    }
                }
                // If no anchor got as far as the collision index, the text is reported as not off
                // screen.
                return {false, lastOffscreen.value_or(false)};
            };

            std::pair<bool, bool> result{false, false};
            if (!bucket.allowVerticalPlacement || !verticalWriting) {
                result = attempts(instance.textCollision, false, instance.iconCollision);
            } else {
                for (const TextWritingModeType mode : bucket.placementModes) {
                    if (mode == TextWritingModeType::Vertical) {
                        result =
                            instance.verticalTextCollision && !instance.verticalTextCollision->boxes.empty()
                                ? attempts(*instance.verticalTextCollision, true,
                                           *instance.verticalTextCollision)
                                : std::pair<bool, bool>{false, false};
                        verticalTextResult = result;
                    } else {
                        result = attempts(instance.textCollision, false, instance.iconCollision);
                    }
                    if (result.first) {
                        break;
                    }
                }
            }
            placeText = result.first;
            offscreen = result.second;
            if (!placeText) {
                keepPreviousOrientation();
                // Keeps the last offset although the text is hidden now, so that the next
                // placement can start from the same anchor when the text returns.
                if (const VariableOffset* previous = previousOffset()) {
                    variableOffsets_[id] = *previous;
                }
            }
        }
    }

    if (instance.iconPlacedIndex) {
        // After failed attempts shift still holds the last anchor tried. It is used only when the
        // text was placed at a variable anchor and the icon is fitted to it; any other icon stays
        // at its own position.
        if (!(placeText && context.hasIconTextFit && !anchors.empty())) {
            shift = {0, 0};
        }
        // The placed index counts within one of two lists, so the same list must be chosen here as
        // when the index was assigned.
        const auto& iconList =
            instance.hasSdfIcon() ? bucket.sdfIcon.placedSymbols : bucket.icon.placedSymbols;
        const BucketSymbol& iconSymbol = iconList[*instance.iconPlacedIndex];
        const float iconSize = alongLine(instance.iconCollision) || alongLine(instance.verticalIconCollision)
                                   ? evaluateSymbolSize(context.partiallyEvaluatedIconSize,
                                                        iconSymbol.lowerSize, iconSymbol.upperSize)
                                   : 0.0f;
        auto testIcon = [&](const GeometryT& geometry) {
            iconBoxes_.clear();
            return collisionIndex_.placeCollisionGeometry(
                geometry, tileMatrix, context.iconLabelPlaneMatrix, iconSymbol, context.iconAllowOverlap,
                context.pitchTextWithMap, collisionDebug_, shift[0], shift[1], context.textPixelRatio,
                context.scale, iconSize, context.avoidEdges, predicate, iconBoxes_);
        };
        std::pair<bool, bool> result;
        // The icon follows the writing mode of the text: its vertical geometry is used only if the
        // vertical text was placed, and the result is kept so that the insertion below picks the
        // same geometry.
        if (verticalTextResult.first && instance.verticalIconCollision) {
            result = verticalIconResult = testIcon(*instance.verticalIconCollision);
        } else {
            result = testIcon(instance.iconCollision);
        }
        placeIcon = result.first;
        // A symbol with both parts counts as off screen only if both are.
        offscreen = offscreen && result.second;
    }

    // Runs after both tests and before either insertion, so that a part turned down because of its
    // partner takes no room from later symbols. It also means that the icon was tested without its
    // own text in the index.
    const TextAndIcon shown = applyOptionalRules(
        {placeText, placeIcon}, instance.hasText(), layout.template get<style::TextOptional>(),
        instance.hasIcon() || instance.hasSdfIcon(), layout.template get<style::IconOptional>());
    placeText = shown.text;
    placeIcon = shown.icon;

    const std::uint16_t groupID = context.collisionGroup.id;
    // The geometry must be the one that textBoxes_ was filled from, as the two are inserted
    // together. The group id goes in with them, the counterpart of the predicate used when
    // testing.
    if (placeText) {
        const GeometryT& geometry = verticalTextResult.first && instance.verticalTextCollision
                                        ? *instance.verticalTextCollision
                                        : instance.textCollision;
        collisionIndex_.insertCollisionGeometry(geometry, textBoxes_,
                                                layout.template get<style::TextIgnorePlacement>(),
                                                bucket.bucketInstanceId, groupID);
    }
    if (placeIcon) {
        const GeometryT& geometry = verticalIconResult.first && instance.verticalIconCollision
                                        ? *instance.verticalIconCollision
                                        : instance.iconCollision;
        collisionIndex_.insertCollisionGeometry(geometry, iconBoxes_,
                                                layout.template get<style::IconIgnorePlacement>(),
                                                bucket.bucketInstanceId, groupID);
    }

    // What the collision debug display draws of line labels.
    if (hasDebugVertices(bucket.iconCollisionCircle) && instance.iconCollision.alongLine &&
        !iconBoxes_.empty()) {
        collisionCircles_[&instance.iconCollision] = iconBoxes_;
    }
    if (hasDebugVertices(bucket.textCollisionCircle) && instance.textCollision.alongLine &&
        !textBoxes_.empty()) {
        collisionCircles_[&instance.textCollision] = textBoxes_;
    }

    // Checked again after the work on the instance; on failure no decision is stored under its id.
    if (!instance.check(VLR_SOURCE_LOCATION)) {
        return unplaced;
    }
    if (id == 0) {
        // The cross-tile index gave it no id: nothing can be kept under it.
        return unplaced;
    }
    // The third value makes the symbol skip its fade: nobody sees one off screen, and one in a
    // reloaded bucket replaces a symbol of the same tile. An always-shown part counts as placed
    // even if its test failed.
    const JointPlacement decision{placeText || context.alwaysShowText, placeIcon || context.alwaysShowIcon,
                                  offscreen || (bucket.flags & symbolBucketJustReloaded) != 0};
    placements_[id] = decision;
    recordPlacedSymbol(instance.key, decision, context.symbolPlacement, textBoxes_, iconBoxes_,
                       context.usesVariableTextAnchors, context.bucketIdentifier);
    return decision;
}

} // namespace vlr
