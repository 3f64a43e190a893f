/*
 * Runs in the first pass of tile placement and queues labels instead of placing them. The first
 * text box and first icon box of each label are tested against the edges of its own tile, then of
 * the neighbouring tiles. A label that crosses an edge is stored with its sort order and a closure
 * that can place it later; the others are left for the second pass. TilePlacement::beginEdgePass
 * has to come before this, and placeEdgeSymbols then sorts and empties the queue.
 */
#pragma once

// How tile placement finds the labels of a bucket that cross an edge of their tile or of a
// neighbouring tile. The bucket is read through the members named in symbol_placement.hpp.

#include <vlr/text/symbol_placement.hpp>
#include <vlr/text/tile_placement.hpp>

#include <algorithm>

namespace vlr {

template <class Bucket>
void TilePlacement::collectEdgeSymbols(Bucket& bucket, const PlacementTile& tile, const std::string& sourceId,
                                       const std::optional<BucketPlacementData::SortKeyRange>& sortKeyRange) {
    const auto& layout = *bucket.layout;
    // Such buckets leave before bucketOrdinal_ is raised, so they take no number in the placing
    // order.
    if (layout.template get<style::SymbolPlacement>() != style::SymbolPlacementType::Point ||
        layout.template get<style::SymbolAvoidEdges>()) {
        return;
    }
    const CollisionGroup& group = collisionGroups_.groupFor(sourceId);
    // Stores the tile's boundaries.
    const PlacementContext<Bucket> context = makeContext(bucket, tile, group);
    // Read only after makeContext has set the member, and copied because the member changes with
    // the next tile while the queued symbols still need these values.
    const CollisionBoundaries boundaries = *tileBoundaries_;

    using Instance = std::remove_reference_t<decltype(bucket.instances.front())>;
    std::vector<std::reference_wrapper<Instance>> symbols;
    const TransformState& state = collisionIndex_.getTransformState();
    // Neither branch fixes the placing order, which EdgeSymbolOrder decides once the symbols of
    // all buckets are sorted. The sort key range is used only by the second branch.
    if (layout.template get<style::SymbolZOrder>() == style::SymbolZOrderType::ViewportY) {
        symbols = bucket.symbolInstancesSortedByAngle(static_cast<float>(state.getBearing()));
        std::reverse(symbols.begin(), symbols.end());
    } else {
        using Span = typename decltype(bucket.sortKeySpans)::value_type;
        symbols = bucket.symbolInstancesInRange(
            sortKeyRange
                ? std::optional<Span>(Span{sortKeyRange->sortKey, sortKeyRange->start, sortKeyRange->end})
                : std::nullopt);
    }

    struct NeighbourTile {
        std::array<float, 2> shift;
        mat4 matrix;
        CollisionBoundaries boundaries;
    };
    std::vector<NeighbourTile> neighbours;
    mat4 projection;
    state.getProjMatrix(projection);
    // Worked out once per bucket, as every label below is tested against the same neighbours.
    for (const tile_placement::Neighbour& neighbour : tile_placement::neighbours(tile.tileID.canonical)) {
        NeighbourTile n{neighbour.shift, {}, {}};
        matrix::multiply(n.matrix, projection, state.matrixFor(neighbour.id));
        n.boundaries = collisionIndex_.projectTileCorners(n.matrix);
        neighbours.push_back(n);
    }
    auto crossing = [&](const CollisionBox& box, const std::array<float, 2>& shift) {
        EdgeCrossing result = collisionIndex_.crossesTileEdges(box, tile.matrix, boundaries, shift[0],
                                                               shift[1], context.textPixelRatio);
        // The own tile counts first and the search ends at the first tile with a crossing, so
        // flags from different tiles are never mixed. The neighbour's shift restates the box in
        // that tile's units: a point at y = 10 is at 10 + 8192 = 8202 in the tile above.
        for (const NeighbourTile& n : neighbours) {
            if (result.flags != 0) {
                break;
            }
            result = collisionIndex_.crossesTileEdges(box, n.matrix, n.boundaries, shift[0] + n.shift[0],
                                                      shift[1] + n.shift[1], context.textPixelRatio);
        }
        return result;
    };
    float rotation = 0;
    if (context.rotateTextWithMap) {
        const auto bearing = static_cast<float>(state.getBearing());
        rotation = context.pitchTextWithMap ? bearing : -bearing;
    }
    // An icon fitted to its text moves with the text's anchor, so its box is then tested with the
    // same kind of shift.
    const bool iconFollowsText = context.hasIconTextFit && !context.iconAllowOverlap;

    for (Instance& instance : symbols) {
        if (!instance.check(VLR_SOURCE_LOCATION)) {
            continue;
        }
        // Only the first variable anchor is tested, in line with canPlaceAtVariableAnchor, which
        // lets no other anchor cross an edge. shiftFor dereferences this pointer, so it may be
        // called only when it is set.
        const AnchorOffsetPair* first =
            instance.variableAnchorOffsets && !instance.variableAnchorOffsets->empty()
                ? &(*instance.variableAnchorOffsets)[0]
                : nullptr;
        auto shiftFor = [&](const CollisionBox& box) {
            return variableAnchorShift(first->offset, instance.textCollisionScale, box.x2 - box.x1,
                                       box.y2 - box.y1, alignmentOfAnchor(first->anchor), rotation);
        };
        EdgeCrossing text;
        if (!instance.textCollision.boxes.empty()) {
            const CollisionBox& box = instance.textCollision.boxes.front();
            text = crossing(box, first ? shiftFor(box) : std::array<float, 2>{0, 0});
        }
        EdgeCrossing icon;
        if (!instance.iconCollision.boxes.empty()) {
            const CollisionBox& box = instance.iconCollision.boxes.front();
            icon = crossing(box, first && iconFollowsText ? shiftFor(box) : std::array<float, 2>{0, 0});
        }
        const std::uint32_t flags = text.flags | icon.flags;
        if (flags == 0) {
            continue;
        }
        EdgeSymbol symbol;
        // Text and icon share one entry: their flags are combined, and the larger of the two
        // shortest sections ranks the symbol.
        symbol.order = {bucketOrdinal_,
                        flags,
                        std::max(text.shortestSection, icon.shortestSection),
                        instance.anchor.point.y,
                        instance.anchor.point.x,
                        tile_placement::keyHash(instance.key)};
        symbol.crossTileId = instance.crossTileId;
        symbol.usesVariableTextAnchors = bucket.usesVariableTextAnchors();
        symbol.tileBoundaries = boundaries;
        // The context is copied because it is local to this call, but the instance is held by
        // reference. The bucket and its instances must therefore stay alive and in place until
        // placeEdgeSymbols has run.
        symbol.place = [this, &instance, context] { return placeSymbol(instance, context); };
        edgeSymbols_.push_back(std::move(symbol));
    }
    // Raised even if no label crossed an edge, so the numbering does not depend on what the
    // bucket's labels do.
    ++bucketOrdinal_;
}

} // namespace vlr
