/*
 * Checks the geometry behind testing whether a tile's feature lies within polygons given in
 * degrees. Positions are projected to whole world units, tile points are moved to the same units
 * from their tile's place, and points are shifted by a world width when that brings them nearer to
 * the polygon's box. Only then are points and lines tested against the rings. The boundary counts
 * as outside throughout.
 */
#include <vlr/style/expression/within_geometry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlr;
using namespace vlr::style::expression::within;

namespace {

// One closed ring of five points, the first repeated at the end. Tests also take element [0] of it
// to use the ring as the outline or the hole of another polygon.
Polygon<double> box(double west, double south, double east, double north) {
    return {{{west, south}, {east, south}, {east, north}, {west, north}, {west, south}}};
}

// Tile points of tile z/x/y for positions in degrees.
GeometryCoordinates tilePoints(std::initializer_list<Point<double>> positions, std::uint8_t z,
                               std::uint32_t x, std::uint32_t y) {
    GeometryCoordinates points;
    for (const auto& p : positions) {
        // A tile is 8192 units wide, so subtracting the tile's origin gives local coordinates.
        // Positions outside the tile are allowed as long as the difference fits in 16 bits.
        const WorldPoint world = project(p, worldSize(z));
        points.emplace_back(static_cast<std::int16_t>(world.x - std::int64_t(x) * 8192),
                            static_cast<std::int16_t>(world.y - std::int64_t(y) * 8192));
    }
    return points;
}

} // namespace

// Latitude 85.0511287798066 is where the square Web Mercator world ends, so y runs from 0 there to
// 8192 at its southern counterpart. Latitudes beyond it are clamped, but longitudes are not: 190
// degrees gives 370 / 360 * 8192 = 8419.6, cut to 8419, past the world's east edge.
TEST(WithinGeometry, ProjectionClampsLatitudeAndStaysFinite) {
    const double size = worldSize(0);
    const WorldPoint limitSouth = project({0, -85.0511287798066}, size);
    const WorldPoint limitNorth = project({0, 85.0511287798066}, size);
    EXPECT_EQ(limitNorth.y, 0);
    EXPECT_EQ(limitSouth.y, 8192);
    EXPECT_EQ(limitNorth.x, 4096);
    struct Case {
        Point<double> position;
        WorldPoint expected;
    };
    const Case cases[] = {
        {{0, -90}, limitSouth}, {{0, 90}, limitNorth},    {{0, 120}, limitNorth},   {{0, -1e9}, limitSouth},
        {{-180, 0}, {0, 4096}}, {{180, 0}, {8192, 4096}}, {{190, 0}, {8419, 4096}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(project(c.position, size), c.expected) << c.position.x << "," << c.position.y;
    }
    // Longitudes far outside any world copy saturate instead of overflowing.
    EXPECT_GT(project({1e300, 0}, worldSize(32)).x, std::int64_t(1) << 50);
    // At zoom 32 the world is 8192 * 2^32 = 2^45 units wide, so the bound of 2^50 is 32 worlds
    // away: the result must stay far out on the correct side without wrapping around.
    EXPECT_LT(project({-1e300, 0}, worldSize(32)).x, -(std::int64_t(1) << 50));
}

// Non-finite numbers have to be found before projecting to integers. Each bad geometry hides its
// one bad coordinate at a different depth, such as the second polygon or a member of a group, so
// the search has to visit them all. An empty geometry passes, having no coordinate to fail.
TEST(WithinGeometry, NonFiniteCoordinates) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(hasFiniteCoordinates(Geometry{box(0, 0, 1, 1)}));
    EXPECT_TRUE(hasFiniteCoordinates(Geometry{EmptyGeometry{}}));
    const Geometry bad[] = {
        Point<double>{nan, 0},
        LineString<double>{{0, 0}, {inf, 1}},
        Polygon<double>{{{0, 0}, {1, 0}, {1, -inf}, {0, 0}}},
        MultiPolygon<double>{box(0, 0, 1, 1), Polygon<double>{{{0, 0}, {nan, 0}, {1, 1}, {0, 0}}}},
        GeometryGroup{Geometry{Point<double>{0, 0}}, Geometry{MultiPoint<double>{{0, nan}}}},
    };
    for (const auto& g : bad) {
        EXPECT_FALSE(hasFiniteCoordinates(g)) << g.index();
    }
}

TEST(WithinGeometry, WrapAgainstBox) {
    WorldBox b;
    // The box spans x from 100 to 200, and the distances in the rows below are measured from these
    // two edges.
    b.extend({100, 0});
    b.extend({200, 0});
    struct Case {
        std::int64_t x;
        std::int64_t expected;
    };
    // World width 1000, half 500.
    const Case cases[] = {
        {150, 150},  {100, 100}, {200, 200}, // inside: untouched
        {50, 50},    {550, 550},             // outside but within half a world of both edges
        {700, -300},                         // more than half a world east of the west edge
        {-450, 550},                         // more than half a world west of the west edge
        {-350, 650},                         // only more than half a world west of the east edge
    };
    for (const auto& c : cases) {
        WorldPoint p{c.x, 0};
        // Changes the point in place. 700 is 600 east of the west edge, more than 500, so it moves
        // to -300. -350 is only 450 from the west edge but 550 from the east edge, so it moves to
        // 650. 550 is 450 and 350 away and stays.
        wrap(p, b, 1000);
        EXPECT_EQ(p.x, c.expected) << c.x;
    }
}

