#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/property_layer_impl.hpp>
#include <vlr/style/layers/property_macros.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/typed_layer.hpp>
#include <vlr/style/types.hpp>

#include <string>

namespace vlr::style {

#define VLR_RASTER_PAINT(X)                                                                                            \
    X(RasterBrightnessMax, "raster-brightness-max", PaintProperty<float>, 1.0f)                                        \
    X(RasterBrightnessMin, "raster-brightness-min", PaintProperty<float>, 0.0f)                                        \
    X(RasterContrast, "raster-contrast", PaintProperty<float>, 0.0f)                                                   \
    X(RasterFadeDuration, "raster-fade-duration", PaintProperty<float>, 300.0f)                                        \
    X(RasterHueRotate, "raster-hue-rotate", PaintProperty<float>, 0.0f)                                                \
    X(RasterOpacity, "raster-opacity", PaintProperty<float>, 1.0f)                                                     \
    X(RasterResampling, "raster-resampling", PaintProperty<RasterResamplingType>, RasterResamplingType::Linear)        \
    X(RasterSaturation, "raster-saturation", PaintProperty<float>, 0.0f)

#define VLR_RASTER_LAYOUT(X)

VLR_STYLE_PROPERTY_RECORD(RasterPaintProperties, PaintProperties, VLR_RASTER_PAINT)
VLR_STYLE_PROPERTY_RECORD(RasterLayoutProperties, LayoutProperties, VLR_RASTER_LAYOUT)

// Immutable once installed; shared with the render thread.
class RasterLayerImpl final
    : public PropertyLayerImpl<RasterPaintProperties, RasterLayoutProperties, rasterLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
};

// A layer of type "raster": the images of a raster or image source, adjusted. Map thread only.
class RasterLayer final : public TypedLayer<RasterLayer, RasterLayerImpl> {
public:
    using TypedLayer::TypedLayer;
    ~RasterLayer() override;

    VLR_RASTER_PAINT(VLR_STYLE_PAINT_ACCESSORS)
    VLR_RASTER_LAYOUT(VLR_STYLE_LAYOUT_ACCESSORS)
};

} // namespace vlr::style

namespace vlr {
using EvaluatedRasterLayer = TypedEvaluatedLayer<style::RasterLayerImpl, false>;
} // namespace vlr
