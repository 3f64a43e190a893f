/*
 * Checks the measuring of distances in metres between points, lines and polygons given in degrees.
 * The first tests pin down what the searches are built on: the ruler's scale, the splitting of
 * index ranges and the bounding boxes. Then come small shapes whose answers can be worked out by
 * hand, and long zigzags whose answers come from exhaustive loops over vertices or segments. Two
 * special results run through the expectations: infinity when a multi-geometry has no members to
 * measure, and NaN when a geometry is invalid.
 */
#include <vlr/style/expression/distance_algorithms.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlr;
using namespace vlr::style::expression;

namespace {

// Length of one degree along the equator. Expected values are written as multiples of it where the
// gap runs east to west and the ruler sits at latitude 0; north to south gaps need a ruler, since
// a degree there has another length.
constexpr double metresPerDegree = 111319.49079327357;
const double inf = std::numeric_limits<double>::infinity();

// Returns a polygon of a single closed ring, the first corner repeated at the end, so that
// `box(...)[0]` can be reused as the outer ring or the hole of another polygon.
Polygon<double> box(double west, double south, double east, double north) {
    return {{{west, south}, {east, south}, {east, north}, {west, north}, {west, south}}};
}

void expectRelative(double actual, double expected, const std::string& what) {
    // Zero and infinity need an exact comparison: dividing by them gives NaN, infinity or 0, never
    // a ratio close to 1, so even a correct result would fail the check below.
    if (expected == 0 || std::isinf(expected)) {
        EXPECT_EQ(actual, expected) << what;
    } else {
        EXPECT_NEAR(actual / expected, 1, 1e-6) << what << ": " << actual << " against " << expected;
    }
}

// A zig-zag of many vertices, to make the searches split and prune.
Positions zigzag(std::size_t n, double x0, double y0, double step) {
    Positions line;
    // Odd vertices are raised by one step: `zigzag(3, 0, 0, 1)` gives (0, 0), (1, 1), (2, 0).
    for (std::size_t i = 0; i < n; ++i) {
        line.push_back({x0 + step * double(i), y0 + ((i % 2) ? step : 0)});
    }
    return line;
}

} // namespace

TEST(DistanceAlgorithms, Ruler) {
    const DistanceRuler equator(0);
    expectRelative(equator.kx, metresPerDegree, "kx at the equator");
    expectRelative(equator.distance({0, 0}, {1, 0}), metresPerDegree, "one degree east");
    // One degree of latitude is shorter at the equator on the ellipsoid.
    EXPECT_LT(equator.distance({0, 0}, {0, 1}), metresPerDegree);
    EXPECT_GT(equator.distance({0, 0}, {0, 1}), 0.99 * metresPerDegree);

    const DistanceRuler sixty(60);
    // The cosine of 60 degrees is 0.5, and the flattening of the ellipsoid lifts the ratio
    // slightly above that, to about 0.5013. A plain spherical formula would give 0.5 and miss the
    // lower bound.
    const double ratio = sixty.distance({0, 60}, {1, 60}) / metresPerDegree;
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 0.502);
    // Across the antimeridian: one degree, not 359.
    expectRelative(equator.distance({179.5, 0}, {-179.5, 0}), metresPerDegree, "across the antimeridian");
    expectRelative(sixty.distance({179.5, 60}, {-179.5, 60}), sixty.kx, "across the antimeridian at 60");
}

TEST(DistanceAlgorithms, RangeSplitting) {
    using R = IndexRange;
    // Ranges include both ends, so 0 to 100 holds 101 points and splits into 50 and 51. The halves
    // share no index, because a point belongs to one side.
    const auto [p1, p2] = splitPointRange(R{0, 100});
    EXPECT_EQ(p1, (R{0, 49}));
    EXPECT_EQ(p2, (R{50, 100}));
    const auto [one, none] = splitPointRange(R{7, 7});
    EXPECT_EQ(one, (R{7, 7}));
    EXPECT_FALSE(none);

    // The halves of a line share vertex 25. If the second began at 26, the segment from 25 to 26
    // would be in neither half and its distance would be lost.
    const auto [l1, l2] = splitLineRange(R{0, 50});
    EXPECT_EQ(l1, (R{0, 25}));
    EXPECT_EQ(l2, (R{25, 50}));
    // Two vertices are one segment, which cannot be divided further, so the range comes back whole
    // with no second half. A search that splits until this happens therefore comes to an end.
    const auto [whole, noSecond] = splitLineRange(R{3, 4});
    EXPECT_EQ(whole, (R{3, 4}));
    EXPECT_FALSE(noSecond);
    EXPECT_FALSE(splitLineRange(std::nullopt).first);
}

