/*
 * Checks point, segment and line tests against polygons with holes and notches, in 64-bit integer
 * and in double coordinates. For points, a flag decides the answer on the boundary. Segments count
 * as crossing only when they pass properly through each other, so touching and overlapping do not
 * count. The line test needs both ideas: vertices strictly inside, and no segment that crosses an
 * edge.
 */
#include <vlr/util/geometry_within.hpp>

#include <gtest/gtest.h>

#include <cstdint>

using namespace vlr;
using namespace vlr::util;

namespace {

using P = WorldPoint;

// A 10 × 10 square with a hole from 3 to 6.
const WorldPolygon squareWithHole{
    {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
    {{3, 3}, {6, 3}, {6, 6}, {3, 6}, {3, 3}},
};

// A square with a notch cut down from the top to the apex (5, 5).
const WorldPolygon notched{{{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}, {0, 0}}};

// Near the east edge of the world at zoom 32, where products of coordinate
// differences need more than 64 bits.
constexpr std::int64_t far = std::int64_t(1) << 45;

} // namespace

TEST(GeometryWithin, IntegerPointWithinPolygon) {
    struct Case {
        P point;
        bool boundaryResult;
        bool within;
    };
    // The flag matters only on a ring, and the hole's ring counts like the outer one: (3, 4)
    // follows the flag, while (4, 4) in the hole is outside either way.
    const Case cases[] = {
        {{1, 1}, false, true},    {{8, 5}, false, true},   {{4, 4}, false, false}, // inside the hole
        {{11, 5}, false, false},  {{-1, 5}, false, false}, {{0, 5}, false, false},
        {{0, 5}, true, true},                             // on an outer edge
        {{10, 10}, false, false}, {{10, 10}, true, true}, // on a vertex
        {{3, 4}, false, false},   {{3, 4}, true, true},   // on the hole's edge
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pointWithinPolygon<std::int64_t>(c.point, squareWithHole, c.boundaryResult), c.within)
            << c.point.x << "," << c.point.y << " boundary " << c.boundaryResult;
    }
}

TEST(GeometryWithin, IntegerPredicatesStayExactAtDeepZoom) {
    const P a{far - 4096, far - 4096};
    const P b{far, far};
    EXPECT_TRUE(pointOnSegment<std::int64_t>({far - 2048, far - 2048}, a, b));
    // One unit off the diagonal must already be noticed, so the collinearity test cannot afford
    // rounding.
    EXPECT_FALSE(pointOnSegment<std::int64_t>({far - 2048, far - 2047}, a, b));
    // This point is on the line through a and b but beyond b, so collinearity alone is not enough.
    EXPECT_FALSE(pointOnSegment<std::int64_t>({far + 1, far + 1}, a, b));

    // Edges are 2^45 long, so products of two differences can reach 2^90.
    const WorldPolygon square{{{0, 0}, {far, 0}, {far, far}, {0, far}, {0, 0}}};
    EXPECT_TRUE(pointWithinPolygon<std::int64_t>({far - 1, far / 3}, square, false));
    EXPECT_FALSE(pointWithinPolygon<std::int64_t>({far, far / 3}, square, false));
    EXPECT_TRUE(segmentCrossesPolygon<std::int64_t>({far / 2, far / 2}, {far + 7, far / 3}, square));
}

TEST(GeometryWithin, IntegerSegmentCrossesPolygon) {
    struct Case {
        const char* name;
        P p;
        P q;
        bool crosses;
    };
    // An end that lies on an edge, or an edge's end that lies on the segment, rules out a proper
    // crossing. So {-1, -1} to {1, 1} enters through the corner and still gives false: a false
    // result alone does not prove that a segment stays inside.
    const Case cases[] = {
        {"proper crossing of an outer edge", {5, 1}, {15, 1}, true},
        {"proper crossing into the hole", {1, 4}, {4, 4}, true},
        {"wholly inside", {1, 1}, {2, 2}, false},
        {"ends on an edge", {5, 1}, {10, 1}, false},
        {"starts on an edge", {10, 1}, {12, 1}, false},
        {"runs along an edge", {2, 0}, {8, 0}, false},
        {"through a vertex", {-1, -1}, {1, 1}, false},
        {"wholly outside", {11, 0}, {12, 12}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segmentCrossesPolygon<std::int64_t>(c.p, c.q, squareWithHole), c.crosses) << c.name;
    }
}

TEST(GeometryWithin, LineStringWithinPolygon) {
    struct Case {
        const char* name;
        WorldLine line;
        bool within;
    };
    // At y = 6 the notch is open from x = 4 to x = 6, so the second line leaves the polygon
    // although both its ends are inside. At y = 5 the line meets only the apex, which is no proper
    // crossing. A vertex on the boundary already fails the line.
    const Case cases[] = {
        {"inside one arm", {{1, 1}, {1, 8}}, true},
        {"vertices inside, crosses the notch", {{2, 6}, {8, 6}}, false},
        {"touches the notch's apex only", {{2, 5}, {8, 5}}, true},
        {"one point inside", {{2, 2}}, true},
        {"one point on the boundary", {{0, 2}}, false},
        {"vertex outside", {{2, 2}, {12, 2}}, false},
        {"ends on the boundary", {{2, 2}, {10, 2}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lineStringWithinPolygon(c.line, notched), c.within) << c.name;
    }
}

TEST(GeometryWithin, DoublePredicates) {
    const Polygon<double> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}};
    struct Case {
        Point<double> point;
        bool within;
    };
    const Case cases[] = {{{0.5, 0.5}, true}, {{1.5, 0.5}, false}, {{0.25, 0}, true}, {{1, 1}, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(pointWithinPolygon(c.point, square, true), c.within) << c.point.x << "," << c.point.y;
    }
    // The same edge point passed above with the flag set.
    EXPECT_FALSE(pointWithinPolygon({0.25, 0}, square, false));

    EXPECT_TRUE(pointOnSegment({0.5, 0.5}, {0, 0}, {1, 1}));
    EXPECT_FALSE(pointOnSegment({1.5, 1.5}, {0, 0}, {1, 1}));
    // The double version has no tolerance: an offset of 1e-7 is enough to miss the segment.
    EXPECT_FALSE(pointOnSegment({0.5, 0.5000001}, {0, 0}, {1, 1}));

    struct Segments {
        const char* name;
        Point<double> a, b, c, d;
        bool crosses;
    };
    // Only the first pair crosses. In the last one the lines through the segments meet at (1.5,
    // 1.5), past the end of the first segment, so both segments have to be checked for extent.
    const Segments segments[] = {
        {"cross", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"touch at an end", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
        {"apart", {0, 0}, {1, 1}, {3, 0}, {4, -1}, false},
    };
    for (const auto& s : segments) {
        EXPECT_EQ(segmentIntersectsSegment(s.a, s.b, s.c, s.d), s.crosses) << s.name;
    }
}
