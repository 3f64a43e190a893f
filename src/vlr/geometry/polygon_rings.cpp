#include <vlr/geometry/polygon_rings.hpp>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace vlr {

double ringSignedArea(const GeometryCoordinates& ring) {
    double sum = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const GeometryCoordinate& p = ring[i];
        const GeometryCoordinate& previous = ring[j];
        sum += static_cast<double>(previous.x - p.x) * static_cast<double>(p.y + previous.y);
    }
    return sum;
}

GeometryCollection normalizePolygonRings(const GeometryCollection& rings) {
    ClipperLib::PolyTree tree;
    try {
        ClipperLib::Clipper clipper;
        clipper.StrictlySimple(true);
        ClipperLib::Path path;
        for (const auto& ring : rings) {
            path.clear();
            path.reserve(ring.size());
            for (const auto& p : ring) {
                path.emplace_back(p.x, p.y);
            }
            // A ring without area is refused here; that is not a failure.
            clipper.AddPath(path, ClipperLib::ptSubject, true);
        }
        clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("polygon repair failed: ") + e.what());
    }

    GeometryCollection result;
    const auto append = [&](const ClipperLib::Path& contour, bool hole) {
        GeometryCoordinates ring;
        ring.reserve(contour.size() + 1);
        for (const auto& p : contour) {
            ring.emplace_back(
                static_cast<std::int16_t>(std::clamp<ClipperLib::cInt>(p.X, INT16_MIN, INT16_MAX)),
                static_cast<std::int16_t>(std::clamp<ClipperLib::cInt>(p.Y, INT16_MIN, INT16_MAX)));
        }
        if (ring.empty()) {
            return;
        }
        if ((ringSignedArea(ring) < 0) != hole) {
            std::reverse(ring.begin(), ring.end());
        }
        ring.push_back(ring.front());
        result.push_back(std::move(ring));
    };
    // Outer rings in tree order, each followed by its holes; islands inside a
    // hole are outer rings of further polygons. No recursion: nesting is data.
    std::vector<const ClipperLib::PolyNode*> outers;
    for (const ClipperLib::PolyNode* child : tree.Childs) {
        outers.push_back(child);
    }
    for (std::size_t i = 0; i < outers.size(); ++i) {
        const ClipperLib::PolyNode* outer = outers[i];
        append(outer->Contour, false);
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            append(hole->Contour, true);
            for (const ClipperLib::PolyNode* island : hole->Childs) {
                outers.push_back(island);
            }
        }
    }
    return result;
}

void keepLargestHoles(GeometryCollection& polygon, std::uint32_t maxHoles) {
    if (polygon.size() <= std::size_t{maxHoles} + 1) {
        return;
    }
    std::nth_element(polygon.begin() + 1, polygon.begin() + 1 + maxHoles, polygon.end(),
                     [](const GeometryCoordinates& a, const GeometryCoordinates& b) {
                         return std::abs(ringSignedArea(a)) > std::abs(ringSignedArea(b));
                     });
    polygon.resize(std::size_t{maxHoles} + 1);
}

std::vector<GeometryCollection> groupRingsIntoPolygons(const GeometryCollection& rings) {
    if (rings.size() < 2) {
        return {rings};
    }
    std::vector<GeometryCollection> polygons;
    GeometryCollection polygon;
    int outerWinding = 0;
    for (const GeometryCoordinates& ring : rings) {
        const double area = ringSignedArea(ring);
        if (area == 0) {
            continue;
        }
        const int winding = area < 0 ? -1 : 1;
        if (outerWinding == 0) {
            outerWinding = winding;
        }
        if (winding == outerWinding && !polygon.empty()) {
            polygons.push_back(std::move(polygon));
            polygon.clear();
        }
        polygon.push_back(ring);
    }
    if (!polygon.empty()) {
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

} // namespace vlr
