#pragma once

#include <vlr/util/geometry.hpp>

namespace vlr::util {

// Intersection tests on tile geometry for rendered-feature queries. Lines
// join consecutive points; rings are closed by the tests that say so.

// Even-odd rule, the ring closed from its last point to its first. Points on
// an edge may fall either way.
bool polygonContainsPoint(const GeometryCoordinates& ring, const GeometryCoordinate& point);

float distToSegmentSquared(const GeometryCoordinate& p, const GeometryCoordinate& v,
                           const GeometryCoordinate& w);

// Within the radius, strictly.
bool pointIntersectsBufferedLine(const GeometryCoordinate& point, const GeometryCoordinates& line,
                                 float radius);

// A proper crossing; touching or collinear segments may answer false.
bool lineSegmentIntersectsLineSegment(const GeometryCoordinate& p0, const GeometryCoordinate& p1,
                                      const GeometryCoordinate& q0, const GeometryCoordinate& q1);

bool lineIntersectsLine(const GeometryCoordinates& a, const GeometryCoordinates& b);
bool lineIntersectsBufferedLine(const GeometryCoordinates& a, const GeometryCoordinates& b, float radius);
bool polygonIntersectsBufferedMultiLine(const GeometryCoordinates& polygon, const GeometryCollection& lines,
                                        float radius);
bool polygonIntersectsPolygon(const GeometryCoordinates& a, const GeometryCoordinates& b);

} // namespace vlr::util