TEST(DistanceAlgorithms, Boxes) {
    const DistanceRuler ruler(0);
    const Positions points{{0, 0}, {1, 2}, {-1, 1}};
    EXPECT_EQ(rangeBox(points, {0, 2}), (DistanceBox{-1, 0, 1, 2}));
    EXPECT_EQ(rangeBox(points, {1, 1}), (DistanceBox{1, 2, 1, 2}));
    // With three points the last valid index is 2, so a range ending at 3 gives the empty box
    // instead of reading past the end. A reversed range does the same.
    EXPECT_EQ(rangeBox(points, {1, 3}), DistanceBox::empty());
    EXPECT_EQ(rangeBox(points, {2, 1}), DistanceBox::empty());
    // An empty box has no position, so its distance is NaN. Comparisons with NaN are false, which
    // callers must allow for when they compare the result with a best distance.
    EXPECT_TRUE(std::isnan(boxDistance(DistanceBox::empty(), DistanceBox{0, 0, 1, 1}, ruler)));
    EXPECT_EQ(boxDistance({0, 0, 2, 2}, {1, 1, 3, 3}, ruler), 0);
    expectRelative(boxDistance({0, 0, 1, 1}, {2, 0, 3, 1}, ruler), metresPerDegree, "gap in x");
    expectRelative(boxDistance({2, 0, 3, 1}, {0, 0, 1, 1}, ruler), metresPerDegree, "gap in x, reversed");
}

TEST(DistanceAlgorithms, PointsAndLines) {
    const DistanceRuler ruler(0);
    struct Case {
        const char* name;
        Positions points;
        Geometry geometry;
        double expected;
    };
    // In "nearest of several" the pairs 5 to 7 and 5 to 3 are both two degrees apart, while 0 to 3
    // is three. In "nearest line" the candidates lie five degrees east, two north and three west,
    // so the northern one wins, and its length is taken from a ruler because it runs along a
    // meridian.
    const Case cases[] = {
        {"the same point", {{1, 1}}, Point<double>{1, 1}, 0},
        {"one degree east", {{0, 0}}, Point<double>{1, 0}, metresPerDegree},
        {"nearest of several", {{0, 0}, {5, 0}}, MultiPoint<double>{{7, 0}, {3, 0}}, 2 * metresPerDegree},
        {"to a segment's inside", {{1, 0}}, LineString<double>{{0, -1}, {0, 1}}, metresPerDegree},
        {"to a segment's end", {{3, 0}}, LineString<double>{{0, 0}, {2, 0}}, metresPerDegree},
        {"on a line", {{1, 0}}, LineString<double>{{0, 0}, {2, 0}}, 0},
        {"nearest line",
         {{0, 0}},
         MultiLineString<double>{{{5, 0}, {5, 1}}, {{0, 2}, {1, 2}}, {{-3, -3}, {-3, 3}}},
         DistanceRuler(0).distance({0, 0}, {0, 2})},
        {"no lines", {{0, 0}}, MultiLineString<double>{}, inf},
        {"across the antimeridian", {{179.5, 0}}, Point<double>{-179.5, 0}, metresPerDegree},
    };
    for (const auto& c : cases) {
        expectRelative(distanceFromPoints(c.points, c.geometry), c.expected, c.name);
    }
    // The lines cross at (0, 1), which is a vertex of neither, so the 0 has to come from an
    // intersection test and not from measuring between vertices.
    expectRelative(distanceFromLine({{0, 0}, {0, 2}}, Geometry{LineString<double>{{-1, 1}, {1, 1}}}), 0,
                   "crossing lines");
    // The expected value fits a ruler at latitude 0, where the first line starts. At latitude 1 a
    // degree of longitude is about 0.015 percent shorter, which the 1e-6 tolerance would reject.
    expectRelative(distanceFromLine({{0, 0}, {0, 2}}, Geometry{LineString<double>{{1, 0}, {1, 2}}}),
                   metresPerDegree, "parallel lines");
    expectRelative(distanceFromLine({{0, 0}, {2, 0}}, Geometry{Point<double>{1, 1}}),
                   DistanceRuler(0).distance({1, 0}, {1, 1}), "point beside a line");
}

