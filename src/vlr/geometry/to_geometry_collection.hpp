#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>

namespace vlr {

// Geometry cut into a tile, as the tiler hands it out, in the rings that buckets read: one ring
// per line or polygon ring, all points of a multi point in one ring, the rings of a multi polygon
// flattened polygon by polygon.
struct ToGeometryCollection {
    static GeometryCollection fromPoint(const Point<std::int16_t>& point);
    static GeometryCollection fromLineString(const LineString<std::int16_t>& line);
    static GeometryCollection fromPolygon(const Polygon<std::int16_t>& polygon);
    static GeometryCollection fromMultiPoint(const MultiPoint<std::int16_t>& points);
    static GeometryCollection fromMultiLineString(const MultiLineString<std::int16_t>& lines);
    static GeometryCollection fromMultiPolygon(const MultiPolygon<std::int16_t>& polygons);
};

} // namespace vlr
