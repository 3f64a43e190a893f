#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

namespace vlr {

class FeatureIndex;
class RenderTile;
class SymbolBucket;

// One symbol bucket, or one sort-key range of it, as placement walks it.
struct BucketPlacementData {
    struct SortKeyRange {
        float sortKey;
        std::size_t start;
        std::size_t end;
    };

    std::reference_wrapper<SymbolBucket> bucket;
    std::reference_wrapper<const RenderTile> tile;
    std::shared_ptr<FeatureIndex> featureIndex;
    std::string sourceId;
    std::optional<SortKeyRange> sortKeyRange;
};

// What a symbol layer gives placement each frame: its buckets in placement order.
using LayerPlacementData = std::list<BucketPlacementData>;

} // namespace vlr
