/*
 * Declares the line layer's properties and widens its paint records with a floor width, a second
 * copy of "line-width" that is read at whole zooms. The value has a place in each of the three
 * paint stages: transitionable as set, transitioning while old and new values blend, and evaluated
 * for given parameters. It is filled in from "line-width" by propertyChanged and then follows the
 * same path as the listed properties. LineLayerImpl is built on the widened transitionable record,
 * and EvaluatedLineLayer on the widened evaluated one.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>

#include <string>

namespace vlr::style {

// Order matters: blur and color must stay the first two data-driven entries, because
// LinePaintEvaluated::constantsMask inserts the floor width bit right above the two lowest bits.
#define VLR_LINE_PAINT(X)                                                                                    \
    X(LineBlur, "line-blur", DataDrivenPaintProperty<float>, 0.0f)                                           \
    X(LineColor, "line-color", DataDrivenPaintProperty<Color>, Color(0.0f, 0.0f, 0.0f, 1.0f))                \
    X(LineDasharray, "line-dasharray", CrossFadedPaintProperty<std::vector<float>>, std::vector<float>())    \
    X(LineGapWidth, "line-gap-width", DataDrivenPaintProperty<float>, 0.0f)                                  \
    X(LineGradient, "line-gradient", ColorRampProperty, ColorRampValue())                                    \
    X(LineOffset, "line-offset", DataDrivenPaintProperty<float>, 0.0f)                                       \
    X(LineOpacity, "line-opacity", DataDrivenPaintProperty<float>, 1.0f)                                     \
    X(LinePattern, "line-pattern", DataDrivenCrossFadedPaintProperty<expression::Image>,                     \
      expression::Image())                                                                                   \
    X(LineTranslate, "line-translate", PaintProperty<FloatPair>, FloatPair{})                                \
    X(LineTranslateAnchor, "line-translate-anchor", PaintProperty<TranslateAnchorType>,                      \
      TranslateAnchorType::Map)                                                                              \
    X(LineWidth, "line-width", DataDrivenPaintProperty<float>, 1.0f)

// Only "line-join" and "line-sort-key" are of the data-driven kind; the other three are plain
// layout properties.
#define VLR_LINE_LAYOUT(X)                                                                                   \
    X(LineCap, "line-cap", LayoutProperty<LineCapType>, LineCapType::Butt)                                   \
    X(LineJoin, "line-join", DataDrivenLayoutProperty<LineJoinType>, LineJoinType::Miter)                    \
    X(LineMiterLimit, "line-miter-limit", LayoutProperty<float>, 2.0f)                                       \
    X(LineRoundLimit, "line-round-limit", LayoutProperty<float>, 1.0f)                                       \
    X(LineSortKey, "line-sort-key", DataDrivenLayoutProperty<float>, 0.0f)

VLR_STYLE_LAYER_PROPERTIES(Line, VLR_LINE_PAINT, VLR_LINE_LAYOUT)

// The width that line joins and caps are built with: "line-width" at the zoom rounded down. It has
// no name of its own; setting "line-width" sets it too.
struct LineFloorWidth {
    using Type = float;
    using EvaluatorType = IntegerZoomEvaluator<float>;
    // Equals the default of "line-width", so the two agree while neither is set.
    static float defaultValue() { return 1.0f; }
};

struct LinePaintTransitioning {
    LinePaintProperties::Transitioning properties;
    TransitioningValue<float> floorWidth;

    bool hasTransition() const { return properties.hasTransition() || floorWidth.hasTransition(); }
};

// Adds the floor width to the generated record by inheritance, so code that reads the listed
// properties works on it unchanged.
struct LinePaintEvaluated : LinePaintProperties::Evaluated {
    ZoomEvaluatedValue<float> floorWidth;

    // Bits in paint order with the floor width after the colour: blur, color, floor width, gap
    // width, offset, opacity, pattern, width.
    std::uint32_t constantsMask() const;
};

struct LinePaintTransitionable : LinePaintProperties::Transitionable {
    // Has to follow "line-width"; LineLayerImpl::propertyChanged copies it over, as there is no
    // entry in the list to set it by name.
    TransitionableValue<float> floorWidth;

    LinePaintTransitioning transitioned(const TransitionParameters& parameters,
                                        LinePaintTransitioning&& prior) const;
    LinePaintTransitioning untransitioned() const;
    // Hides the generated method and does not override it, since the parameter type differs; the
    // call must be made on this type for the floor width to count.
    bool hasDataDrivenPropertyDifference(const LinePaintTransitionable& other) const;
    expression::Dependency dependencies() const;

    friend bool operator==(const LinePaintTransitionable&, const LinePaintTransitionable&) = default;
};

LinePaintEvaluated evaluate(LinePaintTransitioning& paint, const EvaluationParameters& parameters);

// The fourth template argument puts the widened record in place of the generated one, which is why
// paint has a floorWidth here.
class LineLayerImpl final : public PropertyLayerImpl<LinePaintProperties, LineLayoutProperties,
                                                     lineLayerTypeInfo, LinePaintTransitionable> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    bool hasLayoutDifference(const Layer::Impl& other) const override;
    void stringifyLayout(expression::JSONWriter& writer) const override;
    expression::Dependency expressionDependencies() const noexcept override;

    // The unnamed pointer is never read; its type ties this function to "line-width" alone.
    static void propertyChanged(LineLayerImpl& impl, LineWidth*) {
        // Copies the value alone and touches nothing else in the floor width.
        impl.paint.floorWidth.value = impl.paint.get<LineWidth>().value;
    }
};

// A layer of type "line": stroked lines, dashed or patterned.
VLR_STYLE_LAYER_CLASS(LineLayer, LineLayerImpl, VLR_LINE_PAINT, VLR_LINE_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedLineLayer = TypedEvaluatedLayer<style::LineLayerImpl, true, style::LinePaintEvaluated>;
} // namespace vlr
