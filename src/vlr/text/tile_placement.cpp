/*
 * Places the labels of a tile in two passes over the same layers. The first pass only collects
 * labels that cross tile edges; these are then sorted and placed, and the second pass handles the
 * rest. The passes share the set of seen cross-tile IDs, which keeps a label decided at the edge
 * from being decided again. The collecting flag, the current bucket ordinal and the current tile
 * boundaries steer the anchor test and the recording, so each must be set before a symbol is
 * placed.
 */
#include <vlr/text/tile_placement.hpp>

#include <vlr/text/collision_geometry.hpp>

#include <algorithm>
#include <tuple>

namespace vlr::tile_placement {

std::array<Neighbour, 4> neighbours(const CanonicalTileID& tile) {
    // At zoom 3 this is (1 << 3) - 1 = 7, the highest row.
    const std::uint32_t last = static_cast<std::uint32_t>((std::uint64_t(1) << tile.z) - 1);
    // Rows are unsigned: the row above row 0 comes out as the last row.
    const auto row = [&](std::uint32_t y) { return std::min(y, last); };
    // Only the row is limited. The column is signed, so x - 1 at column 0 gives -1, which lies in
    // the previous world copy.
    const auto at = [&](std::int64_t x, std::uint32_t y) { return UnwrappedTileID(tile.z, x, row(y)); };
    const std::int64_t x = tile.x;
    return {{{at(x, tile.y - 1), {0, 8192}},
             {at(x, tile.y + 1), {0, -8192}},
             {at(x - 1, tile.y), {8192, 0}},
             {at(x + 1, tile.y), {-8192, 0}}}};
}

bool operator<(const EdgeSymbolOrder& a, const EdgeSymbolOrder& b) {
    // Flags and shortest section are swapped between the two sides to sort in descending order:
    // within a bucket, flags 3 come before flags 1. The other fields ascend.
    return std::tie(a.bucketOrdinal, b.flags, b.shortestSection, a.anchorY, a.anchorX, a.keyHash) <
           std::tie(b.bucketOrdinal, a.flags, a.shortestSection, b.anchorY, b.anchorX, b.keyHash);
}

std::uint64_t keyHash(const std::u16string& key) {
    // 64-bit FNV-1a over the code units.
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const char16_t unit : key) {
        // Each code unit is mixed in whole, not byte by byte, so the byte order of the platform
        // has no effect.
        hash = (hash ^ static_cast<std::uint64_t>(unit)) * 0x100000001b3;
    }
    return hash;
}

} // namespace vlr::tile_placement

namespace vlr {

void TilePlacement::placeAllLayers(const std::vector<RenderLayer*>& layers) {
    beginEdgePass();
    // The same call runs twice; collectingEdgeSymbols_, cleared by placeEdgeSymbols in between,
    // makes the difference.
    placeLayers(layers, &seenCrossTileIDs_);
    placeEdgeSymbols();
    placeLayers(layers, &seenCrossTileIDs_);
    commit();
}

void TilePlacement::beginEdgePass() {
    placedSymbolRecords_.clear();
    seenCrossTileIDs_.clear();
    edgeSymbols_.clear();
    bucketOrdinal_ = 0;
    collectingEdgeSymbols_ = true;
}

void TilePlacement::placeEdgeSymbols() {
    std::sort(edgeSymbols_.begin(), edgeSymbols_.end(),
              [](const EdgeSymbol& a, const EdgeSymbol& b) { return a.order < b.order; });
    for (const EdgeSymbol& symbol : edgeSymbols_) {
        // canPlaceAtVariableAnchor reads the ordinal and the boundaries from the members, so both
        // are put back to those of the symbol's own bucket and tile before place() runs.
        bucketOrdinal_ = symbol.order.bucketOrdinal;
        if (seenCrossTileIDs_.contains(symbol.crossTileId)) {
            continue;
        }
        tileBoundaries_ = symbol.tileBoundaries;
        const JointPlacement placement = symbol.place();
        // A label with variable anchors that showed nothing gets another chance in the second pass.
        if (placement.text || placement.icon || !symbol.usesVariableTextAnchors) {
            // A label without variable anchors is marked even when nothing was shown, so the
            // second pass does not try it again.
            seenCrossTileIDs_.insert(symbol.crossTileId);
        }
    }
    edgeSymbols_.clear();
    // Cleared only after the loop, because the anchor test and recordPlacedSymbol still need to
    // know that edge labels are being placed.
    collectingEdgeSymbols_ = false;
}

std::optional<CollisionBoundaries> TilePlacement::avoidEdgesFor(const mat4& tileMatrix, bool avoidEdges,
                                                                style::SymbolPlacementType placement) {
    // Stored even when no limit is returned, since the variable anchor test and collectEdgeSymbols
    // rely on it.
    tileBoundaries_ = collisionIndex_.projectTileCorners(tileMatrix);
    if (avoidEdges || placement == style::SymbolPlacementType::Line) {
        return tileBoundaries_;
    }
    return std::nullopt;
}

bool TilePlacement::canPlaceAtVariableAnchor(const CollisionBox& firstBox,
                                             style::TextVariableAnchorType anchor,
                                             const std::vector<style::TextVariableAnchorType>& anchors,
                                             const mat4& tileMatrix, float shiftX, float shiftY,
                                             float textPixelRatio) {
    if (!tileBoundaries_) {
        return true;
    }
    if (collectingEdgeSymbols_) {
        // The first anchor may cross an edge, but only if the box does so without any shift. A box
        // that reaches the edge through its shift alone gets no such exception.
        if (!anchors.empty() && anchor == anchors.front() &&
            collisionIndex_.crossesTileEdges(firstBox, tileMatrix, *tileBoundaries_, 0, 0, textPixelRatio)
                    .flags != 0) {
            return true;
        }
        // In the first bucket other anchors may still be tried, provided they stay inside the
        // tile; in later buckets they are refused during this pass.
        if (bucketOrdinal_ != 0) {
            return false;
        }
    }
    return collisionIndex_
               .crossesTileEdges(firstBox, tileMatrix, *tileBoundaries_, shiftX, shiftY, textPixelRatio)
               .flags == 0;
}

void TilePlacement::recordPlacedSymbol(const std::u16string& key, const JointPlacement& placement,
                                       style::SymbolPlacementType symbolPlacement,
                                       const std::vector<ProjectedCollisionShape>& textBoxes,
                                       const std::vector<ProjectedCollisionShape>& iconBoxes,
                                       bool usesVariableTextAnchors, const std::string& bucketIdentifier) {
    // A variable-anchor label that showed nothing in the first pass is left out here because it is
    // tried again, and would otherwise be recorded twice.
    if (symbolPlacement != style::SymbolPlacementType::Point || !collectPlacedSymbols_ ||
        (collectingEdgeSymbols_ && !placement.text && !placement.icon && usesVariableTextAnchors)) {
        return;
    }
    PlacedSymbolRecord record;
    record.key = key;
    if (!textBoxes.empty()) {
        record.textBox = textBoxes.front();
    }
    if (!iconBoxes.empty()) {
        record.iconBox = iconBoxes.front();
    }
    record.text = placement.text;
    record.icon = placement.icon;
    record.atTileEdge = collectingEdgeSymbols_ && !placement.skipFade;
    record.viewportPadding = collisionIndex_.getViewportPadding();
    record.bucketIdentifier = bucketIdentifier;
    placedSymbolRecords_.push_back(std::move(record));
}

} // namespace vlr
