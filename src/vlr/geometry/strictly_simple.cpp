#include <vlr/geometry/strictly_simple.hpp>

#include <vlr/geometry/edge_sweep.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/ring_corners.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>

namespace vlr {

namespace {

std::uint32_t keyOf(const GeometryCoordinate& p) {
    return (std::uint32_t{static_cast<std::uint16_t>(p.x)} << 16) | static_cast<std::uint16_t>(p.y);
}

struct Box {
    int minX = std::numeric_limits<int>::max();
    int minY = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
    int maxY = std::numeric_limits<int>::min();

    explicit Box(const GeometryCoordinates& ring) {
        for (const GeometryCoordinate& p : ring) {
            minX = std::min<int>(minX, p.x);
            minY = std::min<int>(minY, p.y);
            maxX = std::max<int>(maxX, p.x);
            maxY = std::max<int>(maxY, p.y);
        }
    }

    bool meets(const Box& other) const {
        return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
    }
};

enum class Side { Inside, Outside, Boundary };

// Where the point (x / 2, y / 2) lies against the ring, in doubled coordinates
// so that edge midpoints can be asked about too.
Side sideOf(std::int64_t x, std::int64_t y, const GeometryCoordinates& ring) {
    bool inside = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const std::int64_t ax = 2 * std::int64_t{ring[j].x};
        const std::int64_t ay = 2 * std::int64_t{ring[j].y};
        const std::int64_t bx = 2 * std::int64_t{ring[i].x};
        const std::int64_t by = 2 * std::int64_t{ring[i].y};
        const std::int64_t cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
        if (cross == 0 && std::min(ax, bx) <= x && x <= std::max(ax, bx) && std::min(ay, by) <= y &&
            y <= std::max(ay, by)) {
            return Side::Boundary;
        }
        // Upward edges count with the point on their left, downward ones on their right.
        if ((ay <= y && y < by && cross > 0) || (by <= y && y < ay && cross < 0)) {
            inside = !inside;
        }
    }
    return inside ? Side::Inside : Side::Outside;
}

// Loops do not cross, so a loop lies inside another when any of its points
// that is not on the other's boundary does; a loop with every corner on it is
// asked about by its edges' midpoints.
bool liesInside(const GeometryCoordinates& loop, const GeometryCoordinates& around) {
    for (const GeometryCoordinate& p : loop) {
        const Side side = sideOf(2 * std::int64_t{p.x}, 2 * std::int64_t{p.y}, around);
        if (side != Side::Boundary) {
            return side == Side::Inside;
        }
    }
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Side side =
            sideOf(std::int64_t{loop[i].x} + loop[j].x, std::int64_t{loop[i].y} + loop[j].y, around);
        if (side != Side::Boundary) {
            return side == Side::Inside;
        }
    }
    return false;
}

// How many of the loop's corners and edge midpoints lie inside the other.
std::size_t pointsInside(const GeometryCoordinates& loop, const GeometryCoordinates& around) {
    std::size_t count = 0;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        count += sideOf(2 * std::int64_t{loop[i].x}, 2 * std::int64_t{loop[i].y}, around) == Side::Inside;
        count += sideOf(std::int64_t{loop[i].x} + loop[j].x, std::int64_t{loop[i].y} + loop[j].y, around) ==
                 Side::Inside;
    }
    return count;
}

} // namespace

GeometryCoordinates addTouchingCorners(const GeometryCoordinates& input) {
    // No edge of no length, which would have no place on the sweep line.
    const GeometryCoordinates ring = ringCorners(input);
    const auto n = static_cast<std::uint32_t>(ring.size());
    if (n < 3) {
        return ring;
    }
    std::vector<sweep::Edge> edges;
    edges.reserve(n);
    std::vector<std::pair<std::int64_t, std::uint32_t>> corners;
    corners.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        edges.push_back(sweep::edgeOf(ring[i], ring[(i + 1) % n], 0, i));
        corners.emplace_back(sweep::pointOf(ring[i]).x, i);
    }
    std::sort(corners.begin(), corners.end());

    // Edges through a corner's point are neighbours on the sweep line there,
    // beside the corner's own edges.
    std::int64_t position = 0;
    std::set<std::uint32_t, sweep::Below> line(sweep::Below(edges, position));
    std::vector<std::set<std::uint32_t, sweep::Below>::iterator> onLine(n, line.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> touches; // edge, corner
    const auto collect = [&](std::set<std::uint32_t, sweep::Below>::iterator from, std::uint32_t corner) {
        const sweep::Point p = sweep::pointOf(ring[corner]);
        const auto touched = [&](std::uint32_t edge) {
            const sweep::Edge& e = edges[edge];
            if (sweep::orient(e.left, e.right, p) != 0) {
                return false;
            }
            if (e.left != p && e.right != p) {
                touches.emplace_back(edge, corner);
            }
            return true;
        };
        for (auto at = from; at != line.begin() && touched(*std::prev(at)); --at) {
        }
        for (auto at = std::next(from); at != line.end() && touched(*at); ++at) {
        }
    };
    for (const auto& [x, corner] : corners) {
        position = x;
        bool collected = false;
        std::uint32_t starting[2];
        std::size_t starts = 0;
        for (const std::uint32_t edge : {(corner + n - 1) % n, corner}) {
            if (edges[edge].right.x != x) {
                starting[starts++] = edge;
                continue;
            }
            if (!collected) {
                collect(onLine[edge], corner);
                collected = true;
            }
            line.erase(onLine[edge]);
        }
        for (std::size_t i = 0; i < starts; ++i) {
            onLine[starting[i]] = line.insert(starting[i]).first;
        }
        if (!collected && starts > 0) {
            collect(onLine[starting[0]], corner);
        }
    }
    if (touches.empty()) {
        return ring;
    }

    // Each edge's new corners in the order the ring runs along it.
    std::sort(touches.begin(), touches.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        const std::int64_t ax = sweep::pointOf(ring[a.second]).x;
        const std::int64_t bx = sweep::pointOf(ring[b.second]).x;
        return edges[a.first].rightward ? ax < bx : ax > bx;
    });
    GeometryCoordinates out;
    out.reserve(ring.size() + touches.size());
    auto touch = touches.begin();
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(ring[i]);
        for (; touch != touches.end() && touch->first == i; ++touch) {
            if (out.back() != ring[touch->second]) {
                out.push_back(ring[touch->second]);
            }
        }
    }
    return out;
}

