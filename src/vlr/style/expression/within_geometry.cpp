/*
 * Tests tile points and lines against polygons in one shared integer coordinate system, the world
 * at the feature's zoom. Both tests project the polygons and collect their bounding box, place the
 * feature's points, shift them by a world width where that brings them to the polygons' side, and
 * compare boxes before running the costly polygon test. The box of the polygons must be complete
 * before wrap is called, since wrap measures against it. The polygons are projected anew on each
 * call.
 */
#include <vlr/style/expression/within_geometry.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace vlr::style::expression::within {

namespace {

// At this latitude the projected y is 0 and at its negative it is the full world size, which makes
// the world square.
constexpr double maxLatitude = 85.0511287798066;
constexpr std::int64_t tileExtent = 8192;
// Far beyond any world (2^45 at zoom 32) yet small enough that differences
// and their products stay exact in the predicates.
constexpr double coordinateLimit = 1152921504606846976.0; // 2^60

std::int64_t toWorld(double v) {
    // clamp would let NaN through, and converting NaN to an integer is undefined. The conversion
    // below drops the fraction, so 10.9 becomes 10.
    if (std::isnan(v)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::clamp(v, -coordinateLimit, coordinateLimit));
}

// The box is the caller's and is only ever grown, so over several polygons it ends up covering
// them all.
WorldPolygon projectPolygon(const Polygon<double>& polygon, double size, WorldBox& box) {
    WorldPolygon result;
    result.reserve(polygon.size());
    for (const auto& ring : polygon) {
        auto& out = result.emplace_back();
        out.reserve(ring.size());
        for (const auto& p : ring) {
            out.push_back(project(p, size));
            box.extend(out.back());
        }
    }
    return result;
}

WorldPoint place(const GeometryCoordinate& p, std::uint32_t x, std::uint32_t y) {
    // Widened before multiplying, because at high zooms the product exceeds 32 bits. Tile x 3 with
    // p.x 100 gives 3 * 8192 + 100 = 24676.
    return {std::int64_t(x) * tileExtent + p.x, std::int64_t(y) * tileExtent + p.y};
}

bool finite(const Point<double>& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

template <class Points> bool allFinite(const Points& points) {
    return std::all_of(points.begin(), points.end(), [](const auto& p) { return finite(p); });
}

template <class Nested> bool allFiniteNested(const Nested& nested) {
    return std::all_of(nested.begin(), nested.end(), [](const auto& inner) { return allFinite(inner); });
}

} // namespace

// A fresh box has its minimum above its maximum, so the first point sets all four sides.
void WorldBox::extend(const WorldPoint& p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

bool WorldBox::strictlyInside(const WorldBox& outer) const {
    // Sharing a side is not enough: a box reaching exactly outer.maxX fails.
    return minX > outer.minX && maxX < outer.maxX && minY > outer.minY && maxY < outer.maxY;
}

double worldSize(std::uint8_t zoom) {
    // Scales by a power of two, which is exact in a double: zoom 0 gives 8192 and zoom 1 gives
    // 16384.
    return std::ldexp(double(tileExtent), zoom);
}

WorldPoint project(const Point<double>& lonLat, double size) {
    const double lat = std::clamp(lonLat.y, -maxLatitude, maxLatitude);
    // Longitude is not clamped, so a polygon may reach past the world's edge: at size 8192, 90
    // degrees gives 6144, and 190 degrees gives 8419 after truncation.
    const double x = (lonLat.x + 180) * size / 360;
    // y grows southwards; the equator lies at half the size.
    const double y = size *
                     (180 - std::log(std::tan(lat * std::numbers::pi / 360 + std::numbers::pi / 4)) * 180 /
                                std::numbers::pi) /
                     360;
    return {toWorld(x), toWorld(y)};
}

std::vector<WorldPolygon> projectPolygons(const Geometry& geometry, std::uint8_t zoom, WorldBox& box) {
    const double size = worldSize(zoom);
    std::vector<WorldPolygon> result;
    if (const auto* polygon = geometry.getIf<Polygon<double>>()) {
        result.push_back(projectPolygon(*polygon, size, box));
    } else if (const auto* multi = geometry.getIf<MultiPolygon<double>>()) {
        result.reserve(multi->size());
        for (const auto& member : *multi) {
            result.push_back(projectPolygon(member, size, box));
        }
    }
    return result;
}

void wrap(WorldPoint& p, const WorldBox& box, std::int64_t size) {
    // A point already in the box has to stay. With size 8192 and a box from 0 to 8000, x = 6000 is
    // more than half a world from minX and would otherwise be moved out to -2192.
    if (box.minX <= p.x && p.x <= box.maxX) {
        return;
    }
    const std::int64_t half = size / 2;
    std::int64_t shift = 0;
    // For a box from 8000 to 8400 at size 8192, x = 100 lies 7900 left of minX, more than 4096, so
    // it moves to 8292 and falls inside.
    if (p.x - box.minX > half) {
        shift = -size;
    } else if (box.minX - p.x > half) {
        shift = size;
    }
    // The right side is consulted only if the left one gave no shift, so a point moves by one
    // world width at most.
    if (shift == 0) {
        if (p.x - box.maxX > half) {
            shift = -size;
        } else if (box.maxX - p.x > half) {
            shift = size;
        }
    }
    p.x += shift;
}

bool hasFiniteCoordinates(const Geometry& geometry) {
    return std::visit(
        [](const auto& g) -> bool {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, EmptyGeometry>) {
                return true;
            } else if constexpr (std::is_same_v<T, Point<double>>) {
                return finite(g);
            } else if constexpr (std::is_same_v<T, LineString<double>> ||
                                 std::is_same_v<T, MultiPoint<double>>) {
                return allFinite(g);
            } else if constexpr (std::is_same_v<T, Polygon<double>> ||
                                 std::is_same_v<T, MultiLineString<double>>) {
                return allFiniteNested(g);
            } else if constexpr (std::is_same_v<T, MultiPolygon<double>>) {
                return std::all_of(g.begin(), g.end(), [](const auto& p) { return allFiniteNested(p); });
            } else {
                // The remaining alternative is a collection, whose members are full geometries and
                // are checked recursively. A new geometry type needs its own branch above, or it
                // would be treated as a collection.
                return std::all_of(g.begin(), g.end(),
                                   [](const Geometry& m) { return hasFiniteCoordinates(m); });
            }
        },
        static_cast<const GeometryBase&>(geometry));
}

bool pointsWithin(const GeometryCollection& geometries, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                  const Geometry& polygons) {
    if (geometries.empty()) {
        return false;
    }
    WorldBox polygonBox;
    const auto worldPolygons = projectPolygons(polygons, z, polygonBox);
    // Nothing lies strictly inside an empty box; leaving now also keeps the
    // wrap arithmetic away from the box's sentinel values.
    if (polygonBox.empty()) {
        return false;
    }
    const auto size = static_cast<std::int64_t>(worldSize(z));

    std::vector<WorldPoint> points;
    points.reserve(geometries.front().size());
    WorldBox pointsBox;
    for (const auto& p : geometries.front()) {
        auto& world = points.emplace_back(place(p, x, y));
        // Wrapped before the box grows, so pointsBox describes the positions that are tested
        // below.
        wrap(world, polygonBox, size);
        pointsBox.extend(world);
    }
    // A cheap rejection: a point on or beyond the edge of the polygons' box cannot be inside any
    // of them.
    if (!pointsBox.strictlyInside(polygonBox)) {
        return false;
    }
    // Different points may lie in different polygons, but each needs at least one.
    return std::all_of(points.begin(), points.end(), [&](const WorldPoint& p) {
        return std::any_of(worldPolygons.begin(), worldPolygons.end(), [&](const WorldPolygon& polygon) {
            return util::pointWithinPolygon<std::int64_t>(p, polygon, false);
        });
    });
}

bool linesWithin(const GeometryCollection& geometries, std::uint8_t z, std::uint32_t x, std::uint32_t y,
                 const Geometry& polygons) {
    WorldBox polygonBox;
    const auto worldPolygons = projectPolygons(polygons, z, polygonBox);
    // Nothing lies strictly inside an empty box; leaving now also keeps the
    // wrap arithmetic away from the box's sentinel values.
    if (polygonBox.empty()) {
        return false;
    }
    const auto size = static_cast<std::int64_t>(worldSize(z));

    std::vector<WorldLine> lines;
    lines.reserve(geometries.size());
    WorldBox linesBox;
    for (const auto& line : geometries) {
        auto& world = lines.emplace_back();
        world.reserve(line.size());
        for (const auto& p : line) {
            // Placed without wrapping at first, because the width of the unwrapped lines decides
            // whether wrapping is allowed.
            world.push_back(place(p, x, y));
            linesBox.extend(world.back());
        }
    }
    // Lines spanning more than half the world are taken as they are: wrapping
    // their points one by one would tear them apart.
    if (!linesBox.empty() && linesBox.maxX - linesBox.minX <= size / 2) {
        // Started afresh, as the old extent belongs to the unwrapped positions and would make the
        // box too wide.
        linesBox = WorldBox{};
        for (auto& line : lines) {
            for (auto& p : line) {
                wrap(p, polygonBox, size);
                linesBox.extend(p);
            }
        }
    }
    if (!linesBox.strictlyInside(polygonBox)) {
        return false;
    }
    // Each line must fit in a single polygon as a whole; a line running from one polygon into its
    // neighbour does not pass.
    return std::all_of(lines.begin(), lines.end(), [&](const WorldLine& line) {
        return std::any_of(worldPolygons.begin(), worldPolygons.end(), [&](const WorldPolygon& polygon) {
            return util::lineStringWithinPolygon(line, polygon);
        });
    });
}

} // namespace vlr::style::expression::within
