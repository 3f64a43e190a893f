#pragma once

#include <vlr/util/geometry.hpp>

#include <variant>

namespace vlr {

// The shape of a line or fill annotation; x is the longitude and y the latitude, in degrees.
using ShapeAnnotationGeometry =
    std::variant<LineString<double>, Polygon<double>, MultiLineString<double>, MultiPolygon<double>>;

} // namespace vlr
