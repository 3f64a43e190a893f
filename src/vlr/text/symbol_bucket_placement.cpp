// Placement of the symbol buckets of the render layers: the walk over the layers and the writing
// of each committed placement into the buckets.

#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/text/symbol_dynamic_vertices.hpp>
#include <vlr/text/symbol_opacities.hpp>
#include <vlr/text/symbol_placement.hpp>
#include <vlr/text/tile_edge_symbols.hpp>
#include <vlr/text/tile_placement.hpp>
#include <vlr/tile/tile.hpp>

namespace vlr {

namespace {

PlacementTile placementTile(const RenderTile& tile) {
    return {tile.matrix, tile.id, tile.tile.id, tile.tile.holdForFade()};
}

} // namespace

void Placement::placeLayers(const std::vector<RenderLayer*>& layers, CrossTileIDSet* sharedSeenCrossTileIDs) {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        CrossTileIDSet layerSeen;
        CrossTileIDSet& seen = sharedSeenCrossTileIDs ? *sharedSeenCrossTileIDs : layerSeen;
        // Room for every instance of the layer's buckets, so that the set is not grown on the way.
        std::size_t instances = seen.size();
        for (const BucketPlacementData& data : (*it)->getPlacementData()) {
            instances += data.bucket.get().instances.size();
        }
        seen.reserve(instances);
        for (const BucketPlacementData& data : (*it)->getPlacementData()) {
            placeSymbolBucket(data, seen);
        }
    }
}

void Placement::placeSymbolBucket(const BucketPlacementData& data, CrossTileIDSet& seenCrossTileIDs) {
    placeBucket(data.bucket.get(), placementTile(data.tile.get()), data.sourceId, data.sortKeyRange,
                data.featureIndex, seenCrossTileIDs);
}

void TilePlacement::placeSymbolBucket(const BucketPlacementData& data, CrossTileIDSet& seenCrossTileIDs) {
    if (!collectingEdgeSymbols_) {
        Placement::placeSymbolBucket(data, seenCrossTileIDs);
        return;
    }
    collectEdgeSymbols(data.bucket.get(), placementTile(data.tile.get()), data.sourceId, data.sortKeyRange);
}

void Placement::updateLayerOpacities(const RenderLayer& layer, const TransformState& state,
                                     bool updateOpacities) const {
    CrossTileIDSet seen;
    if (updateOpacities) {
        // Room for every instance, as placement makes for its own set.
        std::size_t instances = 0;
        for (const BucketPlacementData& data : layer.getPlacementData()) {
            if (!data.sortKeyRange || data.sortKeyRange->start == 0) {
                instances += data.bucket.get().instances.size();
            }
        }
        seen.reserve(instances);
    }
    for (const BucketPlacementData& data : layer.getPlacementData()) {
        // A bucket placed by its sort-key ranges is written once, with its first range.
        if (data.sortKeyRange && data.sortKeyRange->start != 0) {
            continue;
        }
        SymbolBucket& bucket = data.bucket.get();
        if (updateOpacities) {
            // The walk at the end of the update checks the instances again; one cut short leaves
            // them to the next check.
            bucket.forgetInstancesChecked();
            updateBucketOpacities(bucket, state, seen);
            bucket.flags &= static_cast<std::uint16_t>(~SymbolBucket::placementChangesUploaded);
            bucket.uploaded.store(false, std::memory_order_release);
        }
        // The dynamic vertices follow the placement, the opacities and the view: a frame that
        // changed none of them would write them byte for byte the same.
        const PlacementTile tile = placementTile(data.tile.get());
        const Size size = state.getSize();
        const SymbolVertexView view{
            serial_,    tile.matrix, state.getScale(), state.getBearing(), state.getFieldOfView(),
            size.width, size.height};
        if (updateOpacities || bucket.dynamicVerticesView != view) {
            if (updateBucketDynamicVertices(bucket, state, tile)) {
                bucket.flags &= static_cast<std::uint16_t>(~SymbolBucket::dynamicUploaded);
                bucket.uploaded.store(false, std::memory_order_release);
            }
            bucket.dynamicVerticesView = view;
        }
        // Rewrites that came out the same are no change: a steady frame uploads none of them.
        bucket.finishVertexRewrites();
        if (!bucket.isUploaded()) {
            bucket.stampChangedVertices();
        }
    }
}

} // namespace vlr
