#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/triangulate.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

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

// The polygon's points in the order the indices count them.
std::vector<GeometryCoordinate> flatten(const GeometryCollection& polygon) {
    std::vector<GeometryCoordinate> points;
    for (const auto& r : polygon) {
        points.insert(points.end(), r.begin(), r.end());
    }
    return points;
}

// The triangles' signed areas added up: the polygon's area when they cover it once, all turning
// the same way.
double signedAreaOfTriangles(const GeometryCollection& polygon, const std::vector<std::uint32_t>& indices) {
    const auto points = flatten(polygon);
    double covered = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        covered += ringSignedArea({points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]});
    }
    return covered;
}

bool insideRing(const GeometryCoordinates& r, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        if ((r[i].y > y) != (r[j].y > y) &&
            x < (r[j].x - r[i].x) * (y - r[i].y) / static_cast<double>(r[j].y - r[i].y) + r[i].x) {
            inside = !inside;
        }
    }
    return inside;
}

// Even-odd over all rings.
bool insidePolygon(const GeometryCollection& polygon, double x, double y) {
    bool inside = false;
    for (const auto& r : polygon) {
        inside ^= insideRing(r, x, y);
    }
    return inside;
}

bool insideTriangle(const GeometryCoordinate& a, const GeometryCoordinate& b, const GeometryCoordinate& c,
                    double x, double y) {
    const auto side = [&](const GeometryCoordinate& p, const GeometryCoordinate& q) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    const double d1 = side(a, b);
    const double d2 = side(b, c);
    const double d3 = side(c, a);
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Every index is a point of the polygon, every triangle winds positively, and
// sample points off the grid lie in exactly one triangle when they are inside
// the polygon and in none when outside.
void expectCoverage(const GeometryCollection& polygon, const std::vector<std::uint32_t>& indices,
                    const std::string& name, bool checkSamples = true) {
    const auto points = flatten(polygon);
    ASSERT_EQ(indices.size() % 3, 0u) << name;
    for (const auto i : indices) {
        ASSERT_LT(i, points.size()) << name;
    }
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const GeometryCoordinates triangle = {points[indices[t]], points[indices[t + 1]],
                                              points[indices[t + 2]]};
        EXPECT_GE(ringSignedArea(triangle), 0) << name << ": triangle " << t / 3;
    }
    if (!checkSamples) {
        return;
    }
    std::int16_t minX = INT16_MAX, minY = INT16_MAX, maxX = INT16_MIN, maxY = INT16_MIN;
    for (const auto& p : points) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const double stepX = (maxX - minX) / 53.0;
    const double stepY = (maxY - minY) / 47.0;
    for (double x = minX + stepX * 0.37; x < maxX; x += stepX) {
        for (double y = minY + stepY * 0.61; y < maxY; y += stepY) {
            int hits = 0;
            for (std::size_t t = 0; t < indices.size(); t += 3) {
                hits +=
                    insideTriangle(points[indices[t]], points[indices[t + 1]], points[indices[t + 2]], x, y);
            }
            EXPECT_EQ(hits, insidePolygon(polygon, x, y) ? 1 : 0) << name << " at " << x << "," << y;
        }
    }
}

GeometryCoordinates circle(int n, double cx, double cy, double radius, double wobble = 0) {
    GeometryCoordinates out;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        const double r = radius * (1 + wobble * std::sin(7 * angle));
        out.emplace_back(static_cast<std::int16_t>(std::lround(cx + r * std::cos(angle))),
                         static_cast<std::int16_t>(std::lround(cy + r * std::sin(angle))));
    }
    return out;
}

// A band along an arc of 300 degrees: convex outside, one long reflex run inside.
GeometryCoordinates band(int n, double inner, double outer) {
    GeometryCoordinates out;
    const auto at = [&](double radius, int i) {
        const double angle = (-150 + 300.0 * i / (n - 1)) * std::numbers::pi / 180;
        out.emplace_back(static_cast<std::int16_t>(std::lround(radius * std::cos(angle))),
                         static_cast<std::int16_t>(std::lround(radius * std::sin(angle))));
    };
    for (int i = 0; i < n; ++i) {
        at(outer, i);
    }
    for (int i = n; i-- > 0;) {
        at(inner, i);
    }
    return out;
}

} // namespace

