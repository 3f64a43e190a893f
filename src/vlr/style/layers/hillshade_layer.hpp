/*
 * Declares the hillshade properties and generates their records and accessors. The implementation
 * adds no behaviour of its own, so it is a plain alias of PropertyLayerImpl, while HillshadeLayer
 * is still a separate class.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

// Each entry is a plain PaintProperty, with no data-driven kind among them.
#define VLR_HILLSHADE_PAINT(X)                                                                               \
    X(HillshadeAccentColor, "hillshade-accent-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))   \
    X(HillshadeExaggeration, "hillshade-exaggeration", PaintProperty<float>, 0.5f)                           \
    X(HillshadeHighlightColor, "hillshade-highlight-color", PaintProperty<Color>,                            \
      Color(1.0f, 1.0f, 1.0f, 1.0f))                                                                         \
    X(HillshadeIlluminationAnchor, "hillshade-illumination-anchor",                                          \
      PaintProperty<HillshadeIlluminationAnchorType>, HillshadeIlluminationAnchorType::Viewport)             \
    X(HillshadeIlluminationDirection, "hillshade-illumination-direction", PaintProperty<float>, 335.0f)      \
    X(HillshadeShadowColor, "hillshade-shadow-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))

// Empty, but it must exist: the record and class macros below both take a layout list, and this
// one expands to nothing.
#define VLR_HILLSHADE_LAYOUT(X)

// Has to come before the alias below, which names both records.
VLR_STYLE_LAYER_PROPERTIES(Hillshade, VLR_HILLSHADE_PAINT, VLR_HILLSHADE_LAYOUT)

// Immutable once installed; shared with the render thread.
using HillshadeLayerImpl =
    PropertyLayerImpl<HillshadePaintProperties, HillshadeLayoutProperties, hillshadeLayerTypeInfo>;

// A layer of type "hillshade": terrain shaded from elevation tiles.
VLR_STYLE_LAYER_CLASS(HillshadeLayer, HillshadeLayerImpl, VLR_HILLSHADE_PAINT, VLR_HILLSHADE_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedHillshadeLayer = TypedEvaluatedLayer<style::HillshadeLayerImpl, false>;
} // namespace vlr
