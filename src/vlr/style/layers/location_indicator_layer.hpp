/*
 * States the location indicator's properties as two lists, from which macros make the property
 * structs, the paint and layout records and the accessors of the layer class. The lists come first
 * because the records are made from them; the implementation derives from those records, and the
 * layer class and the evaluated type name the implementation. A new property takes one entry in
 * the right list.
 */
#pragma once

#include <vlr/style/layers/layer_type.hpp>
#include <vlr/style/rotation.hpp>

#include <string>

namespace vlr::style {

// Location is held in doubles: near 180 a float moves in steps of about 0.000015, which as degrees
// of longitude is about 1.7 metres on the equator.
#define VLR_LOCATION_INDICATOR_PAINT(X)                                                                      \
    X(AccuracyRadius, "accuracy-radius", PaintProperty<float>, 0.0f)                                         \
    X(AccuracyRadiusBorderColor, "accuracy-radius-border-color", PaintProperty<Color>,                       \
      Color(1.0f, 1.0f, 1.0f, 1.0f))                                                                         \
    X(AccuracyRadiusColor, "accuracy-radius-color", PaintProperty<Color>, Color(1.0f, 1.0f, 1.0f, 1.0f))     \
    X(Bearing, "bearing", PaintProperty<Rotation>, Rotation())                                               \
    X(BearingImageSize, "bearing-image-size", PaintProperty<float>, 1.0f)                                    \
    X(ImageTiltDisplacement, "image-tilt-displacement", PaintProperty<float>, 0.0f)                          \
    X(Location, "location", PaintProperty<DoubleTriple>, DoubleTriple{})                                     \
    X(PerspectiveCompensation, "perspective-compensation", PaintProperty<float>, 0.85f)                      \
    X(ShadowImageSize, "shadow-image-size", PaintProperty<float>, 1.0f)                                      \
    X(TopImageSize, "top-image-size", PaintProperty<float>, 1.0f)

// A value left unset is skipped when the layout key is written, so a layer with none of these
// images set has an empty object as its key.
#define VLR_LOCATION_INDICATOR_LAYOUT(X)                                                                     \
    X(BearingImage, "bearing-image", LayoutProperty<expression::Image>, expression::Image())                 \
    X(ShadowImage, "shadow-image", LayoutProperty<expression::Image>, expression::Image())                   \
    X(TopImage, "top-image", LayoutProperty<expression::Image>, expression::Image())

VLR_STYLE_LAYER_PROPERTIES(LocationIndicator, VLR_LOCATION_INDICATOR_PAINT, VLR_LOCATION_INDICATOR_LAYOUT)

// Immutable once installed; shared with the render thread. Its images never change a layout.
class LocationIndicatorLayerImpl final
    : public PropertyLayerImpl<LocationIndicatorPaintProperties, LocationIndicatorLayoutProperties,
                               locationIndicatorLayerTypeInfo> {
public:
    using PropertyLayerImpl::PropertyLayerImpl;
    // Needed because the base writes nothing here, and the images would then be missing from the
    // layout key.
    void stringifyLayout(expression::JSONWriter& writer) const override;
};

// A layer of type "location-indicator": one position with its accuracy circle and images; it
// reads no source.
VLR_STYLE_LAYER_CLASS(LocationIndicatorLayer, LocationIndicatorLayerImpl, VLR_LOCATION_INDICATOR_PAINT,
                      VLR_LOCATION_INDICATOR_LAYOUT)

} // namespace vlr::style

namespace vlr {
using EvaluatedLocationIndicatorLayer = TypedEvaluatedLayer<style::LocationIndicatorLayerImpl, false>;
} // namespace vlr