TEST(Triangulate, SimplePolygonsGiveNPlusTwoHMinusTwoTriangles) {
    const auto square = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    const auto hole = ring({{20, 20}, {20, 40}, {40, 40}, {40, 20}, {20, 20}});
    const auto hole2 = ring({{60, 60}, {60, 80}, {80, 80}, {80, 60}});
    const struct {
        const char* name;
        GeometryCollection polygon;
        std::size_t distinct, holes;
    } rows[] = {
        {"closed square", {square}, 4, 0},
        {"open square", {ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}})}, 4, 0},
        {"square the other way", {reversed(square)}, 4, 0},
        {"concave L", {ring({{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 60}, {0, 60}})}, 6, 0},
        {"one hole", {square, hole}, 8, 1},
        {"hole of the same winding", {square, reversed(hole)}, 8, 1},
        {"two holes, one open", {square, hole, hole2}, 12, 2},
        {"both reversed", {reversed(square), reversed(hole)}, 8, 1},
        {"wobbly circle", {circle(400, 0, 0, 3000, 0.3)}, 400, 0},
        {"band with a long concave run", {band(200, 3000, 5000)}, 400, 0},
        {"circle with holes",
         {circle(300, 0, 0, 5000), circle(40, -2000, 0, 800), circle(40, 2000, 0, 800),
          circle(40, 0, 2500, 900)},
         420,
         3},
        {"wobbly circle, hashed", {circle(900, 0, 0, 6000, 0.3)}, 900, 0},
        {"band with a long concave run, hashed", {band(400, 6000, 10000)}, 800, 0},
        {"circle with holes, hashed",
         {circle(600, 0, 0, 10000), circle(60, -4000, 0, 1600), circle(60, 4000, 0, 1600),
          circle(60, 0, 5000, 1800)},
         780,
         3},
    };
    for (const auto& r : rows) {
        const auto indices = triangulatePolygon(r.polygon);
        EXPECT_EQ(indices.size() / 3, r.distinct + 2 * r.holes - 2) << r.name;
        expectCoverage(r.polygon, indices, r.name);
    }
}

TEST(Triangulate, IndicesNameTheCallersPoints) {
    // The closing point counts; repeated points are skipped but keep their place.
    const auto indices =
        triangulatePolygon({ring({{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}})});
    ASSERT_EQ(indices.size(), 6u);
    for (const auto i : indices) {
        EXPECT_TRUE(i == 0 || i == 2 || i == 3 || i == 5) << i;
    }
    // A hole's indices follow the outer ring's points, its closing point included.
    const auto withHole = triangulatePolygon(
        {ring({{0, 0}, {30, 0}, {30, 30}, {0, 30}, {0, 0}}), ring({{10, 10}, {20, 10}, {20, 20}, {10, 20}})});
    EXPECT_EQ(*std::max_element(withHole.begin(), withHole.end()), 8u);
    EXPECT_EQ(*std::min_element(withHole.begin(), withHole.end()), 0u);
}

TEST(Triangulate, PolygonsWithoutAreaGiveNothing) {
    const struct {
        const char* name;
        GeometryCollection polygon;
    } rows[] = {
        {"no rings", {}},
        {"empty ring", {GeometryCoordinates()}},
        {"one point", {ring({{5, 5}})}},
        {"two points", {ring({{0, 0}, {10, 10}, {0, 0}})}},
        {"one point repeated", {ring({{3, 3}, {3, 3}, {3, 3}, {3, 3}})}},
        {"collinear", {ring({{0, 0}, {10, 10}, {20, 20}, {30, 30}})}},
        {"hole but no outer ring", {ring({{1, 1}, {1, 1}}), ring({{0, 0}, {10, 0}, {10, 10}})}},
    };
    for (const auto& r : rows) {
        EXPECT_TRUE(triangulatePolygon(r.polygon).empty()) << r.name;
    }
}

