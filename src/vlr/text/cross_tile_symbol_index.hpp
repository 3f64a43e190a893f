#pragma once

#include <vlr/util/mat4.hpp>
#include <vlr/util/source_location.hpp>
#include <vlr/util/tile_id.hpp>

#include <boost/unordered/unordered_flat_set.hpp>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vlr {

class RenderLayer;

// The cross-tile id of a symbol of an overscaled tile that lay outside the view when its bucket
// was indexed; such a symbol takes part in no matching until its bucket is indexed again.
inline constexpr std::uint32_t crossTileIDNotIndexed = 0xFFFFFFFF;
// The bit of a symbol bucket's flag word that asks for the bucket to be indexed again although
// its instance id is known: some of its symbols are not indexed yet.
inline constexpr std::uint16_t symbolBucketNeedsReindex = 0x200;

// What the index reads and writes of a symbol bucket: its instance and leader ids, its flag word
// and its symbol instances, each with an integrity check, an anchor, a key and a cross-tile id.
template <class Bucket>
concept CrossTileIndexedBucket = requires(Bucket& bucket) {
    { bucket.bucketInstanceId } -> std::convertible_to<std::uint32_t>;
    { bucket.bucketLeaderID } -> std::convertible_to<const std::string&>;
    bucket.flags |= symbolBucketNeedsReindex;
    requires requires(decltype(*std::begin(bucket.instances)) instance) {
        { instance.check(util::SourceLocation{}) } -> std::convertible_to<bool>;
        { instance.anchor.point.x } -> std::convertible_to<float>;
        { instance.anchor.point.y } -> std::convertible_to<float>;
        { instance.key } -> std::convertible_to<const std::u16string&>;
        instance.crossTileId = std::uint32_t{};
    };
};

// The symbols of one bucket of one tile under their keys, at positions that symbols of parent,
// child and former tiles can be compared with.
class TileLayerIndex {
public:
    struct Entry {
        std::uint32_t crossTileID;
        std::int64_t x;
        std::int64_t y;
    };

    // Every symbol of the bucket with an id, at its position in its own tile.
    template <CrossTileIndexedBucket Bucket> TileLayerIndex(const OverscaledTileID& coord_, Bucket& bucket);

    // Gives symbols of the bucket, laid out in newTile, that have no id yet the id of a symbol of
    // this index under the same key at nearly the same place that usedIDs does not hold yet.
    template <CrossTileIndexedBucket Bucket>
    void findMatches(Bucket& bucket, const OverscaledTileID& newTile, std::set<std::uint32_t>& usedIDs) const;

    // Units of 32 tile units at this index's zoom, for a point of a tile of any zoom.
    std::pair<std::int64_t, std::int64_t> scaledCoordinates(float anchorX, float anchorY,
                                                            const OverscaledTileID& tile) const {
        const double s = std::ldexp(1.0 / 32, int(coord.canonical.z) - int(tile.canonical.z));
        const float x = anchorX + static_cast<float>(tile.canonical.x) * 8192.0f;
        const float y = anchorY + static_cast<float>(tile.canonical.y) * 8192.0f;
        return {static_cast<std::int64_t>(std::floor(static_cast<double>(x) * s)),
                static_cast<std::int64_t>(std::floor(static_cast<double>(y) * s))};
    }

    OverscaledTileID coord;
    std::uint32_t bucketInstanceId;
    std::string bucketLeaderId;
    std::map<std::u16string, std::vector<Entry>> indexedSymbols;
};

// The tile layer indexes of one symbol layer at every zoom, and which ids each zoom has given
// out, so that one id shows at most once per zoom.
class CrossTileSymbolLayerIndex {
public:
    explicit CrossTileSymbolLayerIndex(std::uint32_t& maxCrossTileID)
        : maxCrossTileID_(maxCrossTileID) {}

    // Gives every symbol of the bucket, laid out in tile with the tile's matrix, its cross-tile
    // id. Answers false when the bucket was indexed already and nothing changed.
    template <CrossTileIndexedBucket Bucket>
    bool addBucket(const OverscaledTileID& tile, const mat4& matrix, Bucket& bucket);

