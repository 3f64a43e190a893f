#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/property_layer_impl.hpp>
#include <vlr/style/layers/property_macros.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/typed_layer.hpp>

#include <string>

namespace vlr::style {

#define VLR_HEATMAP_PAINT(X)                                                                                           \
    X(HeatmapColor, "heatmap-color", ColorRampProperty, ColorRampValue())                                              \
    X(HeatmapIntensity, "heatmap-intensity", PaintProperty<float>, 1.0f)                                               \
    X(HeatmapOpacity, "heatmap-opacity", PaintProperty<float>, 1.0f)                                                   \
    X(HeatmapRadius, "heatmap-radius", DataDrivenPaintProperty<float>, 30.0f)                                          \
    X(HeatmapWeight, "heatmap-weight", DataDrivenPaintProperty<float>, 1.0f)

#define VLR_HEATMAP_LAYOUT(X)

VLR_STYLE_PROPERTY_RECORD(HeatmapPaintProperties, PaintProperties, VLR_HEATMAP_PAINT)
VLR_STYLE_PROPERTY_RECORD(HeatmapLayoutProperties, LayoutProperties, VLR_HEATMAP_LAYOUT)

// Immutable once installed; shared with the render thread and the tile workers.
class HeatmapLayerImpl final
    : public PropertyLayerImpl<HeatmapPaintProperties, HeatmapLayoutProperties, heatmapLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    bool hasLayoutDifference(const Layer::Impl& other) const override;
};

// A layer of type "heatmap": point density coloured through a ramp. Map thread only.
class HeatmapLayer final : public TypedLayer<HeatmapLayer, HeatmapLayerImpl> {
public:
    using TypedLayer::TypedLayer;
    ~HeatmapLayer() override;

    // The ramp that applies while "heatmap-color" is undefined; parsed anew on each call.
    static ColorRampValue defaultHeatmapColor();

    VLR_HEATMAP_PAINT(VLR_STYLE_PAINT_ACCESSORS)
};

} // namespace vlr::style

namespace vlr {
using EvaluatedHeatmapLayer = TypedEvaluatedLayer<style::HeatmapLayerImpl, false>;
} // namespace vlr
