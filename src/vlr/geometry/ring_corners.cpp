#include <vlr/geometry/ring_corners.hpp>

namespace vlr {

namespace {

bool collinear(const GeometryCoordinate& a, const GeometryCoordinate& b, const GeometryCoordinate& c) {
    return std::int64_t{b.x - a.x} * (c.y - a.y) == std::int64_t{b.y - a.y} * (c.x - a.x);
}

} // namespace

GeometryCoordinates ringCorners(const GeometryCoordinates& ring) {
    GeometryCoordinates out;
    out.reserve(ring.size());
    for (const GeometryCoordinate& p : ring) {
        // Dropping a middle point may bring back the point before it.
        while (out.size() >= 2 && collinear(out[out.size() - 2], out.back(), p)) {
            out.pop_back();
        }
        if (out.empty() || out.back() != p) {
            out.push_back(p);
        }
    }
    // The same across the end, where the last points meet the first ones.
    std::size_t first = 0;
    while (out.size() - first >= 3) {
        const std::size_t last = out.size() - 1;
        if (out[last] == out[first] || collinear(out[last - 1], out[last], out[first])) {
            out.pop_back();
        } else if (collinear(out[last], out[first], out[first + 1])) {
            ++first;
        } else {
            break;
        }
    }
    if (out.size() - first == 2 && out[first] == out.back()) {
        out.pop_back();
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
    return out;
}

} // namespace vlr
