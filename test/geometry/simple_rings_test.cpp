#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/ring_corners.hpp>
#include <vlr/geometry/simple_rings.hpp>

#include <gtest/gtest.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

using namespace vlr;

namespace {

GeometryCoordinates ring(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

GeometryCoordinates reversed(GeometryCoordinates r) {
    std::reverse(r.begin(), r.end());
    return r;
}

// The clipper's own even-odd union, the reference that rings needing no
// repair must match. The clipper rounds where edges pass a corner, which on a
// grid as coarse as these rings' drops or moves corners (a thin triangle
// vanishes): it works on the rings scaled up, and any corner it gives back
// must lie on the grid again. Not in its strictly simple mode, which moves
// corners even so.
GeometryCollection clipperRepair(const GeometryCollection& rings) {
    constexpr ClipperLib::cInt scale = 256;
    ClipperLib::Clipper clipper;
    for (const auto& r : rings) {
        ClipperLib::Path path;
        for (const auto& p : r) {
            path.emplace_back(p.x * scale, p.y * scale);
        }
        clipper.AddPath(path, ClipperLib::ptSubject, true);
    }
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    GeometryCollection result;
    const auto append = [&](const ClipperLib::Path& contour, bool hole) {
        GeometryCoordinates r;
        for (const auto& p : contour) {
            EXPECT_TRUE(p.X % scale == 0 && p.Y % scale == 0) << "a corner off the grid";
            r.emplace_back(static_cast<std::int16_t>(p.X / scale), static_cast<std::int16_t>(p.Y / scale));
        }
        if ((ringSignedArea(r) < 0) != hole) {
            std::reverse(r.begin(), r.end());
        }
        r.push_back(r.front());
        result.push_back(std::move(r));
    };
    std::vector<const ClipperLib::PolyNode*> outers(tree.Childs.begin(), tree.Childs.end());
    for (std::size_t i = 0; i < outers.size(); ++i) {
        append(outers[i]->Contour, false);
        for (const auto* hole : outers[i]->Childs) {
            append(hole->Contour, true);
            outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
        }
    }
    return result;
}

// The polygons as a sorted list of sorted rings, each ring open and starting
// at its least point: equal for any order of polygons, of holes, and of start.
using Canonical = std::vector<std::vector<std::vector<std::pair<int, int>>>>;

Canonical canonical(const GeometryCollection& rings) {
    Canonical polygons;
    for (const auto& r : rings) {
        EXPECT_GE(r.size(), 4u);
        EXPECT_EQ(r.front(), r.back());
        std::vector<std::pair<int, int>> points;
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            points.emplace_back(r[i].x, r[i].y);
        }
        std::rotate(points.begin(), std::min_element(points.begin(), points.end()), points.end());
        if (ringSignedArea(r) > 0) {
            polygons.emplace_back();
        }
        EXPECT_FALSE(polygons.empty()) << "a hole before any outer ring";
        if (!polygons.empty()) {
            polygons.back().push_back(std::move(points));
        }
    }
    for (auto& polygon : polygons) {
        std::sort(polygon.begin() + 1, polygon.end());
    }
    std::sort(polygons.begin(), polygons.end());
    return polygons;
}

std::int64_t orient(GeometryCoordinate o, GeometryCoordinate a, GeometryCoordinate b) {
    return std::int64_t{a.x - o.x} * (b.y - o.y) - std::int64_t{a.y - o.y} * (b.x - o.x);
}

bool onSegment(GeometryCoordinate a, GeometryCoordinate b, GeometryCoordinate p) {
    return orient(a, b, p) == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

bool segmentsMeet(GeometryCoordinate a, GeometryCoordinate b, GeometryCoordinate c, GeometryCoordinate d) {
    const auto o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
        return true;
    }
    return onSegment(a, b, c) || onSegment(a, b, d) || onSegment(c, d, a) || onSegment(c, d, b);
}

// Every pair of edges tried: whether the rings, cleaned, neither cross nor
// touch.
bool needNoRepair(const GeometryCollection& rings) {
    std::vector<GeometryCoordinates> corners;
    for (const auto& r : rings) {
        auto c = ringCorners(r);
        if (c.size() >= 3) {
            corners.push_back(std::move(c));
        }
    }
    for (std::size_t r = 0; r < corners.size(); ++r) {
        const std::size_t n = corners[r].size();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t s = r; s < corners.size(); ++s) {
                const std::size_t m = corners[s].size();
                for (std::size_t j = s == r ? i + 1 : 0; j < m; ++j) {
                    const bool neighbours = s == r && (j == i + 1 || (i == 0 && j == n - 1));
                    if (neighbours) {
                        continue;
                    }
                    if (segmentsMeet(corners[r][i], corners[r][(i + 1) % n], corners[s][j],
                                     corners[s][(j + 1) % m])) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// Small rings on a small grid, so that they touch, cross, overlap and repeat
// points often.
class RandomRings {
public:
    // Corners on the grid of the given spacing.
    RandomRings(unsigned seed, int spacing)
        : random_(seed)
        , spacing_(spacing) {}

    GeometryCollection operator()(int round) {
        GeometryCollection rings = round % 3 == 0 ? nested() : any(round % 3 == 1 ? 12 : 40);
        for (auto& r : rings) {
            for (auto& p : r) {
                p = GeometryCoordinate(static_cast<std::int16_t>(p.x * spacing_),
                                       static_cast<std::int16_t>(p.y * spacing_));
            }
        }
        return rings;
    }

private:
    // Rings around one centre in bands of radius that may overlap, each wound
    // either way: nested rings, often touching or crossing their neighbours.
    GeometryCollection nested() {
        GeometryCollection rings(1 + random_() % 3);
        double radius = 4;
        for (auto& r : rings) {
            const double inner = radius;
            radius += 3 + 6 * unit_(random_);
            std::vector<double> angles(3 + random_() % 8);
            for (auto& angle : angles) {
                angle = 2 * std::numbers::pi * unit_(random_);
            }
            std::sort(angles.begin(), angles.end());
            for (const double angle : angles) {
                const double at = inner - 1 + (radius - inner + 1) * unit_(random_);
                r.emplace_back(static_cast<std::int16_t>(std::lround(30 + at * std::cos(angle))),
                               static_cast<std::int16_t>(std::lround(30 + at * std::sin(angle))));
            }
            if (random_() % 2) {
                r = reversed(r);
            }
        }
        std::shuffle(rings.begin(), rings.end(), random_);
        return rings;
    }

    // Any points on a grid.
    GeometryCollection any(int grid) {
        std::uniform_int_distribution<int> coordinate(0, grid);
        GeometryCollection rings(1 + random_() % 3);
        for (auto& r : rings) {
            const std::size_t points = 3 + random_() % 6;
            for (std::size_t i = 0; i < points; ++i) {
                r.emplace_back(static_cast<std::int16_t>(coordinate(random_)),
                               static_cast<std::int16_t>(coordinate(random_)));
            }
        }
        return rings;
    }

    std::mt19937 random_;
    int spacing_;
    std::uniform_real_distribution<double> unit_{0, 1};
};

} // namespace

TEST(SimpleRings, NestsRingsThatNeedNoRepair) {
    const auto square = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    const auto inner = ring({{25, 25}, {75, 25}, {75, 75}, {25, 75}});
    const auto island = ring({{40, 40}, {60, 40}, {60, 60}, {40, 60}});
    const auto apart = ring({{200, 0}, {300, 0}, {300, 100}, {200, 100}});
    // The second hole's first corner has the first hole right below it.
    const auto low = ring({{10, 10}, {90, 10}, {90, 40}, {10, 40}});
    const auto high = ring({{20, 60}, {80, 60}, {80, 90}, {20, 90}});
    const auto closed = [](GeometryCoordinates r) {
        r.push_back(r.front());
        return r;
    };
    const struct {
        const char* name;
        GeometryCollection rings;
        std::optional<GeometryCollection> result;
    } rows[] = {
        {"one ring, wound back", {reversed(square)}, GeometryCollection{closed(square)}},
        {"a hole wound as its outer ring",
         {square, inner},
         GeometryCollection{closed(square), closed(reversed(inner))}},
        {"the hole given first",
         {reversed(inner), square},
         GeometryCollection{closed(square), closed(reversed(inner))}},
        {"an island in a hole",
         {square, inner, island},
         GeometryCollection{closed(square), closed(reversed(inner)), closed(island)}},
        {"two holes, one above the other",
         {square, low, high},
         GeometryCollection{closed(square), closed(reversed(low)), closed(reversed(high))}},
        {"two polygons",
         {apart, square, inner},
         GeometryCollection{closed(apart), closed(square), closed(reversed(inner))}},
        {"repeated and collinear points",
         {ring({{0, 0}, {50, 0}, {100, 0}, {100, 100}, {100, 100}, {0, 100}, {0, 0}})},
         GeometryCollection{closed(ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}}))}},
        {"rings without area", {ring({{0, 0}, {10, 10}, {20, 20}}), ring({{5, 5}})}, GeometryCollection{}},
        {"nothing", {}, GeometryCollection{}},
        {"two rings crossing", {square, ring({{50, 50}, {150, 50}, {150, 150}, {50, 150}})}, std::nullopt},
        {"a bowtie", {ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}})}, std::nullopt},
        {"rings sharing a corner",
         {square, ring({{100, 100}, {200, 100}, {200, 200}, {100, 200}})},
         std::nullopt},
        {"a corner on an edge", {square, ring({{100, 50}, {200, 0}, {200, 100}})}, std::nullopt},
        {"a hole touching its outer ring", {square, ring({{0, 50}, {50, 25}, {50, 75}})}, std::nullopt},
        {"edges along each other",
         {square, ring({{100, 20}, {200, 20}, {200, 80}, {100, 80}})},
         std::nullopt},
        {"a ring passing a point twice",
         {ring({{0, 0}, {50, 50}, {100, 0}, {100, 100}, {50, 50}, {0, 100}})},
         std::nullopt},
        {"the same ring twice", {square, square}, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(normalizeSimpleRings(row.rings), row.result) << row.name;
    }
}