TEST(DistanceAlgorithms, Polygons) {
    const DistanceRuler ruler(0);
    // A square from 0 to 10 with a hole from 4 to 6. Points in the hole count as outside, so their
    // distance runs to the edge of the hole.
    const Polygon<double> withHole{box(0, 0, 10, 10)[0], box(4, 4, 6, 6)[0]};
    struct Case {
        const char* name;
        Geometry geometry;
        double expected;
    };
    // Where a shape is equally many degrees from edges in both directions, the expected value is
    // the north to south one, since a degree of latitude is the shorter at this ruler. "Line
    // around it" shows this: it passes one degree west and one degree north of the square, and the
    // northern gap decides. "Polygon around it" touches no edge at all, so its 0 has to come from
    // a containment check.
    const Case cases[] = {
        {"inside", Point<double>{2, 2}, 0},
        {"on an edge", Point<double>{0, 5}, 0},
        {"on a vertex", Point<double>{10, 10}, 0},
        {"in the hole", Point<double>{5, 5}, ruler.distance({5, 5}, {5, 6})},
        {"outside", Point<double>{12, 5}, 2 * metresPerDegree},
        {"line crossing the boundary", LineString<double>{{-1, 5}, {1, 5}}, 0},
        {"line around it", LineString<double>{{-1, -1}, {-1, 11}, {11, 11}},
         ruler.distance({10, 11}, {10, 10})},
        {"polygon inside", box(1, 1, 2, 2), 0},
        {"polygon around it", box(-5, -5, 15, 15), 0},
        {"polygon in the hole", box(4.5, 4.5, 5.5, 5.5), ruler.distance({5, 5.5}, {5, 6})},
        {"polygon apart", box(12, 0, 13, 1), 2 * metresPerDegree},
        {"polygons apart", MultiPolygon<double>{box(20, 0, 21, 1), box(12, 0, 13, 1)}, 2 * metresPerDegree},
        {"no polygons", MultiPolygon<double>{}, inf},
    };
    for (const auto& c : cases) {
        expectRelative(distanceFromPolygon(withHole, c.geometry), c.expected, c.name);
    }
    // The same from the other side.
    expectRelative(distanceFromPoints({{5, 5}}, Geometry{withHole}),
                   DistanceRuler(5).distance({5, 5}, {5, 6}), "hole");
    expectRelative(distanceFromLine({{-1, 5}, {1, 5}}, Geometry{withHole}), 0, "line crossing");
}

TEST(DistanceAlgorithms, InvalidGeometryIsNaN) {
    const Polygon<double> square = box(0, 0, 1, 1);
    struct Case {
        const char* name;
        double distance;
    };
    // Too few positions for the type, a missing ring and the unsupported geometry types end in
    // NaN. An empty multi-point belongs here too, unlike the empty multi-line and multi-polygon
    // above, which give infinity.
    const Case cases[] = {
        {"no points", distanceFromPoints({}, Geometry{Point<double>{0, 0}})},
        {"line of one position", distanceFromLine({{0, 0}}, Geometry{Point<double>{0, 0}})},
        {"polygon without rings", distanceFromPolygon({}, Geometry{Point<double>{0, 0}})},
        {"ring of two positions", distanceFromPoints({{0, 0}}, Geometry{Polygon<double>{{{0, 0}, {1, 1}}}})},
        {"argument line of one position", distanceFromPoints({{0, 0}}, Geometry{LineString<double>{{1, 1}}})},
        {"empty multi-point", distanceFromLine({{0, 0}, {1, 1}}, Geometry{MultiPoint<double>{}})},
        {"one bad line among good ones",
         distanceFromPoints({{0, 0}}, Geometry{MultiLineString<double>{{{0, 0}, {1, 0}}, {{2, 2}}}})},
        {"empty geometry", distanceFromPolygon(square, Geometry{EmptyGeometry{}})},
        {"geometry collection", distanceFromPoints({{0, 0}}, Geometry{GeometryGroup{}})},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(std::isnan(c.distance)) << c.name;
    }
    // A 0 found before an invalid member ends the walk first.
    EXPECT_EQ(distanceFromPoints({{0.5, 0.5}}, Geometry{MultiPolygon<double>{square, Polygon<double>{}}}), 0);
}