std::vector<GeometryCoordinates> splitAtRepeatedPoints(const GeometryCoordinates& ring) {
    std::size_t end = ring.size();
    if (end > 1 && ring.front() == ring.back()) {
        --end;
    }
    std::vector<GeometryCoordinates> loops;
    GeometryCoordinates path;
    path.reserve(end);
    // Where each point of the path lies on it; the path never holds a point twice.
    std::unordered_map<std::uint32_t, std::size_t> onPath;
    onPath.reserve(end);
    for (std::size_t i = 0; i < end; ++i) {
        const GeometryCoordinate& p = ring[i];
        const auto [found, added] = onPath.try_emplace(keyOf(p), path.size());
        if (added) {
            path.push_back(p);
            continue;
        }
        // Back at p: the way since its first visit is a loop of its own.
        const auto start = path.begin() + static_cast<std::ptrdiff_t>(found->second);
        for (auto q = start + 1; q != path.end(); ++q) {
            onPath.erase(keyOf(*q));
        }
        loops.emplace_back(start, path.end());
        path.erase(start + 1, path.end());
    }
    loops.push_back(std::move(path));
    return loops;
}

GeometryCollection strictlySimplePolygons(const GeometryCollection& polygon) {
    struct Loop {
        GeometryCoordinates ring;
        std::int64_t area;
    };
    std::vector<Loop> outers;
    std::vector<Loop> holes;
    for (std::size_t r = 0; r < polygon.size(); ++r) {
        // Wound with the inside on the left, which every loop keeps.
        GeometryCoordinates ring = addTouchingCorners(polygon[r]);
        const std::int64_t ringArea = ringTwiceArea(ring);
        if (r == 0 ? ringArea < 0 : ringArea > 0) {
            std::reverse(ring.begin(), ring.end());
        }
        // Loops cut at each return to a point do not cross there: the ring
        // does not cross itself, and a loop that left on one side of another
        // and came back on the other would have to.
        for (GeometryCoordinates& loop : splitAtRepeatedPoints(ring)) {
            GeometryCoordinates corners = ringCorners(loop);
            const std::int64_t area = corners.size() >= 3 ? ringTwiceArea(corners) : 0;
            if (area > 0) {
                outers.push_back({std::move(corners), area});
            } else if (area < 0) {
                holes.push_back({std::move(corners), area});
            }
        }
    }

    std::vector<std::vector<std::size_t>> holesOf(outers.size());
    if (outers.size() == 1) {
        for (std::size_t h = 0; h < holes.size(); ++h) {
            holesOf[0].push_back(h);
        }
    } else if (!outers.empty()) {
        std::vector<Box> boxes;
        boxes.reserve(outers.size());
        for (const Loop& outer : outers) {
            boxes.emplace_back(outer.ring);
        }
        for (std::size_t h = 0; h < holes.size(); ++h) {
            const Box box(holes[h].ring);
            std::size_t outer = outers.size();
            for (std::size_t o = 0; o < outers.size(); ++o) {
                if ((outer == outers.size() || outers[o].area < outers[outer].area) && boxes[o].meets(box) &&
                    liesInside(holes[h].ring, outers[o].ring)) {
                    outer = o;
                }
            }
            // Where the clipper rounded crossings, a hole may reach out of the
            // loop around it: it goes to the one that holds most of it, or to
            // the first, so that the area it takes out stays out.
            if (outer == outers.size()) {
                std::size_t most = 0;
                for (std::size_t o = 0; o < outers.size(); ++o) {
                    const std::size_t inside =
                        boxes[o].meets(box) ? pointsInside(holes[h].ring, outers[o].ring) : 0;
                    if (inside > most ||
                        (inside == most && inside > 0 && outers[o].area < outers[outer].area)) {
                        most = inside;
                        outer = o;
                    }
                }
            }
            holesOf[outer == outers.size() ? 0 : outer].push_back(h);
        }
    }

    GeometryCollection result;
    const auto append = [&](GeometryCoordinates& ring) {
        ring.push_back(ring.front());
        result.push_back(std::move(ring));
    };
    for (std::size_t o = 0; o < outers.size(); ++o) {
        append(outers[o].ring);
        for (const std::size_t h : holesOf[o]) {
            append(holes[h].ring);
        }
    }
    return result;
}

} // namespace vlr