    // Moves every stored tile by the world copies the map centre jumped since the last call.
    void shiftForWrapJump(float longitude);
    // Drops the indexes of buckets not among the current ones; answers whether one was dropped.
    bool removeStaleBuckets(const boost::unordered_flat_set<std::uint32_t>& currentBucketInstanceIds);
    void removeBucketIds(std::uint8_t zoom, const TileLayerIndex& index);

    // Indexes a layer's buckets, each entry read through bucketOf and tileOf (its tile id) and
    // added through add (answering whether it was indexed anew, and the bucket's instance id),
    // then drops the buckets not among them; the answer is CrossTileSymbolIndex's. Buckets that are those of
    // the last call, in the same tiles and order, none asking to be indexed again, would change nothing: a
    // steady frame is told from the list alone.
    template <class Entries, class BucketOf, class TileOf, class Add>
    std::uint32_t addBuckets(const Entries& entries, BucketOf bucketOf, TileOf tileOf, Add add);

    const std::map<std::uint8_t, std::map<OverscaledTileID, TileLayerIndex>>& getIndexes() const {
        return indexes_;
    }
    const std::map<std::uint8_t, std::set<std::uint32_t>>& getUsedCrossTileIDs() const {
        return usedCrossTileIDs_;
    }

private:
    // The buckets the last addBuckets left indexed, in its order; invalid once anything else
    // changed the indexes.
    struct IndexedBucket {
        OverscaledTileID tile;
        std::uint32_t bucketInstanceId;
        bool operator==(const IndexedBucket&) const = default;
    };
    template <class Entries, class BucketOf, class TileOf>
    bool sameBucketsAsLastCall(const Entries& entries, BucketOf bucketOf, TileOf tileOf) const;

    std::map<std::uint8_t, std::map<OverscaledTileID, TileLayerIndex>> indexes_;
    std::map<std::uint8_t, std::set<std::uint32_t>> usedCrossTileIDs_;
    std::vector<IndexedBucket> lastBuckets_;
    bool lastBucketsValid_ = false;
    float lastLongitude_ = 0;
    std::uint32_t& maxCrossTileID_;
};

// Gives the same label the same id in every tile of its layer: in parent and child tiles while
// zooming, in a tile and its reloaded replacement, across world copies. Placement keeps its fade
// decisions under these ids. Render thread; owned by the render orchestrator.
class CrossTileSymbolIndex {
public:
    // Bit 0 of the answer: some bucket of the layer was indexed anew; bit 1: some bucket of the
    // layer was dropped.
    static constexpr std::uint32_t bucketsAdded = 1;
    static constexpr std::uint32_t bucketsRemoved = 2;

    // Indexes the buckets of a layer in its placement order. The layer gives its id (getID) and
    // its placement data (getPlacementData), whose entries give a bucket, which adds itself to
    // the layer index (addToCrossTileIndex, answering whether it was added and its instance id),
    // and the render tile it is drawn in.
    template <class Layer>
    requires(!std::is_base_of_v<RenderLayer, Layer>) std::uint32_t
        addLayer(const Layer& layer, float longitude);
    // A symbol render layer's buckets, each indexed in the tile it is drawn in.
    std::uint32_t addLayer(const RenderLayer& layer, float longitude);

    // Drops the index of every layer not named.
    void removeUnusedLayers(const std::set<std::string>& usedLayers);
    // Drops every layer's index; ids given out are not given again.
    void reset() { layerIndexes_.clear(); }

    const CrossTileSymbolLayerIndex* getLayerIndex(const std::string& layerID) const {
        auto it = layerIndexes_.find(layerID);
        return it == layerIndexes_.end() ? nullptr : &it->second;
    }

private:
    CrossTileSymbolLayerIndex& layerIndex(const std::string& layerID, float longitude);

    std::map<std::string, CrossTileSymbolLayerIndex> layerIndexes_;
    std::uint32_t maxCrossTileID_ = 0;
};

