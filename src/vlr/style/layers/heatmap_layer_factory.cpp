/*
 * Makes the render layer and the tile bucket for heatmap layers, and answers null from either when
 * an allocation fails.
 */
#include <vlr/style/layers/heatmap_layer_factory.hpp>

#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/renderer/layers/render_heatmap_layer.hpp>

#include <new>

namespace vlr {

std::unique_ptr<RenderLayer>
HeatmapLayerFactory::createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept {
    try {
        return std::make_unique<RenderHeatmapLayer>(
            std::static_pointer_cast<const style::HeatmapLayerImpl>(impl));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<Bucket> HeatmapLayerFactory::createBucket(const BucketParameters& parameters,
                                                          const LayerGroup& group) noexcept {
    // Only std::bad_alloc is caught; under noexcept, anything else thrown while the bucket is
    // built ends the program.
    try {
        return std::make_unique<HeatmapBucket>(parameters, group);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace vlr
