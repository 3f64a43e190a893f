#pragma once

#include <vlr/text/placement.hpp>
#include <vlr/util/tile_id.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// Helpers of placement in tile mode, where labels cut by a tile edge must come out the same in the
// neighbouring tiles.
namespace tile_placement {

// A neighbour of a render tile and the shift, in tile units, that moves a point of the tile into
// the neighbour's coordinates.
struct Neighbour {
    UnwrappedTileID id;
    std::array<float, 2> shift;
};

// Above, below, left and right, in this order. Rows stay within the world's last row (the row
// above row 0 is the last one); columns beyond the world are those of the next world copy.
std::array<Neighbour, 4> neighbours(const CanonicalTileID& tile);

// The order in which labels crossing tile edges are placed, the same in every tile: by bucket,
// then the more edges crossed and the longer the shorter crossing first, then top to bottom, left
// to right, and by key.
struct EdgeSymbolOrder {
    std::uint64_t bucketOrdinal = 0;
    std::uint32_t flags = 0;
    std::int32_t shortestSection = 0;
    float anchorY = 0;
    float anchorX = 0;
    std::uint64_t keyHash = 0;

    friend bool operator<(const EdgeSymbolOrder& a, const EdgeSymbolOrder& b);
};

// A hash of a symbol's key that every platform computes alike.
std::uint64_t keyHash(const std::u16string& key);

} // namespace tile_placement

// The placement of tile rendering, where each tile is drawn on its own: labels that cross the
// tile's edges are placed first, in an order every tile computes alike, so that the neighbouring
// tiles make the same decisions about them; variable anchors may not cross the edges, and line
// labels and those avoiding edges stay inside the tile.
class TilePlacement final : public StaticPlacement {
public:
    explicit TilePlacement(std::shared_ptr<const UpdateParameters> parameters)
        : StaticPlacement(std::move(parameters)) {}

    // The edge labels of every layer, then the rest, then the commit.
    void placeAllLayers(const std::vector<RenderLayer*>& layers) override;
    void setCollectPlacedSymbols(bool collect) override { collectPlacedSymbols_ = collect; }
    const std::vector<PlacedSymbolRecord>& placedSymbolRecords() const override {
        return placedSymbolRecords_;
    }
    // While collecting, gathers the bucket's edge labels instead of placing it.
    void placeSymbolBucket(const BucketPlacementData& data, CrossTileIDSet& seenCrossTileIDs) override;

    // The steps of placeAllLayers. Starts the first pass.
    void beginEdgePass();
    // Collects the point labels of the bucket that cross an edge of its tile or of a neighbour.
    template <class Bucket>
    void collectEdgeSymbols(Bucket& bucket, const PlacementTile& tile, const std::string& sourceId,
                            const std::optional<BucketPlacementData::SortKeyRange>& sortKeyRange);
    // Places what the first pass collected, in their fixed order; ends the first pass.
    void placeEdgeSymbols();
    bool isCollectingEdgeSymbols() const { return collectingEdgeSymbols_; }
    // Shared by both passes and all layers.
    CrossTileIDSet& seenCrossTileIDs() { return seenCrossTileIDs_; }

protected:
    std::optional<CollisionBoundaries> avoidEdgesFor(const mat4& tileMatrix, bool avoidEdges,
                                                     style::SymbolPlacementType placement) override;
    bool canPlaceAtVariableAnchor(const CollisionBox& firstBox, style::TextVariableAnchorType anchor,
                                  const std::vector<style::TextVariableAnchorType>& anchors,
                                  const mat4& tileMatrix, float shiftX, float shiftY,
                                  float textPixelRatio) override;
    void recordPlacedSymbol(const std::u16string& key, const JointPlacement& placement,
                            style::SymbolPlacementType symbolPlacement,
                            const std::vector<ProjectedCollisionShape>& textBoxes,
                            const std::vector<ProjectedCollisionShape>& iconBoxes,
                            bool usesVariableTextAnchors, const std::string& bucketIdentifier) override;

private:
    struct EdgeSymbol {
        tile_placement::EdgeSymbolOrder order;
        std::uint32_t crossTileId;
        bool usesVariableTextAnchors;
        // The boundaries of the symbol's own tile, which its anchor tests use.
        std::optional<CollisionBoundaries> tileBoundaries;
        // Decides the symbol with its bucket's context.
        std::function<JointPlacement()> place;
    };

    std::optional<CollisionBoundaries> tileBoundaries_;
    CrossTileIDSet seenCrossTileIDs_;
    std::vector<PlacedSymbolRecord> placedSymbolRecords_;
    std::vector<EdgeSymbol> edgeSymbols_;
    bool collectingEdgeSymbols_ = false;
    std::uint64_t bucketOrdinal_ = 0;
    bool collectPlacedSymbols_ = false;
};

} // namespace vlr
