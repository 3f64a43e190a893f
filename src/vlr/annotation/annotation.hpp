#pragma once

#include <vlr/annotation/shape_annotation_geometry.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/util/color.hpp>
#include <vlr/util/geometry.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vlr {

// Counted from 0 across every kind, never reused.
using AnnotationID = std::uint64_t;

// An icon at a point: x is the longitude, y the latitude in degrees. An empty icon selects the
// default marker.
struct SymbolAnnotation {
    Point<double> geometry;
    std::string icon;
};

// Undefined properties take the style layer's defaults.
struct LineAnnotation {
    ShapeAnnotationGeometry geometry;
    style::PropertyValue<float> opacity;
    style::PropertyValue<float> width;
    style::PropertyValue<Color> color;
};

struct FillAnnotation {
    ShapeAnnotationGeometry geometry;
    style::PropertyValue<float> opacity;
    style::PropertyValue<Color> color;
    style::PropertyValue<Color> outlineColor;
};

using Annotation = std::variant<SymbolAnnotation, LineAnnotation, FillAnnotation>;

} // namespace vlr