TEST(DistanceAlgorithms, PrunedSearchesMatchBruteForce) {
    // Large enough on both sides to split several times.
    const Positions line = zigzag(537, -20, 10, 0.07);
    // The inputs are kept apart in latitude: the first line stays below 10.08, this one between
    // 12.5 and 12.61, and the points between 13.5 and 14.5. The minimum is therefore above zero,
    // and no search can end early on a 0.
    const Positions other = zigzag(311, -20, 12.5, 0.11);
    Positions points;
    for (std::size_t i = 0; i < 433; ++i) {
        points.push_back({-25 + 0.13 * double(i), 14 + std::sin(double(i)) * 0.5});
    }
    // The exhaustive loop and the search must share one ruler, because the scale depends on its
    // latitude and two rulers would give different metres for the same pair.
    const DistanceRuler ruler(points.front().y);

    double pointsBrute = inf;
    for (const auto& p : points) {
        for (const auto& q : other) {
            pointsBrute = std::min(pointsBrute, ruler.distance(p, q));
        }
    }
    expectRelative(pointsToPointsDistance(points, other, ruler), pointsBrute, "points to points");

    double lineBrute = inf;
    for (const auto& p : points) {
        lineBrute = std::min(lineBrute, pointToLineDistance(p, line, ruler));
    }
    // Infinity as the last argument means that no closer distance is known yet, so nothing is
    // pruned before the search has found a distance itself.
    expectRelative(pointsToLineDistance(points, line, ruler, inf), lineBrute, "points to line");

    const DistanceRuler lineRuler(line.front().y);
    double linesBrute = inf;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        for (std::size_t j = 0; j + 1 < other.size(); ++j) {
            linesBrute = std::min(linesBrute, segmentToSegmentDistance(line[i], line[i + 1], other[j],
                                                                       other[j + 1], lineRuler));
        }
    }
    expectRelative(lineToLineDistance(line, other, lineRuler, inf), linesBrute, "line to line");

    // Closes the zigzag into a polygon by going up to latitude 20 at its eastern end, back west
    // and down to the start. The jagged side faces south, towards the line.
    LinearRing<double> ring(other.begin(), other.end());
    ring.push_back({ring.back().x, 20});
    ring.push_back({ring.front().x, 20});
    ring.push_back(ring.front());
    const Polygon<double> polygon{ring};
    double polygonBrute = inf;
    for (const auto& p : line) {
        polygonBrute = std::min(polygonBrute, pointToPolygonDistance(p, polygon, lineRuler));
    }
    expectRelative(pointsToPolygonDistance(line, polygon, lineRuler, inf), polygonBrute, "points to polygon");
    // Measuring segments against ring edges is enough here because the line lies wholly south of
    // the polygon. For a line inside it, this loop would give the distance to the boundary instead
    // of 0.
    double linePolygonBrute = inf;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ring.size(); ++j) {
            linePolygonBrute =
                std::min(linePolygonBrute,
                         segmentToSegmentDistance(line[i], line[i + 1], ring[j], ring[j + 1], lineRuler));
        }
    }
    expectRelative(lineToPolygonDistance(line, polygon, lineRuler, inf), linePolygonBrute, "line to polygon");
}

TEST(DistanceAlgorithms, IncomingBestPrunes) {
    const DistanceRuler ruler(0);
    // A known closer member makes the search give that bound back.
    EXPECT_EQ(pointsToLineDistance({{0, 0}}, {{5, 0}, {5, 1}}, ruler, 10), 10);
    // The boxes are four degrees apart, roughly 445 km, so with 10 metres already known the search
    // cannot improve on it and returns 10. The result is then the bound, not the distance between
    // these two shapes.
    EXPECT_EQ(polygonToPolygonDistance(box(0, 0, 1, 1), box(5, 0, 6, 1), ruler, 10), 10);
    expectRelative(polygonToPolygonDistance(box(0, 0, 1, 1), box(5, 0, 6, 1), ruler, inf),
                   4 * metresPerDegree, "without a bound");
}
