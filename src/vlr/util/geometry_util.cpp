/*
 * Tests whether points, lines and rings in tile coordinates cross, contain or come within a radius
 * of each other. The larger tests are built from point containment, segment crossing and
 * point-to-segment distance, tried in turn until one succeeds. Distances stay squared, which
 * avoids square roots. An empty ring, line or collection gives false.
 */
#include <vlr/util/geometry_util.hpp>

#include <cstddef>
#include <cstdint>

namespace vlr::util {

namespace {

// Differences of 16-bit coordinates need 17 bits, and their products 34:
// both are taken wide so that points far out in the tile buffer stay exact.
int32_t diff(int16_t a, int16_t b) {
    return int32_t(a) - int32_t(b);
}

float squaredDistance(const GeometryCoordinate& a, const GeometryCoordinate& b) {
    const auto dx = float(diff(a.x, b.x));
    const auto dy = float(diff(a.y, b.y));
    return dx * dx + dy * dy;
}

// The comparison is strict, so collinear points give false, like a turn the other way.
bool ccw(const GeometryCoordinate& a, const GeometryCoordinate& b, const GeometryCoordinate& c) {
    return int64_t(diff(c.y, a.y)) * diff(b.x, a.x) > int64_t(diff(b.y, a.y)) * diff(c.x, a.x);
}

} // namespace

bool polygonContainsPoint(const GeometryCoordinates& ring, const GeometryCoordinate& p) {
    if (ring.empty()) {
        return false;
    }
    bool inside = false;
    // Starting from the last point closes the ring; if the first point is already repeated there,
    // this edge has no height and is skipped.
    const GeometryCoordinate* p2 = &ring.back();
    for (const GeometryCoordinate& p1 : ring) {
        // Counting only strictly greater as above means an outline that passes p's height at a
        // vertex is counted once there. It also keeps the divisor below from being zero.
        if ((p1.y > p.y) != (p2->y > p.y)) {
            const float x =
                float(diff(p.y, p1.y)) * float(diff(p2->x, p1.x)) / float(diff(p2->y, p1.y)) + float(p1.x);
            if (float(p.x) < x) {
                inside = !inside;
            }
        }
        p2 = &p1;
    }
    return inside;
}

float distToSegmentSquared(const GeometryCoordinate& p, const GeometryCoordinate& v,
                           const GeometryCoordinate& w) {
    // A zero-length segment would make the division below 0 / 0.
    if (v == w) {
        return squaredDistance(v, p);
    }
    const int32_t dx = diff(w.x, v.x);
    const int32_t dy = diff(w.y, v.y);
    const int64_t numerator = int64_t(diff(p.x, v.x)) * dx + int64_t(diff(p.y, v.y)) * dy;
    const int64_t denominator = int64_t(dx) * dx + int64_t(dy) * dy;
    // Position of p's projection along the segment, 0 at v and 1 at w; beyond either end, that end
    // is nearest. With v (0,0) and w (10,0), p (5,3) gives t 0.5 and the result 9, while p (13,4)
    // gives t 1.3 and 25, measured from w.
    const float t = float(numerator) / float(denominator);
    if (t < 0) {
        return squaredDistance(v, p);
    }
    if (t > 1) {
        return squaredDistance(w, p);
    }
    const float x = float(v.x) + t * float(dx);
    const float y = float(v.y) + t * float(dy);
    const float ex = x - float(p.x);
    const float ey = y - float(p.y);
    return ex * ex + ey * ey;
}

bool pointIntersectsBufferedLine(const GeometryCoordinate& p, const GeometryCoordinates& line, float radius) {
    const float radiusSquared = radius * radius;
    if (line.size() == 1) {
        return radiusSquared > squaredDistance(p, line.front());
    }
    if (line.empty()) {
        return false;
    }
    for (size_t i = 1; i < line.size(); ++i) {
        if (distToSegmentSquared(p, line[i - 1], line[i]) < radiusSquared) {
            return true;
        }
    }
    return false;
}

bool lineSegmentIntersectsLineSegment(const GeometryCoordinate& p0, const GeometryCoordinate& p1,
                                      const GeometryCoordinate& q0, const GeometryCoordinate& q1) {
    return ccw(p0, q0, q1) != ccw(p1, q0, q1) && ccw(p0, p1, q0) != ccw(p0, p1, q1);
}

bool lineIntersectsLine(const GeometryCoordinates& a, const GeometryCoordinates& b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    // No segment joins the last point to the first, so a ring's closing edge is tested only if the
    // ring repeats its first point.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        for (size_t j = 0; j + 1 < b.size(); ++j) {
            if (lineSegmentIntersectsLineSegment(a[i], a[i + 1], b[j], b[j + 1])) {
                return true;
            }
        }
    }
    return false;
}

bool lineIntersectsBufferedLine(const GeometryCoordinates& a, const GeometryCoordinates& b, float radius) {
    if (a.size() > 1) {
        if (lineIntersectsLine(a, b)) {
            return true;
        }
        // Segments that do not cross are closest at an end of one of them, so testing the points
        // of each line against the other is enough.
        for (const GeometryCoordinate& p : b) {
            if (pointIntersectsBufferedLine(p, a, radius)) {
                return true;
            }
        }
    }
    for (const GeometryCoordinate& p : a) {
        if (pointIntersectsBufferedLine(p, b, radius)) {
            return true;
        }
    }
    return false;
}

bool polygonIntersectsBufferedMultiLine(const GeometryCoordinates& polygon, const GeometryCollection& lines,
                                        float radius) {
    for (const GeometryCoordinates& line : lines) {
        // A line deep inside may be further than the radius from the outline, so containment is
        // tested too; fewer than three points enclose nothing.
        if (polygon.size() > 2) {
            for (const GeometryCoordinate& p : line) {
                if (polygonContainsPoint(polygon, p)) {
                    return true;
                }
            }
        }
        if (lineIntersectsBufferedLine(polygon, line, radius)) {
            return true;
        }
    }
    return false;
}

bool polygonIntersectsPolygon(const GeometryCoordinates& a, const GeometryCoordinates& b) {
    for (const GeometryCoordinate& p : a) {
        if (polygonContainsPoint(b, p)) {
            return true;
        }
    }
    for (const GeometryCoordinate& p : b) {
        if (polygonContainsPoint(a, p)) {
            return true;
        }
    }
    // Two bars forming a plus overlap with no corner of either inside the other, so edges must be
    // tested as well.
    return lineIntersectsLine(a, b);
}

} // namespace vlr::util
