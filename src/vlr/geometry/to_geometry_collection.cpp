/*
 * Copies each kind of tile geometry into a plain list of rings, keeping the order of points and
 * rings and leaving the input unchanged. The kind of geometry is not recorded in the result, so
 * callers have to keep it themselves.
 */
#include <vlr/geometry/to_geometry_collection.hpp>

namespace vlr {

GeometryCollection ToGeometryCollection::fromPoint(const Point<std::int16_t>& point) {
    return {{point}};
}

GeometryCollection ToGeometryCollection::fromLineString(const LineString<std::int16_t>& line) {
    return {GeometryCoordinates(line.begin(), line.end())};
}

GeometryCollection ToGeometryCollection::fromPolygon(const Polygon<std::int16_t>& polygon) {
    GeometryCollection result;
    result.reserve(polygon.size());
    for (const auto& ring : polygon) {
        result.emplace_back(ring.begin(), ring.end());
    }
    return result;
}

GeometryCollection ToGeometryCollection::fromMultiPoint(const MultiPoint<std::int16_t>& points) {
    return {GeometryCoordinates(points.begin(), points.end())};
}

GeometryCollection ToGeometryCollection::fromMultiLineString(const MultiLineString<std::int16_t>& lines) {
    GeometryCollection result;
    result.reserve(lines.size());
    for (const auto& line : lines) {
        result.emplace_back(line.begin(), line.end());
    }
    return result;
}

// Nothing marks where one polygon ends: a polygon with one hole followed by one without gives
// three rings, outer, hole, outer. Only ring order and winding still tell them apart.
GeometryCollection ToGeometryCollection::fromMultiPolygon(const MultiPolygon<std::int16_t>& polygons) {
    GeometryCollection result;
    for (const auto& polygon : polygons) {
        for (const auto& ring : polygon) {
            result.emplace_back(ring.begin(), ring.end());
        }
    }
    return result;
}

} // namespace vlr
