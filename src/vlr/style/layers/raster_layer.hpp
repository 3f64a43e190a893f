/*
 * States the raster type's properties as a paint list and an empty layout list, from which macros
 * make the records and the layer class. The implementation is an alias, not a derived class: with
 * no layout values the answers of PropertyLayerImpl serve as they are, so raster layers report no
 * layout difference and add nothing to the layout key.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

#define VLR_RASTER_PAINT(X)                                                                                  \
    X(RasterBrightnessMax, "raster-brightness-max", PaintProperty<float>, 1.0f)                              \
    X(RasterBrightnessMin, "raster-brightness-min", PaintProperty<float>, 0.0f)                              \
    X(RasterContrast, "raster-contrast", PaintProperty<float>, 0.0f)                                         \
    X(RasterFadeDuration, "raster-fade-duration", PaintProperty<float>, 300.0f)                              \
    X(RasterHueRotate, "raster-hue-rotate", PaintProperty<float>, 0.0f)                                      \
    X(RasterOpacity, "raster-opacity", PaintProperty<float>, 1.0f)                                           \
    X(RasterResampling, "raster-resampling", PaintProperty<RasterResamplingType>,                            \
      RasterResamplingType::Linear)                                                                          \
    X(RasterSaturation, "raster-saturation", PaintProperty<float>, 0.0f)

// The empty list is still needed, as the macros below take one; it gives a layout record with no
// properties.
#define VLR_RASTER_LAYOUT(X)

VLR_STYLE_LAYER_PROPERTIES(Raster, VLR_RASTER_PAINT, VLR_RASTER_LAYOUT)

// Immutable once installed; shared with the render thread.
using RasterLayerImpl = PropertyLayerImpl<RasterPaintProperties, RasterLayoutProperties, rasterLayerTypeInfo>;

// A layer of type "raster": the images of a raster or image source, adjusted.
VLR_STYLE_LAYER_CLASS(RasterLayer, RasterLayerImpl, VLR_RASTER_PAINT, VLR_RASTER_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedRasterLayer = TypedEvaluatedLayer<style::RasterLayerImpl, false>;
} // namespace vlr
