/*
 * States the fill layer's properties once, as two lists, and expands them into its property
 * records and its map-side layer class. Each list is expanded twice: for the records that hold the
 * values, and for the named accessors of FillLayer. The implementation is built on those records,
 * and the evaluated layer type is built on the implementation.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

// An entry gives a type name, the style name, the property kind and the default. A default with
// commas must keep them inside parentheses, as Color(0.0f, 0.0f, 0.0f, 1.0f) does, because braces
// would not stop the preprocessor from splitting it.
#define VLR_FILL_PAINT(X)                                                                                    \
    X(FillAntialias, "fill-antialias", PaintProperty<bool>, true)                                            \
    X(FillColor, "fill-color", DataDrivenPaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))                \
    X(FillOpacity, "fill-opacity", DataDrivenPaintProperty<float>, 1.0f)                                     \
    X(FillOutlineColor, "fill-outline-color", DataDrivenPaintProperty<Color>, Color())                       \
    X(FillPattern, "fill-pattern", DataDrivenCrossFadedPaintProperty<expression::Image>,                     \
      expression::Image())                                                                                   \
    X(FillTranslate, "fill-translate", PaintProperty<FloatPair>, FloatPair{})                                \
    X(FillTranslateAnchor, "fill-translate-anchor", PaintProperty<TranslateAnchorType>,                      \
      TranslateAnchorType::Map)

#define VLR_FILL_LAYOUT(X) X(FillSortKey, "fill-sort-key", DataDrivenLayoutProperty<float>, 0.0f)

// Must precede FillLayerImpl, whose base takes both generated records as template arguments.
VLR_STYLE_LAYER_PROPERTIES(Fill, VLR_FILL_PAINT, VLR_FILL_LAYOUT)

// Immutable once installed; shared with the render thread and the tile workers.
class FillLayerImpl final
    : public PropertyLayerImpl<FillPaintProperties, FillLayoutProperties, fillLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    bool hasLayoutDifference(const Layer::Impl& other) const override;
    void stringifyLayout(expression::JSONWriter& writer) const override;
};

// A layer of type "fill": polygons painted with a colour or a pattern.
VLR_STYLE_LAYER_CLASS(FillLayer, FillLayerImpl, VLR_FILL_PAINT, VLR_FILL_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedFillLayer = TypedEvaluatedLayer<style::FillLayerImpl, true>;
} // namespace vlr
