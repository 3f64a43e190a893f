/*
 * Maintains, for each symbol layer, the index that lets a label keep its id from tile to tile.
 * addLayer fetches or creates the layer's index, which first follows any jump across world copies,
 * and then hands the buckets to addBuckets, which indexes them and drops the stale ones. All
 * layers draw new ids from one shared counter.
 */
#include <vlr/text/cross_tile_symbol_index.hpp>

#include <vlr/renderer/buckets/symbol_bucket.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/tile/tile.hpp>

#include <limits>

namespace vlr {

void CrossTileSymbolLayerIndex::shiftForWrapJump(float longitude) {
    // Moving from longitude 179 to -179 gives -358 / 360, rounded to -1, so stored wraps drop by
    // one; moving from 10 to 50 rounds to 0 and changes nothing.
    const float jump = std::round((longitude - lastLongitude_) / 360.0f);
    lastLongitude_ = longitude;
    if (jump == 0 || std::isnan(jump)) {
        return;
    }
    lastBucketsValid_ = false;
    // Wraps are 16-bit; no camera moves that far, but the conversion must stay defined.
    const auto wrapDelta =
        static_cast<std::int16_t>(std::clamp(jump, float(std::numeric_limits<std::int16_t>::min()),
                                             float(std::numeric_limits<std::int16_t>::max())));
    for (auto& [zoom, zoomIndexes] : indexes_) {
        // The wrap is part of the map's key, so the map is rebuilt. addBucket finds parents by key
        // but checks children by coord, so the two must change together.
        std::map<OverscaledTileID, TileLayerIndex> shifted;
        for (auto& [id, index] : zoomIndexes) {
            index.coord.wrap = static_cast<std::int16_t>(index.coord.wrap + wrapDelta);
            shifted.emplace(index.coord, std::move(index));
        }
        zoomIndexes = std::move(shifted);
    }
}

bool CrossTileSymbolLayerIndex::removeStaleBuckets(
    const boost::unordered_flat_set<std::uint32_t>& currentBucketInstanceIds) {
    bool removed = false;
    for (auto& [zoom, zoomIndexes] : indexes_) {
        for (auto it = zoomIndexes.begin(); it != zoomIndexes.end();) {
            if (currentBucketInstanceIds.contains(it->second.bucketInstanceId)) {
                ++it;
                continue;
            }
            // The ids must be released before the erase, since they are read from the entry
            // itself.
            removeBucketIds(zoom, it->second);
            it = zoomIndexes.erase(it);
            removed = true;
        }
    }
    if (removed) {
        lastBucketsValid_ = false;
    }
    return removed;
}

// Frees the ids at this zoom only, so that findMatches can hand them to another bucket there;
// other zooms keep theirs.
void CrossTileSymbolLayerIndex::removeBucketIds(std::uint8_t zoom, const TileLayerIndex& index) {
    auto& used = usedCrossTileIDs_[zoom];
    for (const auto& [key, entries] : index.indexedSymbols) {
        for (const TileLayerIndex::Entry& entry : entries) {
            used.erase(entry.crossTileID);
        }
    }
}

CrossTileSymbolLayerIndex& CrossTileSymbolIndex::layerIndex(const std::string& layerID, float longitude) {
    // A new layer index holds a reference to this object's counter, so it must not outlive the
    // object.
    auto it = layerIndexes_.try_emplace(layerID, maxCrossTileID_).first;
    it->second.shiftForWrapJump(longitude);
    return it->second;
}

std::uint32_t CrossTileSymbolIndex::addLayer(const RenderLayer& layer, float longitude) {
    CrossTileSymbolLayerIndex& index = layerIndex(layer.getID(), longitude);
    return index.addBuckets(
        layer.getPlacementData(),
        [](const BucketPlacementData& entry) -> SymbolBucket& { return entry.bucket.get(); },
        [](const BucketPlacementData& entry) { return entry.tile.get().tile.id; },
        [&](const BucketPlacementData& entry) {
            SymbolBucket& bucket = entry.bucket.get();
            const RenderTile& tile = entry.tile.get();
            // The instance id is returned even when nothing was indexed anew; without it
            // addBuckets would take the unchanged bucket for stale and drop it.
            return std::pair<bool, std::uint32_t>{index.addBucket(tile.tile.id, tile.matrix, bucket),
                                                  bucket.bucketInstanceId};
        });
}

void CrossTileSymbolIndex::removeUnusedLayers(const std::set<std::string>& usedLayers) {
    std::erase_if(layerIndexes_, [&](const auto& entry) { return !usedLayers.contains(entry.first); });
}

} // namespace vlr
