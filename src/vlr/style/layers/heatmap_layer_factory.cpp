#include <vlr/style/layers/heatmap_layer_factory.hpp>

#include <vlr/renderer/buckets/heatmap_bucket.hpp>

#include <new>

namespace vlr {

std::unique_ptr<Bucket> HeatmapLayerFactory::createBucket(const BucketParameters& parameters,
                                                          const LayerGroup& group) noexcept {
    try {
        return std::make_unique<HeatmapBucket>(parameters, group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
