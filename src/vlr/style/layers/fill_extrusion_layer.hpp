/*
 * Declares the fill-extrusion layer from its property lists. The paint list is expanded once for
 * the property types and again for the layer class, so one row serves both. The layout list is
 * empty, yet it is still passed along because the shared macros take both.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

// Base, colour, height and pattern can vary by feature; opacity, translation and the vertical
// gradient are set for the whole layer. Base and height both default to 0, so a prism has no
// height until the style sets one.
#define VLR_FILL_EXTRUSION_PAINT(X)                                                                          \
    X(FillExtrusionBase, "fill-extrusion-base", DataDrivenPaintProperty<float>, 0.0f)                        \
    X(FillExtrusionColor, "fill-extrusion-color", DataDrivenPaintProperty<Color>,                            \
      Color(0.0f, 0.0f, 0.0f, 1.0f))                                                                         \
    X(FillExtrusionHeight, "fill-extrusion-height", DataDrivenPaintProperty<float>, 0.0f)                    \
    X(FillExtrusionOpacity, "fill-extrusion-opacity", PaintProperty<float>, 1.0f)                            \
    X(FillExtrusionPattern, "fill-extrusion-pattern", DataDrivenCrossFadedPaintProperty<expression::Image>,  \
      expression::Image())                                                                                   \
    X(FillExtrusionTranslate, "fill-extrusion-translate", PaintProperty<FloatPair>, FloatPair{})             \
    X(FillExtrusionTranslateAnchor, "fill-extrusion-translate-anchor", PaintProperty<TranslateAnchorType>,   \
      TranslateAnchorType::Map)                                                                              \
    X(FillExtrusionVerticalGradient, "fill-extrusion-vertical-gradient", PaintProperty<bool>, true)

// Expands to nothing, whatever macro it is given.
#define VLR_FILL_EXTRUSION_LAYOUT(X)

// Has to precede the implementation, which names the generated property sets in its base class.
VLR_STYLE_LAYER_PROPERTIES(FillExtrusion, VLR_FILL_EXTRUSION_PAINT, VLR_FILL_EXTRUSION_LAYOUT)

// Immutable once installed; shared with the render thread and the tile workers.
class FillExtrusionLayerImpl final
    : public PropertyLayerImpl<FillExtrusionPaintProperties, FillExtrusionLayoutProperties,
                               fillExtrusionLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    // Compares no layout properties, since this type has none.
    bool hasLayoutDifference(const Layer::Impl& other) const override;
};

// A layer of type "fill-extrusion": polygons raised into prisms, drawn in the 3D pass.
VLR_STYLE_LAYER_CLASS(FillExtrusionLayer, FillExtrusionLayerImpl, VLR_FILL_EXTRUSION_PAINT,
                      VLR_FILL_EXTRUSION_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedFillExtrusionLayer = TypedEvaluatedLayer<style::FillExtrusionLayerImpl, true>;
} // namespace vlr