// Whenever the sweep finds that rings need no repair, the result is what the
// clipper gives, and it finds so exactly when a test of every pair of edges
// does.
TEST(SimpleRings, AgreeWithTheClipperOnRandomRings) {
    RandomRings next(7, 1);
    std::size_t simple = 0;
    std::size_t nested = 0;
    for (int round = 0; round < 30000; ++round) {
        const GeometryCollection rings = next(round);
        const auto result = normalizeSimpleRings(rings);
        ASSERT_EQ(result.has_value(), needNoRepair(rings)) << round;
        if (result) {
            ASSERT_EQ(canonical(*result), canonical(clipperRepair(rings))) << round;
            ++simple;
            nested += std::count_if(result->begin(), result->end(),
                                    [](const GeometryCoordinates& r) { return ringSignedArea(r) < 0; }) > 0;
        }
    }
    // Both kinds occur often enough to mean something.
    EXPECT_GT(simple, 3000u);
    EXPECT_GT(nested, 500u);
}

namespace {

ClipperLib::Paths pathsOf(const GeometryCollection& rings) {
    ClipperLib::Paths paths;
    for (const auto& r : rings) {
        ClipperLib::Path path;
        for (const auto& p : r) {
            path.emplace_back(p.x, p.y);
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

double distanceTo(const GeometryCoordinates& r, GeometryCoordinate p) {
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        const double ax = r[j].x, ay = r[j].y, dx = r[i].x - ax, dy = r[i].y - ay;
        const double t =
            std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / std::max(dx * dx + dy * dy, 1.0), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(p.x - ax - t * dx, p.y - ay - t * dy));
    }
    return nearest;
}

enum class Cover { Inside, Outside, Boundary };

// Where a point lies against rings under the even-odd rule, the point given
// in coordinates scaled by `scale`.
Cover coverOf(const GeometryCollection& rings, std::int64_t x, std::int64_t y, std::int64_t scale) {
    bool inside = false;
    for (const auto& r : rings) {
        for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const std::int64_t ax = r[j].x * scale, ay = r[j].y * scale, bx = r[i].x * scale,
                               by = r[i].y * scale;
            const std::int64_t cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
            if (cross == 0 && std::min(ax, bx) <= x && x <= std::max(ax, bx) && std::min(ay, by) <= y &&
                y <= std::max(ay, by)) {
                return Cover::Boundary;
            }
            if ((ay <= y && y < by && cross > 0) || (by <= y && y < ay && cross < 0)) {
                inside = !inside;
            }
        }
    }
    return inside ? Cover::Inside : Cover::Outside;
}

// Whether the two cover the same under the even-odd rule, tried at points
// off the grid across the range 0 to 41 times the spacing, every other
// spacing (those on either's boundary aside).
bool coverTheSame(const GeometryCollection& a, const GeometryCollection& b, std::int64_t spacing) {
    constexpr std::int64_t scale = 21;
    for (std::int64_t x = -1; x <= 41; x += 2) {
        for (std::int64_t y = -1; y <= 41; y += 2) {
            const Cover first = coverOf(a, x * spacing * scale + 7, y * spacing * scale + 3, scale);
            const Cover second = coverOf(b, x * spacing * scale + 7, y * spacing * scale + 3, scale);
            if (first != second && first != Cover::Boundary && second != Cover::Boundary) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

// Repair as a whole, on rings that need it or not: it covers what the
// clipper's union covers, and gives polygons that are outer rings followed by
// their holes, every ring closed, wound as it should be, with no point twice.
// On a grid of spacing 64, so that the clipper's rounding of crossings does
// not stand out.
TEST(PolygonRepair, CoversWhatTheClipperCoversWithStrictlySimpleRings) {
    constexpr int spacing = 64;
    RandomRings next(11, spacing);
    std::size_t repaired = 0;
    for (int round = 0; round < 4000; ++round) {
        const GeometryCollection rings = next(round);
        const GeometryCollection result = normalizePolygonRings(rings);
        if (!normalizeSimpleRings(rings)) {
            // The sweep's rings are exact, the clipper's rounded: those needing
            // repair are the clipper's own.
            ClipperLib::Clipper clipper;
            clipper.AddPaths(pathsOf(rings), ClipperLib::ptSubject, true);
            ClipperLib::PolyTree united;
            clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            GeometryCollection contours;
            for (auto* node = united.GetFirst(); node; node = node->GetNext()) {
                contours.emplace_back();
                for (const auto& p : node->Contour) {
                    contours.back().emplace_back(static_cast<std::int16_t>(p.X),
                                                 static_cast<std::int16_t>(p.Y));
                }
            }
            ASSERT_TRUE(coverTheSame(result, contours, spacing)) << round;
            ++repaired;
        }
        const GeometryCoordinates* outer = nullptr;
        for (const auto& r : result) {
            ASSERT_GE(r.size(), 4u) << round;
            ASSERT_EQ(r.front(), r.back()) << round;
            GeometryCoordinates open(r.begin(), r.end() - 1);
            ASSERT_EQ(ringCorners(open), open) << round;
            std::sort(open.begin(), open.end(),
                      [](auto a, auto b) { return std::pair(a.x, a.y) < std::pair(b.x, b.y); });
            ASSERT_EQ(std::adjacent_find(open.begin(), open.end()), open.end()) << round << ": a point twice";
            if (ringSignedArea(r) > 0) {
                outer = &r;
                continue;
            }
            ASSERT_NE(outer, nullptr) << round << ": a hole first";
            // A hole lies inside its outer ring, but for slivers thinner than
            // two units that the clipper's rounding of crossings leaves.
            double perimeter = 0;
            for (std::size_t i = 1; i < r.size(); ++i) {
                perimeter += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
            }
            if (std::abs(ringSignedArea(r)) < 2 * perimeter) {
                continue;
            }
            for (const auto& p : r) {
                if (coverOf({*outer}, p.x, p.y, 1) == Cover::Outside) {
                    ASSERT_LE(distanceTo(*outer, p), 2) << round << ": a hole outside its outer ring";
                }
            }
        }
    }
    EXPECT_GT(repaired, 1500u);
}