template <CrossTileIndexedBucket Bucket>
TileLayerIndex::TileLayerIndex(const OverscaledTileID& coord_, Bucket& bucket)
    : coord(coord_)
    , bucketInstanceId(bucket.bucketInstanceId)
    , bucketLeaderId(bucket.bucketLeaderID) {
    for (auto& symbol : bucket.instances) {
        if (!symbol.check(VLR_SOURCE_LOCATION) || symbol.crossTileId == crossTileIDNotIndexed) {
            continue;
        }
        const auto [x, y] = scaledCoordinates(symbol.anchor.point.x, symbol.anchor.point.y, coord);
        indexedSymbols[symbol.key].push_back({symbol.crossTileId, x, y});
    }
}

template <CrossTileIndexedBucket Bucket>
void TileLayerIndex::findMatches(Bucket& bucket, const OverscaledTileID& newTile,
                                 std::set<std::uint32_t>& usedIDs) const {
    if (bucket.bucketLeaderID != bucketLeaderId) {
        return;
    }
    // A symbol of a deeper index may sit anywhere within the area one unit of a shallower zoom
    // covers.
    const double tolerance = coord.canonical.z < newTile.canonical.z
                                 ? 1.0
                                 : std::ldexp(1.0, int(coord.canonical.z) - int(newTile.canonical.z));
    for (auto& symbol : bucket.instances) {
        if (!symbol.check(VLR_SOURCE_LOCATION) || symbol.crossTileId != 0) {
            continue;
        }
        auto found = indexedSymbols.find(symbol.key);
        if (found == indexedSymbols.end()) {
            continue;
        }
        const auto [x, y] = scaledCoordinates(symbol.anchor.point.x, symbol.anchor.point.y, newTile);
        for (const Entry& entry : found->second) {
            if (std::abs(static_cast<double>(x - entry.x)) <= tolerance &&
                std::abs(static_cast<double>(y - entry.y)) <= tolerance &&
                usedIDs.insert(entry.crossTileID).second) {
                symbol.crossTileId = entry.crossTileID;
                break;
            }
        }
    }
}

template <CrossTileIndexedBucket Bucket>
bool CrossTileSymbolLayerIndex::addBucket(const OverscaledTileID& tile, const mat4& matrix, Bucket& bucket) {
    auto& tileIndexes = indexes_[tile.overscaledZ];
    auto former = tileIndexes.find(tile);
    if (former != tileIndexes.end()) {
        if (former->second.bucketInstanceId == bucket.bucketInstanceId &&
            (bucket.flags & symbolBucketNeedsReindex) == 0) {
            return false;
        }
        // Its ids are free again, but it stays until the new bucket has matched against it.
        removeBucketIds(tile.overscaledZ, former->second);
    }
    lastBucketsValid_ = false;
    bucket.flags &= static_cast<decltype(bucket.flags)>(~symbolBucketNeedsReindex);

    if (tile.overscaledZ == tile.canonical.z) {
        for (auto& symbol : bucket.instances) {
            if (symbol.check(VLR_SOURCE_LOCATION)) {
                symbol.crossTileId = 0;
            }
        }
    } else {
        // An overscaled tile reaches far beyond the view: what lies out of sight is left for a
        // later pass instead of taking ids that symbols in sight elsewhere should get.
        for (auto& symbol : bucket.instances) {
            bool inside = false;
            if (symbol.check(VLR_SOURCE_LOCATION)) {
                vec4 p;
                matrix::transformMat4(p, {symbol.anchor.point.x, symbol.anchor.point.y, 0, 1}, matrix);
                inside = std::abs(p[0] / p[3]) < 2 && std::abs(p[1] / p[3]) < 2;
            }
            if (inside) {
                symbol.crossTileId = 0;
            } else {
                symbol.crossTileId = crossTileIDNotIndexed;
                bucket.flags |= symbolBucketNeedsReindex;
            }
        }
    }

    auto& usedIDs = usedCrossTileIDs_[tile.overscaledZ];
    for (auto& [zoom, zoomIndexes] : indexes_) {
        if (zoom > tile.overscaledZ) {
            for (const auto& [id, childIndex] : zoomIndexes) {
                const CanonicalTileID& child = childIndex.coord.canonical;
                const CanonicalTileID& parent = tile.canonical;
                const bool within = child == parent || parent.z == 0 ||
                                    (parent.z < child.z && (child.x >> (child.z - parent.z)) == parent.x &&
                                     (child.y >> (child.z - parent.z)) == parent.y);
                if (childIndex.coord.wrap == tile.wrap && childIndex.coord.overscaledZ > tile.overscaledZ &&
                    within) {
                    childIndex.findMatches(bucket, tile, usedIDs);
                }
            }
        } else {
            // Zoom by zoom up to this tile's former index, at this very zoom.
            CanonicalTileID canonical = tile.canonical;
            if (zoom < canonical.z) {
                const int shift = canonical.z - zoom;
                canonical = CanonicalTileID(zoom, canonical.x >> shift, canonical.y >> shift);
            }
            auto parent = zoomIndexes.find(OverscaledTileID(zoom, tile.wrap, canonical));
            if (parent != zoomIndexes.end()) {
                parent->second.findMatches(bucket, tile, usedIDs);
            }
        }
    }

    for (auto& symbol : bucket.instances) {
        if (symbol.check(VLR_SOURCE_LOCATION) && symbol.crossTileId == 0) {
            symbol.crossTileId = ++maxCrossTileID_;
            usedIDs.insert(symbol.crossTileId);
        }
    }

    tileIndexes.erase(tile);
    tileIndexes.emplace(tile, TileLayerIndex(tile, bucket));
    return true;
}