TEST(Triangulate, DegenerateRingsStillTriangulate) {
    const auto square = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    const struct {
        const char* name;
        GeometryCollection polygon;
        bool coverage; // sample coverage holds only where the rings are simple
    } rows[] = {
        {"hole touching the outer ring", {square, ring({{0, 50}, {30, 30}, {30, 70}})}, true},
        {"holes touching each other",
         {square, ring({{20, 20}, {50, 20}, {50, 50}, {20, 50}}),
          ring({{50, 50}, {80, 50}, {80, 80}, {50, 80}})},
         true},
        {"collinear run", {ring({{0, 0}, {25, 0}, {50, 0}, {75, 0}, {100, 0}, {100, 100}, {0, 100}})}, true},
        {"hole sharing an outer vertex", {square, ring({{100, 100}, {60, 80}, {80, 60}})}, true},
        {"bowtie", {ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}})}, false},
        {"figure eight", {ring({{0, 0}, {50, 50}, {100, 0}, {100, 100}, {50, 50}, {0, 100}})}, false},
        {"spike out and back",
         {ring({{0, 0}, {100, 0}, {100, 100}, {50, 100}, {50, 200}, {50, 100}, {0, 100}})},
         false},
        {"hole outside the outer ring", {square, ring({{200, 200}, {220, 200}, {220, 220}})}, false},
        {"crossing hole", {square, ring({{50, 50}, {150, 50}, {150, 60}, {50, 60}})}, false},
    };
    for (const auto& r : rows) {
        const auto indices = triangulatePolygon(r.polygon);
        EXPECT_FALSE(indices.empty()) << r.name;
        expectCoverage(r.polygon, indices, r.name, r.coverage);
    }
}

TEST(Triangulate, ManyHolesStayWithinTheirCount) {
    // A grid of 400 small square holes in one large square: the hashed path
    // bridges every hole.
    GeometryCollection polygon = {ring({{-10000, -10000}, {10000, -10000}, {10000, 10000}, {-10000, 10000}})};
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            const int x = -9000 + i * 900;
            const int y = -9000 + j * 900;
            polygon.push_back(ring({{x, y}, {x + 400, y + 100}, {x + 500, y + 500}, {x, y + 400}}));
        }
    }
    const auto indices = triangulatePolygon(polygon);
    EXPECT_EQ(indices.size() / 3, 4 + 400 * 4 + 2 * 400 - 2);
    expectCoverage(polygon, indices, "grid of holes");
}

TEST(Triangulate, ALargeRingWithFiveHundredHolesIsCoveredExactly) {
    // Long, thin ears across the bridges make the hashed search jump along the
    // curve; the triangles must still tile the polygon: positive, and adding up
    // to its area.
    GeometryCollection polygon = {circle(58500, 0, 0, 30000, 0.05)};
    double expected = std::abs(ringSignedArea(polygon[0]));
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 20; ++j) {
            polygon.push_back(circle(3, -12000 + i * 1000, -10000 + j * 1000, 300));
            expected -= std::abs(ringSignedArea(polygon.back()));
        }
    }
    const auto indices = triangulatePolygon(polygon);
    const auto points = flatten(polygon);
    double covered = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const GeometryCoordinates triangle = {points[indices[t]], points[indices[t + 1]],
                                              points[indices[t + 2]]};
        const double area = ringSignedArea(triangle);
        ASSERT_GE(area, 0) << "triangle " << t / 3;
        covered += area;
    }
    EXPECT_EQ(covered, expected);
    EXPECT_LE(indices.size() / 3, 58500 + 500 * 3 + 2 * 500 - 2);
}

TEST(Triangulate, TallEdgesAcrossTheWholePolygonWithAHole) {
    // A comb of 16,000 teeth, each edge spanning nearly the full height, and a
    // hole in its base: bridging files every edge under each band it crosses,
    // so the bands must stay few.
    GeometryCoordinates comb = ring({{0, -30000}, {32000, -30000}});
    for (int x = 32000, i = 0; x > 0; x -= 2, ++i) {
        comb.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(i % 2 ? -29900 : 30000));
    }
    const GeometryCollection polygon = {comb, ring({{100, -29980}, {120, -29920}, {140, -29980}})};
    const auto indices = triangulatePolygon(polygon);
    EXPECT_EQ(indices.size() / 3, comb.size() + 3 + 2 - 2);
    const auto points = flatten(polygon);
    double covered = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        const double area =
            ringSignedArea({points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]});
        ASSERT_GE(area, 0) << "triangle " << t / 3;
        covered += area;
    }
    EXPECT_EQ(covered, std::abs(ringSignedArea(polygon[0])) - std::abs(ringSignedArea(polygon[1])));
}

