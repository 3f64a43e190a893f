/*
 * Checks the area, grouping and repair of polygon rings in tile coordinates. The sign of the area
 * ties the functions together: grouping tells holes from outer rings by it, and normalising must
 * return outer rings positive and holes negative. Of the helpers that build the rings, clockwise
 * and counterClockwise repeat the first point at the end, while ring takes its points as given.
 */
#include <vlr/geometry/polygon_rings.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

using namespace vlr;

namespace {

using C = GeometryCoordinate;

// Clockwise in tile coordinates (y down): positive area.
GeometryCoordinates clockwise(int16_t x, int16_t y, int16_t size) {
    return {C(x, y), C(x + size, y), C(x + size, y + size), C(x, y + size), C(x, y)};
}

GeometryCoordinates counterClockwise(int16_t x, int16_t y, int16_t size) {
    GeometryCoordinates ring = clockwise(x, y, size);
    std::reverse(ring.begin(), ring.end());
    return ring;
}

// Runs out and back along one line, so its two halves cancel in the area sum.
const GeometryCoordinates zeroArea = {C(0, 0), C(10, 10), C(0, 0)};

GeometryCoordinates ring(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

} // namespace

TEST(RingSignedArea, SignFollowsWinding) {
    struct Case {
        GeometryCoordinates ring;
        double area;
    };
    // Areas are doubled: the unit square gives 2 and the side of 10 gives 200. Some squares are
    // left open and others closed, so a repeated last point must add nothing.
    const std::vector<Case> cases = {
        {{C(0, 0), C(1, 0), C(1, 1), C(0, 1)}, 2},
        {{C(0, 1), C(1, 1), C(1, 0), C(0, 0)}, -2},
        {clockwise(0, 0, 10), 200},
        {counterClockwise(0, 0, 10), -200},
        // Far corners of the 16-bit range must not overflow.
        {{C(-32768, -32768), C(32767, -32768), C(32767, 32767), C(-32768, 32767)}, 2.0 * 65535.0 * 65535.0},
        {{C(5, 5)}, 0},
        {{}, 0},
        {zeroArea, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ringSignedArea(c.ring), c.area);
    }
}

TEST(GroupRingsIntoPolygons, OuterRingsTakeTheFollowingHoles) {
    const GeometryCoordinates a = clockwise(0, 0, 100);
    const GeometryCoordinates b = counterClockwise(10, 10, 10);
    const GeometryCoordinates c = clockwise(200, 0, 50);
    const GeometryCoordinates d = counterClockwise(210, 10, 5);
    struct Case {
        const char* name;
        GeometryCollection rings;
        std::vector<GeometryCollection> polygons;
    };
    const std::vector<Case> cases = {
        {"outer, hole, outer", {a, b, c}, {{a, b}, {c}}},
        {"two polygons with holes", {a, b, b, c, d}, {{a, b, b}, {c, d}}},
        {"first ring sets the outer winding", {b, a, c}, {{b, a, c}}},
        {"zero-area rings are dropped", {a, zeroArea, b}, {{a, b}}},
        {"a single ring stays whatever its area", {zeroArea}, {{zeroArea}}},
        {"no rings", {}, {{}}},
        {"only zero-area rings", {zeroArea, zeroArea}, {}},
    };
    // A ring wound like the first kept one opens a new polygon; one wound the other way joins the
    // current polygon as a hole. So b, a, c stays one polygon, as a and c both wind against b. Two
    // zero-area rings leave no polygon, while no rings at all give one empty polygon.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(groupRingsIntoPolygons(row.rings), row.polygons);
    }
}

TEST(PolygonRepair, NormalisesRingsUnderTheEvenOddRule) {
    const auto square = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    auto inner = ring({{25, 25}, {75, 25}, {75, 75}, {25, 75}});
    // A point in the square is enclosed twice, an even number, and so counts as outside.
    EXPECT_TRUE(normalizePolygonRings({square, square}).empty());
    for (const auto& hole : {inner, GeometryCoordinates(inner.rbegin(), inner.rend())}) {
        const auto rings = normalizePolygonRings({square, hole});
        ASSERT_EQ(rings.size(), 2u);
        EXPECT_GT(ringSignedArea(rings[0]), 0);
        EXPECT_LT(ringSignedArea(rings[1]), 0);
        EXPECT_DOUBLE_EQ(std::abs(ringSignedArea(rings[1])), 2 * 50 * 50);
        for (const auto& r : rings) {
            EXPECT_EQ(r.front(), r.back());
        }
    }
    // Two lobes touching at one point.
    const auto eight =
        normalizePolygonRings({ring({{0, 0}, {50, 50}, {100, 0}, {100, 100}, {50, 50}, {0, 100}})});
    // The outline passes through 50, 50 twice and comes apart there into two triangles.
    ASSERT_EQ(eight.size(), 2u);
    EXPECT_GT(ringSignedArea(eight[0]), 0);
    EXPECT_GT(ringSignedArea(eight[1]), 0);
    // An island inside a hole is a polygon of its own, after the first.
    const auto island =
        normalizePolygonRings({square, inner, ring({{40, 40}, {60, 40}, {60, 60}, {40, 60}})});
    // A point of the island is enclosed three times, an odd number, so it is filled again.
    ASSERT_EQ(island.size(), 3u);
    EXPECT_GT(ringSignedArea(island[2]), 0);
}

TEST(PolygonRepair, KeepsTheLargestHoles) {
    const auto holeOf = [](int size) { return ring({{0, 0}, {size, 0}, {size, size}, {0, size}}); };
    GeometryCollection polygon = {holeOf(10000)};
    for (int i = 1; i <= 600; ++i) {
        polygon.push_back(holeOf(i));
    }
    // The outer ring does not count towards the limit: with 500 holes it makes 501 rings, and
    // nothing is dropped.
    GeometryCollection exact(polygon.begin(), polygon.begin() + 501);
    keepLargestHoles(exact, 500);
    EXPECT_EQ(exact.size(), 501u);

    keepLargestHoles(polygon, 500);
    ASSERT_EQ(polygon.size(), 501u);
    EXPECT_EQ(polygon[0], holeOf(10000));
    // Point 1 of a ring holds its size as x. Dropping 100 of the 600 holes must leave sizes 101 to
    // 600.
    for (std::size_t i = 1; i < polygon.size(); ++i) {
        EXPECT_GT(polygon[i][1].x, 100) << "a hole of the 100 smallest survived";
    }
    keepLargestHoles(polygon, 0);
    EXPECT_EQ(polygon, GeometryCollection({holeOf(10000)}));
}

// The full range gives 2 * 65535 * 65535 = 8589672450, more than 32 bits hold, so the sum needs
// 64-bit integers.
TEST(RingSignedArea, TwiceTheAreaExactly) {
    EXPECT_EQ(ringTwiceArea(ring({{0, 0}, {1, 0}, {1, 1}, {0, 1}})), 2);
    EXPECT_EQ(ringTwiceArea(ring({{0, 1}, {1, 1}, {1, 0}, {0, 0}})), -2);
    // The corners of the coordinate range.
    EXPECT_EQ(ringTwiceArea(ring({{-32768, -32768}, {32767, -32768}, {32767, 32767}, {-32768, 32767}})),
              2 * std::int64_t{65535} * 65535);
    EXPECT_EQ(ringTwiceArea(ring({{3, 3}})), 0);
    EXPECT_EQ(ringTwiceArea({}), 0);
}
