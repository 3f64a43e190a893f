#pragma once

#include <vlr/style/layers/layer_type_infos.hpp>
#include <vlr/style/layers/property_layer_impl.hpp>
#include <vlr/style/layers/property_macros.hpp>
#include <vlr/style/layers/typed_evaluated_layer.hpp>
#include <vlr/style/typed_layer.hpp>
#include <vlr/style/types.hpp>

#include <string>

namespace vlr::style {

#define VLR_HILLSHADE_PAINT(X)                                                                                         \
    X(HillshadeAccentColor, "hillshade-accent-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))             \
    X(HillshadeExaggeration, "hillshade-exaggeration", PaintProperty<float>, 0.5f)                                     \
    X(HillshadeHighlightColor, "hillshade-highlight-color", PaintProperty<Color>, Color(1.0f, 1.0f, 1.0f, 1.0f))       \
    X(HillshadeIlluminationAnchor, "hillshade-illumination-anchor", PaintProperty<HillshadeIlluminationAnchorType>,    \
      HillshadeIlluminationAnchorType::Viewport)                                                                       \
    X(HillshadeIlluminationDirection, "hillshade-illumination-direction", PaintProperty<float>, 335.0f)                \
    X(HillshadeShadowColor, "hillshade-shadow-color", PaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))

#define VLR_HILLSHADE_LAYOUT(X)

VLR_STYLE_PROPERTY_RECORD(HillshadePaintProperties, PaintProperties, VLR_HILLSHADE_PAINT)
VLR_STYLE_PROPERTY_RECORD(HillshadeLayoutProperties, LayoutProperties, VLR_HILLSHADE_LAYOUT)

// Immutable once installed; shared with the render thread.
class HillshadeLayerImpl final
    : public PropertyLayerImpl<HillshadePaintProperties, HillshadeLayoutProperties, hillshadeLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
};

// A layer of type "hillshade": terrain shaded from elevation tiles. Map thread only.
class HillshadeLayer final : public TypedLayer<HillshadeLayer, HillshadeLayerImpl> {
public:
    using TypedLayer::TypedLayer;
    ~HillshadeLayer() override;

    VLR_HILLSHADE_PAINT(VLR_STYLE_PAINT_ACCESSORS)
    VLR_HILLSHADE_LAYOUT(VLR_STYLE_LAYOUT_ACCESSORS)
};

} // namespace vlr::style

namespace vlr {
using EvaluatedHillshadeLayer = TypedEvaluatedLayer<style::HillshadeLayerImpl, false>;
} // namespace vlr
