#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>

namespace vlr {

// Tiled geometry of each form as the rings a bucket reads, in input order.
struct ToGeometryCollection {
    static GeometryCollection fromPoint(const Point<std::int16_t>& point);
    static GeometryCollection fromLineString(const LineString<std::int16_t>& line);
    static GeometryCollection fromPolygon(const Polygon<std::int16_t>& polygon);
    // All points in one ring.
    static GeometryCollection fromMultiPoint(const MultiPoint<std::int16_t>& points);
    static GeometryCollection fromMultiLineString(const MultiLineString<std::int16_t>& lines);
    // The rings of every polygon in one list, polygon by polygon.
    static GeometryCollection fromMultiPolygon(const MultiPolygon<std::int16_t>& polygons);
};

} // namespace vlr
