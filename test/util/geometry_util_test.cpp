#include <vlr/util/geometry_util.hpp>

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::util;

namespace {

using P = GeometryCoordinate;

const GeometryCoordinates square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

} // namespace

TEST(GeometryUtil, PolygonContainsPoint) {
    // An outer square traced with an inner one through a slit: even-odd
    // leaves the inner square out as a hole.
    const GeometryCoordinates holed{{0, 0},   {100, 0}, {100, 100}, {0, 100}, {0, 0},
                                    {25, 25}, {25, 75}, {75, 75},   {75, 25}, {25, 25}};
    struct Case {
        const char* name;
        GeometryCoordinates ring;
        P point;
        bool inside;
    };
    const Case cases[] = {
        {"inside", square, {5, 5}, true},
        {"east of it", square, {15, 5}, false},
        {"north of it", square, {5, -1}, false},
        {"empty ring", {}, {0, 0}, false},
        {"in the ring around the hole", holed, {10, 50}, true},
        {"in the hole", holed, {50, 50}, false},
        {"beyond 16-bit differences",
         {{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}},
         {29000, 0},
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(polygonContainsPoint(c.ring, c.point), c.inside) << c.name;
    }
}

TEST(GeometryUtil, DistToSegmentSquared) {
    struct Case {
        P p, v, w;
        float expected;
    };
    const Case cases[] = {
        {{0, 0}, {3, 4}, {3, 4}, 25},    // a point segment
        {{5, 5}, {0, 0}, {10, 0}, 25},   // above the middle
        {{-3, 4}, {0, 0}, {10, 0}, 25},  // before the start
        {{13, -4}, {0, 0}, {10, 0}, 25}, // past the end
        {{2, 2}, {0, 0}, {4, 4}, 0},     // on it
        // Ends far apart in the tile buffer: their difference needs 17 bits.
        {{0, 0}, {-30000, 100}, {30000, 100}, 10000},
        {{-32768, 0}, {32767, 0}, {32767, 0}, 65535.0f * 65535.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(distToSegmentSquared(c.p, c.v, c.w), c.expected) << c.p.x << "," << c.p.y;
    }
}

TEST(GeometryUtil, PointIntersectsBufferedLine) {
    struct Case {
        P point;
        GeometryCoordinates line;
        float radius;
        bool intersects;
    };
    const Case cases[] = {
        {{0, 0}, {{3, 4}}, 5, false}, // exactly the radius away: strict
        {{0, 0}, {{3, 4}}, 5.01f, true},
        {{0, 5}, {{-10, 0}, {10, 0}}, 5, false},
        {{0, 5}, {{-10, 0}, {10, 0}}, 5.5f, true},
        {{0, 0}, {}, 100, false},
        {{50, 0}, {{0, 0}, {10, 0}, {10, 10}, {50, 10}}, 10.5f, true}, // near the last segment
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pointIntersectsBufferedLine(c.point, c.line, c.radius), c.intersects) << c.radius;
    }
}

TEST(GeometryUtil, SegmentsAndLines) {
    EXPECT_TRUE(lineSegmentIntersectsLineSegment({0, 0}, {10, 10}, {0, 10}, {10, 0}));
    EXPECT_FALSE(lineSegmentIntersectsLineSegment({0, 0}, {10, 0}, {0, 5}, {10, 5})); // parallel
    EXPECT_FALSE(lineSegmentIntersectsLineSegment({0, 0}, {4, 4}, {5, 5}, {10, 10})); // collinear apart
    EXPECT_FALSE(lineSegmentIntersectsLineSegment({0, 0}, {4, 0}, {5, -5}, {5, 5}));  // short of it
    // Far out in the buffer the cross products need more than 32 bits.
    EXPECT_TRUE(
        lineSegmentIntersectsLineSegment({-32000, -32000}, {32000, 32000}, {-32000, 32000}, {32000, -32000}));

    const GeometryCoordinates zigzag{{0, 0}, {10, 10}, {20, 0}};
    EXPECT_TRUE(lineIntersectsLine(zigzag, {{15, -5}, {15, 20}}));
    EXPECT_FALSE(lineIntersectsLine(zigzag, {{0, 5}, {-10, 5}}));
    EXPECT_FALSE(lineIntersectsLine(zigzag, {}));
    EXPECT_FALSE(lineIntersectsLine({}, zigzag));
}

TEST(GeometryUtil, BufferedLinesAndPolygons) {
    // A line that only touches the square's corner does not cross it...
    const GeometryCoordinates touching{{10, 10}, {20, 20}};
    EXPECT_FALSE(lineIntersectsLine(square, touching));
    // ...but widened by any radius it meets the square.
    EXPECT_TRUE(lineIntersectsBufferedLine(square, touching, 0.5f));
    EXPECT_TRUE(polygonIntersectsBufferedMultiLine(square, {touching}, 0.5f));

    const GeometryCoordinates apart{{20, 0}, {20, 10}};
    EXPECT_FALSE(lineIntersectsBufferedLine(square, apart, 9));
    EXPECT_TRUE(lineIntersectsBufferedLine(square, apart, 10.5f));
    // A single-point first line is tested by its point only.
    EXPECT_TRUE(lineIntersectsBufferedLine({{15, 5}}, apart, 5.5f));
    EXPECT_FALSE(lineIntersectsBufferedLine({{15, 5}}, apart, 5));

    // A line wholly inside the polygon meets it through containment.
    EXPECT_TRUE(polygonIntersectsBufferedMultiLine(square, {{{2, 2}, {3, 3}}}, 0));
    EXPECT_FALSE(polygonIntersectsBufferedMultiLine(square, {{{30, 30}, {40, 40}}, {{-5, 20}, {20, 30}}}, 1));
    EXPECT_TRUE(polygonIntersectsBufferedMultiLine(square, {{{30, 30}, {40, 40}}, {{15, 5}, {11, 5}}}, 1.5f));
    EXPECT_FALSE(polygonIntersectsBufferedMultiLine(square, {}, 100));
}

TEST(GeometryUtil, PolygonIntersectsPolygon) {
    struct Case {
        const char* name;
        GeometryCoordinates other;
        bool intersects;
    };
    const Case cases[] = {
        {"inside", {{2, 2}, {8, 2}, {8, 8}, {2, 8}}, true},
        {"around", {{-5, -5}, {15, -5}, {15, 15}, {-5, 15}}, true},
        {"overlapping", {{5, 5}, {15, 5}, {15, 15}, {5, 15}}, true},
        // A cross through the square with no corner in the other shape.
        {"crossing bar", {{-5, 4}, {15, 4}, {15, 6}, {-5, 6}, {-5, 4}}, true},
        {"apart", {{20, 20}, {30, 20}, {30, 30}, {20, 30}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(polygonIntersectsPolygon(square, c.other), c.intersects) << c.name;
        EXPECT_EQ(polygonIntersectsPolygon(c.other, square), c.intersects) << c.name;
    }
}
