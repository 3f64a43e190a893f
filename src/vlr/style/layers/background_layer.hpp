#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

#define VLR_BACKGROUND_PAINT(X)                                                                              \
    X(BackgroundColor, "background-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))              \
    X(BackgroundOpacity, "background-opacity", PaintProperty<float>, 1.0f)                                   \
    X(BackgroundPattern, "background-pattern", CrossFadedPaintProperty<expression::Image>,                   \
      expression::Image())

#define VLR_BACKGROUND_LAYOUT(X)

VLR_STYLE_LAYER_PROPERTIES(Background, VLR_BACKGROUND_PAINT, VLR_BACKGROUND_LAYOUT)

// Immutable once installed; shared with the render thread.
using BackgroundLayerImpl =
    PropertyLayerImpl<BackgroundPaintProperties, BackgroundLayoutProperties, backgroundLayerTypeInfo>;

// A layer of type "background": the whole map in a colour or a pattern; it reads no source.
VLR_STYLE_LAYER_CLASS(BackgroundLayer, BackgroundLayerImpl, VLR_BACKGROUND_PAINT, VLR_BACKGROUND_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedBackgroundLayer = TypedEvaluatedLayer<style::BackgroundLayerImpl, true>;
} // namespace vlr
