/*
 * Declares the circle layer from two property lists. Each list is a macro that takes another macro
 * and applies it to every row, so the property types, the implementation and the layer class are
 * all generated from the same rows. Adding a property therefore means adding a row here.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

// A row gives the property's type name, its name in a style document, its kind and its default.
// The DataDriven kinds can differ from feature to feature; the plain ones hold one value for the
// whole layer. Every line but the last must end in a backslash, or the list is cut short.
#define VLR_CIRCLE_PAINT(X)                                                                                  \
    X(CircleBlur, "circle-blur", DataDrivenPaintProperty<float>, 0.0f)                                       \
    X(CircleColor, "circle-color", DataDrivenPaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))            \
    X(CircleOpacity, "circle-opacity", DataDrivenPaintProperty<float>, 1.0f)                                 \
    X(CirclePitchAlignment, "circle-pitch-alignment", PaintProperty<AlignmentType>, AlignmentType::Viewport) \
    X(CirclePitchScale, "circle-pitch-scale", PaintProperty<CirclePitchScaleType>,                           \
      CirclePitchScaleType::Map)                                                                             \
    X(CircleRadius, "circle-radius", DataDrivenPaintProperty<float>, 5.0f)                                   \
    X(CircleStrokeColor, "circle-stroke-color", DataDrivenPaintProperty<Color>,                              \
      Color(0.0f, 0.0f, 0.0f, 1.0f))                                                                         \
    X(CircleStrokeOpacity, "circle-stroke-opacity", DataDrivenPaintProperty<float>, 1.0f)                    \
    X(CircleStrokeWidth, "circle-stroke-width", DataDrivenPaintProperty<float>, 0.0f)                        \
    X(CircleTranslate, "circle-translate", PaintProperty<FloatPair>, FloatPair{})                            \
    X(CircleTranslateAnchor, "circle-translate-anchor", PaintProperty<TranslateAnchorType>,                  \
      TranslateAnchorType::Map)

// Being data-driven, the key can differ for each feature of a tile.
#define VLR_CIRCLE_LAYOUT(X) X(CircleSortKey, "circle-sort-key", DataDrivenLayoutProperty<float>, 0.0f)

// Must come before the implementation class, whose base takes the property sets as template
// arguments.
VLR_STYLE_LAYER_PROPERTIES(Circle, VLR_CIRCLE_PAINT, VLR_CIRCLE_LAYOUT)

// Immutable once installed; shared with the render thread and the tile workers.
class CircleLayerImpl final
    : public PropertyLayerImpl<CirclePaintProperties, CircleLayoutProperties, circleLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    // Data-driven paint counts as layout here.
    bool hasLayoutDifference(const Layer::Impl& other) const override;
    void stringifyLayout(expression::JSONWriter& writer) const override;
};

// A layer of type "circle": a circle with an optional stroke at each feature.
VLR_STYLE_LAYER_CLASS(CircleLayer, CircleLayerImpl, VLR_CIRCLE_PAINT, VLR_CIRCLE_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedCircleLayer = TypedEvaluatedLayer<style::CircleLayerImpl, false>;
} // namespace vlr
