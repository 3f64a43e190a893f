#pragma once

#include <vlr/util/geometry.hpp>

#include <cstdint>

// Planar containment and crossing tests of points and lines against the rings
// of a polygon, in an exact 64-bit integer variant (world tile coordinates)
// and a double variant (degrees). A ring keeps its closing point; a ring of
// one point has no edges.
namespace vlr::util {

using WorldPoint = Point<std::int64_t>;
using WorldLine = LineString<std::int64_t>;
using WorldPolygon = Polygon<std::int64_t>;

// p on the closed segment a-b.
template <class T> bool pointOnSegment(const Point<T>& p, const Point<T>& a, const Point<T>& b);
template <> bool pointOnSegment<std::int64_t>(const WorldPoint& p, const WorldPoint& a, const WorldPoint& b);
bool pointOnSegment(const Point<double>& p, const Point<double>& a, const Point<double>& b);

// Even-odd rule over all rings, so holes count; a point on an edge answers
// boundaryResult at once.
template <class T> bool pointWithinPolygon(const Point<T>& p, const Polygon<T>& polygon, bool boundaryResult);
template <>
bool pointWithinPolygon<std::int64_t>(const WorldPoint& p, const WorldPolygon& polygon, bool boundaryResult);
bool pointWithinPolygon(const Point<double>& p, const Polygon<double>& polygon, bool boundaryResult);

// Proper crossing of p-q with some edge: touching, collinear overlap and
// endpoints on the other segment do not count.
template <class T>
bool segmentCrossesPolygon(const Point<T>& p, const Point<T>& q, const Polygon<T>& polygon);
template <>
bool segmentCrossesPolygon<std::int64_t>(const WorldPoint& p, const WorldPoint& q,
                                         const WorldPolygon& polygon);

// Every point strictly inside and no segment crossing an edge.
bool lineStringWithinPolygon(const WorldLine& line, const WorldPolygon& polygon);

// Proper crossing of a-b and c-d.
bool segmentIntersectsSegment(const Point<double>& a, const Point<double>& b, const Point<double>& c,
                              const Point<double>& d);

} // namespace vlr::util
