#include <vlr/geometry/to_geometry_collection.hpp>

namespace vlr {

namespace {

template <class Points> GeometryCoordinates ring(const Points& points) {
    return GeometryCoordinates(points.begin(), points.end());
}

} // namespace

GeometryCollection ToGeometryCollection::fromPoint(const Point<std::int16_t>& point) {
    return {{point}};
}

GeometryCollection ToGeometryCollection::fromLineString(const LineString<std::int16_t>& line) {
    return {ring(line)};
}

GeometryCollection ToGeometryCollection::fromPolygon(const Polygon<std::int16_t>& polygon) {
    GeometryCollection result;
    result.reserve(polygon.size());
    for (const auto& linearRing : polygon) {
        result.push_back(ring(linearRing));
    }
    return result;
}

GeometryCollection ToGeometryCollection::fromMultiPoint(const MultiPoint<std::int16_t>& points) {
    return {ring(points)};
}

GeometryCollection ToGeometryCollection::fromMultiLineString(const MultiLineString<std::int16_t>& lines) {
    GeometryCollection result;
    result.reserve(lines.size());
    for (const auto& line : lines) {
        result.push_back(ring(line));
    }
    return result;
}

GeometryCollection ToGeometryCollection::fromMultiPolygon(const MultiPolygon<std::int16_t>& polygons) {
    GeometryCollection result;
    for (const auto& polygon : polygons) {
        for (const auto& linearRing : polygon) {
            result.push_back(ring(linearRing));
        }
    }
    return result;
}

} // namespace vlr
