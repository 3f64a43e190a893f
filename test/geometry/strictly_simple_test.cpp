/*
 * Runs three geometry functions over tables of named rings and compares results exactly, so the
 * order of the loops and the point each one starts from are checked too. The first table cuts a
 * ring where it comes back to a point, and the second puts corners into edges that the ring
 * touches elsewhere. The third expects both effects together, along with winding and the placing
 * of holes. Expected loops are open in the first two tables and closed in the third.
 */
#include <vlr/geometry/ring_corners.hpp>
#include <vlr/geometry/strictly_simple.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vlr;

namespace {

// Takes plain ints so that the tables need no casts. Values must fit int16, since the narrowing
// below checks nothing.
GeometryCoordinates ring(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

// Works on a copy, so the caller's ring stays open and can be used again. The ring needs at least
// one point for front() to be valid.
GeometryCoordinates closed(GeometryCoordinates r) {
    r.push_back(r.front());
    return r;
}

} // namespace

// Loops are expected in the order in which they close, with the remainder last. In the figure
// eight the second (5,5) closes (5,5) (10,0) (10,10), which leaves (0,0) (5,5) (0,10).
TEST(StrictlySimple, SplitsRingsWhereTheyPassAPointAgain) {
    const struct {
        const char* name;
        GeometryCoordinates ring;
        std::vector<GeometryCoordinates> loops;
    } rows[] = {
        {"no point twice", ring({{0, 0}, {10, 0}, {10, 10}}), {ring({{0, 0}, {10, 0}, {10, 10}})}},
        {"the closing point", ring({{0, 0}, {10, 0}, {10, 10}, {0, 0}}), {ring({{0, 0}, {10, 0}, {10, 10}})}},
        {"a figure eight",
         ring({{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}),
         {ring({{5, 5}, {10, 0}, {10, 10}}), ring({{0, 0}, {5, 5}, {0, 10}})}},
        {"one point three times",
         ring({{5, 5}, {0, 0}, {0, 2}, {5, 5}, {10, 0}, {10, 2}, {5, 5}, {0, 10}, {2, 10}}),
         {ring({{5, 5}, {0, 0}, {0, 2}}), ring({{5, 5}, {10, 0}, {10, 2}}),
          ring({{5, 5}, {0, 10}, {2, 10}})}},
        {"a loop inside a loop",
         ring({{0, 0}, {9, 0}, {5, 5}, {6, 2}, {4, 2}, {5, 5}, {9, 9}, {0, 0}, {0, 9}}),
         {ring({{5, 5}, {6, 2}, {4, 2}}), ring({{0, 0}, {9, 0}, {5, 5}, {9, 9}}), ring({{0, 0}, {0, 9}})}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(splitAtRepeatedPoints(row.ring), row.loops) << row.name;
    }
}

// A touching corner is repeated between the ends of the edge it lies on: (5,0) goes between (0,0)
// and (10,0) and also stays at the notch's tip. The edge from the last point back to the first
// counts too, so (7,0) and (4,0) can follow (10,0).
TEST(StrictlySimple, AddsCornersWhereARingTouchesItsOwnEdges) {
    const struct {
        const char* name;
        GeometryCoordinates ring;
        GeometryCoordinates result;
    } rows[] = {
        {"no touch", ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
         ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}})},
        {"a notch down to the far edge", ring({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 0}, {4, 10}, {0, 10}}),
         ring({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 0}, {4, 10}, {0, 10}})},
        // Running leftwards along the edge, nearest first.
        {"two corners on one edge",
         ring({{0, 0}, {0, 10}, {3, 10}, {4, 0}, {5, 10}, {6, 10}, {7, 0}, {8, 10}, {10, 10}, {10, 0}}),
         ring({{0, 0},
               {0, 10},
               {3, 10},
               {4, 0},
               {5, 10},
               {6, 10},
               {7, 0},
               {8, 10},
               {10, 10},
               {10, 0},
               {7, 0},
               {4, 0}})},
        {"a corner touching a corner", ring({{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}),
         ring({{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}})},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(addTouchingCorners(row.ring), row.result) << row.name;
    }
}

// Expected outer rings have a positive shoelace sum over x and y, holes a negative one, and holes
// come after the outer ring that contains them. For (50,0) (30,40) (70,40) the sum is 2000 - 1600
// - 2000 = -1600, hence a hole, listed second although its loop closes first.
TEST(StrictlySimple, MakesOuterRingsAndHolesOfTheLoops) {
    const auto square = ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
    const struct {
        const char* name;
        GeometryCollection polygon;
        GeometryCollection result;
    } rows[] = {
        {"a polygon with a hole, wound back",
         {ring({{0, 0}, {0, 100}, {100, 100}, {100, 0}}), ring({{10, 10}, {20, 10}, {20, 20}, {10, 20}})},
         {closed(ring({{100, 0}, {100, 100}, {0, 100}, {0, 0}})),
          closed(ring({{10, 20}, {20, 20}, {20, 10}, {10, 10}}))}},
        {"two lobes",
         {ring({{100, 100}, {50, 50}, {0, 100}, {0, 0}, {50, 50}, {100, 0}})},
         {closed(ring({{50, 50}, {0, 100}, {0, 0}})), closed(ring({{100, 100}, {50, 50}, {100, 0}}))}},
        // The lower loop runs against the ring: a hole that touches the outer ring.
        {"an outer ring around a hole of its own",
         {ring({{0, 0}, {100, 0}, {50, 0}, {30, 40}, {70, 40}, {50, 0}, {100, 0}, {100, 100}, {0, 100}})},
         {closed(ring({{0, 0}, {100, 0}, {100, 100}, {0, 100}})),
          closed(ring({{50, 0}, {30, 40}, {70, 40}}))}},
        {"a hole in two that touch",
         {square, ring({{10, 10}, {10, 50}, {50, 50}, {50, 90}, {90, 90}, {90, 50}, {50, 50}, {50, 10}})},
         {closed(square), closed(ring({{50, 50}, {50, 90}, {90, 90}, {90, 50}})),
          closed(ring({{10, 10}, {10, 50}, {50, 50}, {50, 10}}))}},
        // Lobes left and right; the hole lies in the right one.
        {"holes go to the loop around them",
         {ring({{100, 100}, {50, 50}, {0, 100}, {0, 0}, {50, 50}, {100, 0}}),
          ring({{80, 40}, {80, 60}, {90, 60}, {90, 40}})},
         {closed(ring({{50, 50}, {0, 100}, {0, 0}})), closed(ring({{100, 100}, {50, 50}, {100, 0}})),
          closed(ring({{80, 40}, {80, 60}, {90, 60}, {90, 40}}))}},
        {"a notch down to the far edge",
         {ring({{0, 0}, {10, 0}, {10, 10}, {6, 10}, {5, 0}, {4, 10}, {0, 10}})},
         {closed(ring({{5, 0}, {10, 0}, {10, 10}, {6, 10}})),
          closed(ring({{0, 0}, {5, 0}, {4, 10}, {0, 10}}))}},
        {"a loop without area",
         {ring({{0, 0}, {10, 0}, {10, 10}, {0, 0}, {5, 0}, {0, 0}})},
         {closed(ring({{0, 0}, {10, 0}, {10, 10}}))}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(strictlySimplePolygons(row.polygon), row.result) << row.name;
    }
}