TEST(WithinGeometry, PointsWithin) {
    const Geometry polygon{box(-40, -40, 40, 40)};
    // The first ring is the outline and the second the hole; the box around the origin is cut out
    // of the larger one.
    const Geometry withHole{Polygon<double>{box(-40, -40, 40, 40)[0], box(-10, -10, 10, 10)[0]}};
    const Geometry multi{MultiPolygon<double>{box(-40, -40, 0, 0), box(10, 10, 40, 40)}};
    struct Case {
        const char* name;
        // A reference, so the named geometries must outlive the table. The temporary in the last
        // row lives as long as the array because it is bound in the array's own initializer.
        const Geometry& polygons;
        std::initializer_list<Point<double>> points;
        bool within;
    };
    const Case cases[] = {
        {"inside", polygon, {{5, 5}, {-20, 30}}, true},
        {"one outside", polygon, {{5, 5}, {50, 5}}, false},
        {"on the box edge", polygon, {{40, 0}}, false},
        {"in the hole", withHole, {{5, 5}}, false},
        {"beside the hole", withHole, {{20, 20}}, true},
        {"in the second polygon", multi, {{20, 20}}, true},
        {"between the polygons", multi, {{5, 5}}, false},
        {"no polygon", Geometry{LineString<double>{{0, 0}, {1, 1}}}, {{0.5, 0.5}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pointsWithin({tilePoints(c.points, 0, 0, 0)}, 0, 0, 0, c.polygons), c.within) << c.name;
    }
    // Only the first point list of a point feature counts.
    EXPECT_TRUE(
        pointsWithin({tilePoints({{5, 5}}, 0, 0, 0), tilePoints({{60, 60}}, 0, 0, 0)}, 0, 0, 0, polygon));
    // A first list without points is within; a feature without any list is not.
    EXPECT_TRUE(pointsWithin({GeometryCoordinates{}}, 0, 0, 0, polygon));
    // Contrast with the line above: here there is no first list to look at, so the answer is
    // false.
    EXPECT_FALSE(pointsWithin({}, 0, 0, 0, polygon));
}

// A point at -179.9 lies far west of a box from 170 to 190 until it is moved one world east, to
// 180.1. -169 moves to 191 and still misses. The zoom 3 rows repeat this from the tiles on either
// side of the antimeridian.
TEST(WithinGeometry, PointsAcrossTheAntimeridian) {
    // The ring is written past 180 degrees.
    const Geometry polygon{box(170, -10, 190, 10)};
    struct Case {
        Point<double> position;
        std::uint8_t z;
        std::uint32_t x;
        bool within;
    };
    const Case cases[] = {
        {{-179.9, 0}, 0, 0, true}, // moved one world east
        {{175, 0}, 0, 0, true},    // needs no move
        {{0, 0}, 0, 0, false},     {{-169, 0}, 0, 0, false},
        {{-179.9, 0}, 3, 0, true}, // the westmost tile of zoom 3
        {{175, 0}, 3, 7, true},    // the eastmost tile
    };
    for (const auto& c : cases) {
        // Zoom 3 has eight rows and the equator is the top edge of row 4, so the points at
        // latitude 0 get the local y 0 there.
        const std::uint32_t y = c.z == 0 ? 0 : 4;
        EXPECT_EQ(pointsWithin({tilePoints({c.position}, c.z, c.x, y)}, c.z, c.x, y, polygon), c.within)
            << c.position.x << " at zoom " << int(c.z);
    }
}

TEST(WithinGeometry, LinesWithin) {
    // The top edge dips to (0, 0), which leaves an open notch between the two upper corners.
    const Geometry notched{Polygon<double>{
        {{-40, -40}, {40, -40}, {40, 40}, {0, 0}, {-40, 40}, {-40, -40}},
    }};
    struct Case {
        const char* name;
        std::initializer_list<std::initializer_list<Point<double>>> lines;
        bool within;
    };
    // A line needs more than its vertices inside: the one at latitude 20 starts and ends in the
    // polygon but passes over the notch. One line that leaves makes the whole feature fail.
    const Case cases[] = {
        {"inside", {{{-30, -30}, {30, -30}}}, true},
        {"every line inside", {{{-30, -30}, {30, -30}}, {{-30, -20}, {-30, 20}}}, true},
        {"one line leaves", {{{-30, -30}, {30, -30}}, {{-30, -20}, {50, -20}}}, false},
        {"vertices inside, crosses the notch", {{{-30, 20}, {30, 20}}}, false},
        {"touches the polygon box", {{{-30, -30}, {40, -30}}}, false},
    };
    for (const auto& c : cases) {
        GeometryCollection lines;
        for (const auto& line : c.lines) {
            lines.push_back(tilePoints(line, 0, 0, 0));
        }
        EXPECT_EQ(linesWithin(lines, 0, 0, 0, notched), c.within) << c.name;
    }
    // A line east of the antimeridian moves with its points towards the box.
    const Geometry pacific{box(170, -10, 190, 10)};
    // Both ends move east together, to 180.5 and 185, so the segment keeps its shape. Moving only
    // one end would stretch it around the world.
    EXPECT_TRUE(linesWithin({tilePoints({{-179.5, 0}, {-175, 5}}, 0, 0, 0)}, 0, 0, 0, pacific));
    // A feature with no lines counts as within, unlike pointsWithin, which gives false for a
    // feature with no point list.
    EXPECT_TRUE(linesWithin({}, 0, 0, 0, pacific));
}
