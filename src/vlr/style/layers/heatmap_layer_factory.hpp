#pragma once

#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Heatmap groups need no layout: the tile worker adds the filtered features
// to the bucket made here.
class HeatmapLayerFactory final : public StyleLayerFactory<style::HeatmapLayer, style::heatmapLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
    std::unique_ptr<Bucket> createBucket(const BucketParameters& parameters,
                                         const LayerGroup& group) noexcept override;
};

} // namespace vlr