TEST(Triangulate, AReusedTriangulatorGivesWhatAFreshOneGives) {
    // Each polygon leaves nodes, a curve and triangles behind: small and
    // hashed rings, holes, two polygons in a row large enough for the memory
    // to be given back later, an empty one and degenerate ones in between
    // must not see any of it.
    GeometryCollection manyHoles = {circle(3000, 0, 0, 20000, 0.1)};
    for (int i = 0; i < 10; ++i) {
        manyHoles.push_back(circle(5, -9000 + i * 2000, 0, 400));
    }
    const GeometryCollection sequence[] = {
        {circle(400, 0, 0, 3000, 0.3)},
        {ring({{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 60}, {0, 60}})},
        {circle(300, 0, 0, 5000), circle(40, -2000, 0, 800), circle(40, 2000, 0, 800)},
        {},
        {ring({{0, 0}, {100, 100}, {100, 0}, {0, 100}})},
        {circle(20000, 0, 0, 30000, 0.05)},
        {circle(9000, 0, 0, 20000, 0.2), circle(30, -3000, 0, 900), circle(30, 3000, 0, 900)},
        {ring({{3, 3}, {3, 3}, {3, 3}})},
        {band(200, 3000, 5000)},
        manyHoles,
        {ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})},
        {circle(400, 0, 0, 3000, 0.3)},
    };
    PolygonTriangulator triangulator;
    for (std::size_t i = 0; i < std::size(sequence); ++i) {
        EXPECT_EQ(triangulator.triangulate(sequence[i]), triangulatePolygon(sequence[i])) << "polygon " << i;
    }
}

TEST(Triangulate, ALargePolygonsMemoryStaysUntilSixtyFourSmallOnesFollow) {
    // What a worker may hold after small polygons: about a hundred bytes a
    // point, far below what 20,000 points take.
    constexpr std::size_t kSmallBound = 4096 * 160;
    constexpr int kSmallRun = 64;
    const GeometryCollection small = {circle(4000, 0, 0, 20000, 0.1)};
    const GeometryCollection large = {circle(20000, 0, 0, 30000, 0.05), circle(40, -5000, 0, 900),
                                      circle(40, 5000, 0, 900)};
    PolygonTriangulator triangulator;
    triangulator.triangulate(small);
    EXPECT_LE(triangulator.workingMemory(), kSmallBound);
    triangulator.triangulate(large);
    const std::size_t afterLarge = triangulator.workingMemory();
    EXPECT_GT(afterLarge, 20000 * 40);
    // The empty polygon counts as small.
    for (const GeometryCollection& filler :
         {GeometryCollection{circle(50, 0, 0, 1000)}, GeometryCollection{}}) {
        for (int i = 0; i + 1 < kSmallRun; ++i) {
            triangulator.triangulate(filler);
        }
        const std::size_t held = triangulator.workingMemory();
        EXPECT_GE(held, afterLarge);
        // The next large polygon reuses what the first made, and starts the count again.
        triangulator.triangulate(large);
        EXPECT_EQ(triangulator.workingMemory(), held);
        for (int i = 0; i + 1 < kSmallRun; ++i) {
            triangulator.triangulate(filler);
        }
        triangulator.triangulate(small);
        EXPECT_LE(triangulator.workingMemory(), kSmallBound);
        EXPECT_EQ(triangulator.triangulate(small), triangulatePolygon(small));
        triangulator.triangulate(large);
    }
}

