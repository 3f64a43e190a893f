#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/property_layer_impl.hpp>
#include <vlr/style/layers/property_macros.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/typed_layer.hpp>
#include <vlr/style/types.hpp>

#include <string>

namespace vlr::style {

#define VLR_BACKGROUND_PAINT(X)                                                                                        \
    X(BackgroundColor, "background-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))                        \
    X(BackgroundOpacity, "background-opacity", PaintProperty<float>, 1.0f)                                             \
    X(BackgroundPattern, "background-pattern", CrossFadedPaintProperty<expression::Image>, expression::Image())

#define VLR_BACKGROUND_LAYOUT(X)

VLR_STYLE_PROPERTY_RECORD(BackgroundPaintProperties, PaintProperties, VLR_BACKGROUND_PAINT)
VLR_STYLE_PROPERTY_RECORD(BackgroundLayoutProperties, LayoutProperties, VLR_BACKGROUND_LAYOUT)

// Immutable once installed; shared with the render thread.
class BackgroundLayerImpl final
    : public PropertyLayerImpl<BackgroundPaintProperties, BackgroundLayoutProperties, backgroundLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
};

// A layer of type "background": the whole map in a colour or a pattern; it reads no source. Map thread only.
class BackgroundLayer final : public TypedLayer<BackgroundLayer, BackgroundLayerImpl> {
public:
    using TypedLayer::TypedLayer;
    ~BackgroundLayer() override;

    VLR_BACKGROUND_PAINT(VLR_STYLE_PAINT_ACCESSORS)
    VLR_BACKGROUND_LAYOUT(VLR_STYLE_LAYOUT_ACCESSORS)
};

} // namespace vlr::style

namespace vlr {
using EvaluatedBackgroundLayer = TypedEvaluatedLayer<style::BackgroundLayerImpl, true>;
} // namespace vlr
