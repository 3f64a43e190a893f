#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

#define VLR_HEATMAP_PAINT(X)                                                                                 \
    X(HeatmapColor, "heatmap-color", ColorRampProperty, ColorRampValue())                                    \
    X(HeatmapIntensity, "heatmap-intensity", PaintProperty<float>, 1.0f)                                     \
    X(HeatmapOpacity, "heatmap-opacity", PaintProperty<float>, 1.0f)                                         \
    X(HeatmapRadius, "heatmap-radius", DataDrivenPaintProperty<float>, 30.0f)                                \
    X(HeatmapWeight, "heatmap-weight", DataDrivenPaintProperty<float>, 1.0f)

#define VLR_HEATMAP_LAYOUT(X)

VLR_STYLE_LAYER_PROPERTIES(Heatmap, VLR_HEATMAP_PAINT, VLR_HEATMAP_LAYOUT)

// Immutable once installed; shared with the render thread and the tile workers.
class HeatmapLayerImpl final
    : public PropertyLayerImpl<HeatmapPaintProperties, HeatmapLayoutProperties, heatmapLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    bool hasLayoutDifference(const Layer::Impl& other) const override;
};

// A layer of type "heatmap": point density coloured through a ramp. defaultHeatmapColor() is the
// ramp that applies while "heatmap-color" is undefined, parsed anew on each call.
VLR_STYLE_LAYER_CLASS(HeatmapLayer, HeatmapLayerImpl, VLR_HEATMAP_PAINT, VLR_HEATMAP_LAYOUT,
                      static ColorRampValue defaultHeatmapColor();)

} // namespace vlr::style

namespace vlr {
using EvaluatedHeatmapLayer = TypedEvaluatedLayer<style::HeatmapLayerImpl, false>;
} // namespace vlr
