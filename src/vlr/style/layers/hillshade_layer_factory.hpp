#pragma once

#include <vlr/style/layers/hillshade_layer.hpp>
#include <vlr/style/layers/style_layer_factory.hpp>

#include <memory>

namespace vlr {

// Hillshade layers draw the elevation data of raster-DEM tiles, whose workers make the buckets.
class HillshadeLayerFactory final
    : public StyleLayerFactory<style::HillshadeLayer, style::hillshadeLayerTypeInfo> {
public:
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override;
};

} // namespace vlr
