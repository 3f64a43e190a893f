#pragma once

#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Raster layers draw one image per tile; their tiles' workers make the buckets.
class RasterLayerFactory final : public StyleLayerFactory<style::RasterLayer, style::rasterLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
