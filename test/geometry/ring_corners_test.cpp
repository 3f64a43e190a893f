/*
 * Runs ringCorners over a table of rings and compares each result with the exact corners expected,
 * then feeds it rings that enclose nothing. Rings are written open or closed, but the expected
 * corners never repeat the first point at the end.
 */
#include <vlr/geometry/ring_corners.hpp>

#include <gtest/gtest.h>

using namespace vlr;

namespace {

// Takes int pairs so that the tables can use plain literals; values must fit in 16 bits, as the
// casts narrow them without a check.
GeometryCoordinates ring(std::initializer_list<std::pair<int, int>> points) {
    GeometryCoordinates out;
    for (const auto& [x, y] : points) {
        out.emplace_back(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
    }
    return out;
}

} // namespace

TEST(RingCorners, DropsRepeatedAndCollinearPointsAcrossTheEnd) {
    const auto square = ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    const struct {
        const char* name;
        GeometryCoordinates input;
        GeometryCoordinates corners;
    } rows[] = {
        {"corners only", square, square},
        {"closed", ring({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), square},
        {"repeated points", ring({{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}}), square},
        {"points along edges", ring({{0, 0}, {5, 0}, {10, 0}, {10, 3}, {10, 10}, {0, 10}, {0, 4}}), square},
        {"a spike that doubles back", ring({{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}, {0, 10}}), square},
        {"a spike out of a corner", ring({{0, 0}, {10, 0}, {10, 10}, {20, 20}, {10, 10}, {0, 10}}), square},
        {"starting inside an edge", ring({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}),
         ring({{10, 0}, {10, 10}, {0, 10}, {0, 0}})},
        {"a spike across the end", ring({{0, 0}, {-5, -5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}), square},
        {"a spike at the start", ring({{10, 20}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}}),
         ring({{10, 10}, {0, 10}, {0, 0}, {10, 0}})},
    };
    // The comparison is ordered, so the start point counts too: {5, 0} lies between {0, 0} and
    // {10, 0}, so that row's result begins at {10, 0}.
    for (const auto& row : rows) {
        EXPECT_EQ(ringCorners(row.input), row.corners) << row.name;
    }
    // Rings without area.
    for (const auto& flat : {ring({{0, 0}, {5, 5}, {10, 10}, {3, 3}}), ring({{4, 4}, {4, 4}, {4, 4}}),
                             ring({{0, 0}, {10, 0}, {0, 0}, {10, 0}}), GeometryCoordinates()}) {
        // Fewer than three corners is the whole requirement; one or two leftover points pass as
        // well as none.
        EXPECT_LT(ringCorners(flat).size(), 3u);
    }
}
