/*
 * Decides containment by counting the polygon edges to the right of a point, and crossing by the
 * signs of cross products. lineStringWithinPolygon combines the two, checking the points first and
 * then the segments between them. The integer functions multiply in 128 bits, while the double
 * ones work with rounded values. Edges join consecutive points only, so a ring must repeat its
 * first point to be closed.
 */
#include <vlr/util/geometry_within.hpp>

#include <cmath>
#include <cstddef>

namespace vlr::util {

namespace {

// World coordinates reach 2^45 at the deepest zoom, so the product of two
// differences does not fit 64 bits.
using Wide = __int128;

Wide cross(const WorldPoint& u, const WorldPoint& v) {
    return Wide(u.x) * v.y - Wide(u.y) * v.x;
}

WorldPoint minus(const WorldPoint& a, const WorldPoint& b) {
    return {a.x - b.x, a.y - b.y};
}

int sign(Wide v) {
    return (v > 0) - (v < 0);
}

double cross(const Point<double>& u, const Point<double>& v) {
    return std::fma(u.x, v.y, -(u.y * v.x));
}

Point<double> minus(const Point<double>& a, const Point<double>& b) {
    return {a.x - b.x, a.y - b.y};
}

// Comparing signs instead of multiplying keeps two tiny values from underflowing to zero.
bool strictlyOpposite(double s1, double s2) {
    return (s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0);
}

bool segmentsCross(const WorldPoint& p, const WorldPoint& q, const WorldPoint& e1, const WorldPoint& e2) {
    const WorldPoint edge = minus(e2, e1);
    const WorldPoint segment = minus(q, p);
    // Zero means parallel, collinear or zero-length, none of which counts as a crossing.
    if (cross(edge, segment) == 0) {
        return false;
    }
    // For p (0,0), q (10,10), e1 (0,10) and e2 (10,0), the products are -100 for p and 100 for q,
    // then 100 for e1 and -100 for e2, so the segments cross. A zero side means touching and gives
    // false.
    const int sideP = sign(cross(edge, minus(p, e1)));
    const int sideQ = sign(cross(edge, minus(q, e1)));
    if (sideP * sideQ >= 0) {
        return false;
    }
    const int sideE1 = sign(cross(segment, minus(e1, p)));
    const int sideE2 = sign(cross(segment, minus(e2, p)));
    return sideE1 * sideE2 < 0;
}

} // namespace

template <> bool pointOnSegment<std::int64_t>(const WorldPoint& p, const WorldPoint& a, const WorldPoint& b) {
    // Once p is collinear, the product of its offsets from both ends is at most zero only between
    // them, ends included. If a equals b, only that point matches.
    return Wide(p.y - b.y) * (p.x - a.x) == Wide(p.x - b.x) * (p.y - a.y) &&
           Wide(p.x - b.x) * (p.x - a.x) <= 0 && Wide(p.y - b.y) * (p.y - a.y) <= 0;
}

bool pointOnSegment(const Point<double>& p, const Point<double>& a, const Point<double>& b) {
    // The comparison with zero has no tolerance, so a point that rounding puts slightly off the
    // line does not match.
    const double collinear = std::fma(p.x - a.x, p.y - b.y, -((p.y - a.y) * (p.x - b.x)));
    return collinear == 0 && (p.x - a.x) * (p.x - b.x) <= 0 && (p.y - a.y) * (p.y - b.y) <= 0;
}

template <>
bool pointWithinPolygon<std::int64_t>(const WorldPoint& p, const WorldPolygon& polygon, bool boundaryResult) {
    // One flag runs across all rings. With an outer square from 0 to 10 and a hole from 4 to 6,
    // (5,5) flips at x 6 and 10 and ends outside, while (2,5) flips at 4, 6 and 10 and ends
    // inside.
    bool inside = false;
    for (const auto& ring : polygon) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const WorldPoint& a = ring[i];
            const WorldPoint& b = ring[i + 1];
            if (pointOnSegment<std::int64_t>(p, a, b)) {
                return boundaryResult;
            }
            if ((a.y > p.y) != (b.y > p.y)) {
                // |p.y - a.y| < |b.y - a.y| here, so the quotient is within the
                // edge's x extent and fits 64 bits.
                const auto crossing =
                    static_cast<std::int64_t>(a.x + (Wide(b.x - a.x) * (p.y - a.y)) / (b.y - a.y));
                if (p.x < crossing) {
                    inside = !inside;
                }
            }
        }
    }
    return inside;
}

bool pointWithinPolygon(const Point<double>& p, const Polygon<double>& polygon, bool boundaryResult) {
    bool inside = false;
    for (const auto& ring : polygon) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const Point<double>& a = ring[i];
            const Point<double>& b = ring[i + 1];
            if (pointOnSegment(p, a, b)) {
                return boundaryResult;
            }
            // The height test comes first and rules out horizontal edges, so the division is never
            // by zero.
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                inside = !inside;
            }
        }
    }
    return inside;
}

template <>
bool segmentCrossesPolygon<std::int64_t>(const WorldPoint& p, const WorldPoint& q,
                                         const WorldPolygon& polygon) {
    for (const auto& ring : polygon) {
        for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            if (segmentsCross(p, q, ring[i], ring[i + 1])) {
                return true;
            }
        }
    }
    return false;
}

// A line without points gives true.
bool lineStringWithinPolygon(const WorldLine& line, const WorldPolygon& polygon) {
    for (const auto& point : line) {
        if (!pointWithinPolygon<std::int64_t>(point, polygon, false)) {
            return false;
        }
    }
    // Inside points are not enough: with a hole from 4 to 6, the segment from (2,5) to (8,5) has
    // both ends inside but crosses the hole.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        if (segmentCrossesPolygon<std::int64_t>(line[i], line[i + 1], polygon)) {
            return false;
        }
    }
    return true;
}

bool segmentIntersectsSegment(const Point<double>& a, const Point<double>& b, const Point<double>& c,
                              const Point<double>& d) {
    const Point<double> cd = minus(d, c);
    const Point<double> ab = minus(b, a);
    if (cross(cd, ab) == 0) {
        return false;
    }
    // Both halves are needed, since one alone also holds when a segment merely crosses the other's
    // extended line.
    return strictlyOpposite(cross(cd, minus(a, c)), cross(cd, minus(b, c))) &&
           strictlyOpposite(cross(ab, minus(c, a)), cross(ab, minus(d, a)));
}

} // namespace vlr::util