template <class Entries, class BucketOf, class TileOf>
bool CrossTileSymbolLayerIndex::sameBucketsAsLastCall(const Entries& entries, BucketOf bucketOf,
                                                      TileOf tileOf) const {
    if (!lastBucketsValid_) {
        return false;
    }
    auto last = lastBuckets_.begin();
    for (const auto& entry : entries) {
        const auto& bucket = bucketOf(entry);
        if (last == lastBuckets_.end() || (bucket.flags & symbolBucketNeedsReindex) != 0 ||
            !(*last == IndexedBucket{tileOf(entry), bucket.bucketInstanceId})) {
            return false;
        }
        ++last;
    }
    return last == lastBuckets_.end();
}

template <class Entries, class BucketOf, class TileOf, class Add>
std::uint32_t CrossTileSymbolLayerIndex::addBuckets(const Entries& entries, BucketOf bucketOf, TileOf tileOf,
                                                    Add add) {
    if (sameBucketsAsLastCall(entries, bucketOf, tileOf)) {
        return 0;
    }
    std::uint32_t result = 0;
    boost::unordered_flat_set<std::uint32_t> bucketInstanceIds;
    for (const auto& entry : entries) {
        const auto [added, bucketInstanceId] = add(entry);
        bucketInstanceIds.insert(bucketInstanceId);
        if (added) {
            result |= CrossTileSymbolIndex::bucketsAdded;
        }
    }
    if (removeStaleBuckets(bucketInstanceIds)) {
        result |= CrossTileSymbolIndex::bucketsRemoved;
    }
    lastBuckets_.clear();
    for (const auto& entry : entries) {
        lastBuckets_.push_back({tileOf(entry), bucketOf(entry).bucketInstanceId});
    }
    lastBucketsValid_ = true;
    return result;
}

template <class Layer>
requires(!std::is_base_of_v<RenderLayer, Layer>) std::uint32_t CrossTileSymbolIndex::addLayer(
    const Layer& layer, float longitude) {
    CrossTileSymbolLayerIndex& index = layerIndex(layer.getID(), longitude);
    return index.addBuckets(
        layer.getPlacementData(), [](const auto& entry) -> auto& { return entry.bucket.get(); },
        [](const auto& entry) { return entry.tile.get().id; },
        [&](const auto& entry) { return entry.bucket.get().addToCrossTileIndex(index, entry.tile.get()); });
}

} // namespace vlr
