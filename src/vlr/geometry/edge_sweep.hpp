#pragma once

#include <vlr/util/geometry.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vlr::sweep {

// A point of the sweep plane: x sheared by y, so that no two points share a
// sweep position and no edge stands upright. The map is linear with a positive
// determinant, so crossings, touches and windings stay as they were.
struct Point {
    std::int64_t x;
    std::int64_t y;

    friend bool operator==(const Point&, const Point&) = default;
};

inline Point pointOf(const GeometryCoordinate& p) {
    return {std::int64_t{p.x} * 65536 + p.y, p.y};
}

// Positive when b lies to the left of the way from o to a.
inline std::int64_t orient(const Point& o, const Point& a, const Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Only for p on the line through a and b.
inline bool within(const Point& a, const Point& b, const Point& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// One edge of a ring, by its ends in sweep order.
struct Edge {
    Point left;
    Point right;
    std::uint32_t ring;
    std::uint32_t index; // from corner index to index + 1
    bool rightward;      // the ring runs along it from left to right
};

inline Edge edgeOf(const GeometryCoordinate& from, const GeometryCoordinate& to, std::uint32_t ring,
                   std::uint32_t index) {
    const Point a = pointOf(from);
    const Point b = pointOf(to);
    const bool rightward = a.x < b.x;
    return {rightward ? a : b, rightward ? b : a, ring, index, rightward};
}

// Whether two edges have any point in common.
inline bool meet(const Edge& e, const Edge& f) {
    const std::int64_t a = orient(e.left, e.right, f.left);
    const std::int64_t b = orient(e.left, e.right, f.right);
    const std::int64_t c = orient(f.left, f.right, e.left);
    const std::int64_t d = orient(f.left, f.right, e.right);
    if (((a > 0 && b < 0) || (a < 0 && b > 0)) && ((c > 0 && d < 0) || (c < 0 && d > 0))) {
        return true;
    }
    return (a == 0 && within(e.left, e.right, f.left)) || (b == 0 && within(e.left, e.right, f.right)) ||
           (c == 0 && within(f.left, f.right, e.left)) || (d == 0 && within(f.left, f.right, e.right));
}

// The order of the edges the sweep line crosses, from low y to high, at the
// sweep position; edges through one point there in the order they leave it.
// A consistent order while no two edges on the line cross left of it.
class Below {
public:
    Below(const std::vector<Edge>& edges, const std::int64_t& position)
        : edges_(&edges)
        , position_(&position) {}

    bool operator()(std::uint32_t a, std::uint32_t b) const {
        if (a == b) {
            return false;
        }
        using Wide = __int128;
        const Edge& s = (*edges_)[a];
        const Edge& t = (*edges_)[b];
        const std::int64_t sSpan = s.right.x - s.left.x;
        const std::int64_t tSpan = t.right.x - t.left.x;
        // Each y at the position times its edge's span, compared across.
        const Wide sY = Wide{s.left.y} * sSpan + Wide{s.right.y - s.left.y} * (*position_ - s.left.x);
        const Wide tY = Wide{t.left.y} * tSpan + Wide{t.right.y - t.left.y} * (*position_ - t.left.x);
        if (sY * tSpan != tY * sSpan) {
            return sY * tSpan < tY * sSpan;
        }
        const Wide sRise = Wide{s.right.y - s.left.y} * tSpan;
        const Wide tRise = Wide{t.right.y - t.left.y} * sSpan;
        if (sRise != tRise) {
            return sRise < tRise;
        }
        return a < b;
    }

private:
    const std::vector<Edge>* edges_;
    const std::int64_t* position_;
};

} // namespace vlr::sweep