TEST(Triangulate, ReleasingLargeMemoryGivesBackOnlyWhatALargePolygonMade) {
    constexpr std::size_t kSmallBound = 4096 * 160;
    const GeometryCollection small = {circle(4000, 0, 0, 20000, 0.1)};
    const GeometryCollection large = {circle(20000, 0, 0, 30000, 0.05), circle(40, -5000, 0, 900)};
    PolygonTriangulator triangulator;
    triangulator.triangulate(small);
    const std::size_t afterSmall = triangulator.workingMemory();
    triangulator.releaseLarge();
    EXPECT_EQ(triangulator.workingMemory(), afterSmall);

    triangulator.triangulate(large);
    ASSERT_GT(triangulator.workingMemory(), 20000 * 40);
    triangulator.releaseLarge();
    EXPECT_LE(triangulator.workingMemory(), kSmallBound);
    // Nothing of the old arrays is read again: the next polygons come out as fresh.
    EXPECT_EQ(triangulator.triangulate(small), triangulatePolygon(small));
    EXPECT_EQ(triangulator.triangulate(large), triangulatePolygon(large));
}

TEST(Triangulate, ABlockerAnywhereAlongTheRingStopsTheEar) {
    // The ear at the top, (0,100) (50,0) (100,100), the first one tried,
    // holds the tip of a slot cut up from the bottom edge. Points added on
    // either side move the tip along the ring, so that the ear test meets it
    // first, last or in the middle of the nodes it checks, and in every lane
    // of the groups that small rings are scanned in; an ear cut over it would
    // cover the slot. The same rings stretched across the whole int16 range
    // give ears whose box reaches the ends of the range.
    const struct {
        const char* name;
        int x0, scaleX, y0, scaleY;
    } placements[] = {
        {"", 0, 100, 0, 200},
        {" stretched", -32768, 65535, -32768, 65535},
        {" at the low end", -32768, 1000, -32768, 1000},
        {" at the high end", 32767 - 1000, 1000, 32767 - 2000, 1000},
    };
    for (const auto& placement : placements) {
        const auto at = [&](int x, int y) {
            return GeometryCoordinate(static_cast<std::int16_t>(placement.x0 + x * placement.scaleX / 100),
                                      static_cast<std::int16_t>(placement.y0 + y * placement.scaleY / 200));
        };
        for (int right = 0; right <= 12; ++right) {
            for (int left = 0; left <= 12; ++left) {
                GeometryCoordinates r = {at(100, 100)};
                for (int i = 1; i <= right; ++i) {
                    r.push_back(at(100, 100 + 100 * i / (right + 1)));
                }
                for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
                         {100, 200}, {70, 200}, {50, 40}, {30, 200}, {0, 200}}) {
                    r.push_back(at(x, y));
                }
                for (int i = left; i >= 1; --i) {
                    r.push_back(at(0, 100 + 100 * i / (left + 1)));
                }
                // The ear's own point last: the first ear tried.
                r.push_back(at(0, 100));
                r.push_back(at(50, 0));
                const GeometryCollection polygon = {r};
                const auto indices = triangulatePolygon(polygon);
                const std::string name =
                    std::to_string(right) + " right, " + std::to_string(left) + " left" + placement.name;
                EXPECT_EQ(signedAreaOfTriangles(polygon, indices), std::abs(ringSignedArea(r))) << name;
                expectCoverage(polygon, indices, name, right <= 3 && left <= 3);
            }
        }
    }
}

TEST(Triangulate, ABlockerBesideTheEarsCornersOnTheCurveStopsTheEar) {
    // The slot above, in a ring long enough for the z-order curve: the
    // first ear (0,4000) (2000,0) (4000,4000) holds the slot's tip just above
    // its own point, so that on the curve the tip lies in the lanes beside
    // the ear's corners, before or after them, which the search passes over.
    for (const int tip : {1, 2, 3, 4, 5, 7, 10, 16, 40, 400, 3999}) {
        for (int left = 0; left <= 3; ++left) {
            GeometryCoordinates r = {{4000, 4000}};
            for (int i = 1; i <= 600; ++i) {
                r.emplace_back(4000, static_cast<std::int16_t>(4000 + 4000 * i / 601));
            }
            for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
                     {4000, 8000}, {2800, 8000}, {2000, tip}, {1200, 8000}, {0, 8000}}) {
                r.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            }
            for (int i = left; i >= 1; --i) {
                r.emplace_back(0, static_cast<std::int16_t>(4000 + 4000 * i / (left + 1)));
            }
            r.emplace_back(0, 4000);
            r.emplace_back(2000, 0);
            const GeometryCollection polygon = {r};
            const auto indices = triangulatePolygon(polygon);
            const std::string name = "tip at " + std::to_string(tip) + ", " + std::to_string(left) + " left";
            EXPECT_EQ(signedAreaOfTriangles(polygon, indices), std::abs(ringSignedArea(r))) << name;
            expectCoverage(polygon, indices, name, left == 0);
        }
    }
}

TEST(Triangulate, ABlockerPastALongRunOfTheCurveOutsideTheEarStopsTheEar) {
    // The slot above, with a spike hanging from the ear's right corner down
    // to y = -8000: the ear's box then straddles the middle of the frame, the
    // largest cells of the curve. Its own point lies just below the middle
    // and the slot's tip just above it, where the curve comes back to the box
    // after the spike's points, which lie in its range but outside the box;
    // the tip is the first code in the box past them, where the search lands
    // from its jump. Tips higher up lie past more of the curve.
    for (const int tip : {1, 2, 3, 5, 10, 40, 400, 2000, 3999}) {
        for (const int spike : {300, 600}) {
            GeometryCoordinates r = {{4000, 4000}};
            for (int i = 1; i <= spike; ++i) {
                r.emplace_back(4000, static_cast<std::int16_t>(4000 - 12000 * i / spike));
            }
            for (int i = 0; i <= spike; ++i) {
                r.emplace_back(4100, static_cast<std::int16_t>(-8000 + 16000 * i / spike));
            }
            for (const auto& [x, y] : std::initializer_list<std::pair<int, int>>{
                     {2800, 8000}, {2000, tip}, {1200, 8000}, {0, 8000}, {0, 4000}, {2000, 0}}) {
                r.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
            }
            const GeometryCollection polygon = {r};
            const auto indices = triangulatePolygon(polygon);
            const std::string name = "tip at " + std::to_string(tip) + ", spike of " + std::to_string(spike);
            EXPECT_EQ(signedAreaOfTriangles(polygon, indices), std::abs(ringSignedArea(r))) << name;
            expectCoverage(polygon, indices, name, spike == 300);
        }
    }
}

TEST(Triangulate, JaggedRingsAreCoveredOnBothSearches) {
    // Stars of random depth around the full turn: every other point reflex
    // and many points near each ear, so that blockers lie beside ears in the
    // flat scan and in the z-order curve, near its ends as well as inside it.
    // Small and large rings take different searches; each must tile the star.
    std::uint32_t state = 12345;
    const auto random = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / (1u << 24);
    };
    const struct {
        int points;
        double cx, cy, radius;
    } stars[] = {
        {64, 0, 0, 3000},           {300, 0, 0, 8000},           {512, 0, 0, 8000},
        {513, 0, 0, 8000},          {700, -20000, 20000, 12000}, {2000, 0, 0, 32000},
        {900, 30000, -30000, 2700},
    };
    for (const auto& star : stars) {
        GeometryCoordinates r;
        for (int i = 0; i < star.points; ++i) {
            const double angle = 2 * std::numbers::pi * i / star.points;
            const double radius = star.radius * (i % 2 ? 0.2 + 0.75 * random() : 0.95 + 0.05 * random());
            r.emplace_back(static_cast<std::int16_t>(
                               std::clamp(std::lround(star.cx + radius * std::cos(angle)), -32768L, 32767L)),
                           static_cast<std::int16_t>(
                               std::clamp(std::lround(star.cy + radius * std::sin(angle)), -32768L, 32767L)));
        }
        const GeometryCollection polygon = {r};
        const auto indices = triangulatePolygon(polygon);
        const std::string name = std::to_string(star.points) + "-point star";
        const auto points = flatten(polygon);
        double covered = 0;
        for (std::size_t t = 0; t < indices.size(); t += 3) {
            covered += ringSignedArea({points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]});
        }
        EXPECT_EQ(covered, std::abs(ringSignedArea(r))) << name;
        expectCoverage(polygon, indices, name);
    }
}
