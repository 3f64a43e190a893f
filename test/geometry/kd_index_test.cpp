/*
 * Checks a k-d index over points by comparing its range and radius searches with a plain scan of
 * the same list. The helpers make reproducible point lists that are crowded with duplicates,
 * sorted, or squeezed onto one line. An answer is a list of positions in the input list, and the
 * tests expect it in ascending order. Smaller tests then fix the bounds as inclusive and cover
 * points that all coincide.
 */
#include <vlr/geometry/kd_index.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using namespace vlr;

namespace {

// Each axis takes one of 41 values, so there are at most 1681 places and a list of 5000 has to
// repeat some. The seed is a parameter so that a failing row can be run again with the same
// points.
std::vector<Point<double>> randomPoints(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    // Coarse values, so that many points share coordinates and sit on bounds.
    std::uniform_int_distribution<int> coordinate(0, 40);
    std::vector<Point<double>> points;
    for (std::size_t i = 0; i < count; ++i) {
        points.emplace_back(coordinate(random) / 40.0, coordinate(random) / 40.0);
    }
    return points;
}

// Points the way real lists come: ordered along an axis, or all on one line, which leaves every
// split along it with a single value.
enum class Layout { Random, OrderedByX, OnOneColumn };

// The layout is applied before an index is built, so ids refer to positions after sorting. Sorting
// looks at x alone and moves whole points, and the column layout overwrites x but keeps the random
// y.
std::vector<Point<double>> pointsLaidOut(Layout layout, std::size_t count, unsigned seed) {
    auto points = randomPoints(count, seed);
    if (layout == Layout::OrderedByX) {
        std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    } else if (layout == Layout::OnOneColumn) {
        for (auto& point : points) {
            point.x = 0.5;
        }
    }
    return points;
}

} // namespace

// The scan defines the right answer, and the index has to match it in content and in order. The
// scan pushes ids as it counts up, so an index returning the right ids in tree order would fail.
// The row of 70000 points exceeds 65535, the largest id two bytes can hold.
TEST(KDIndex, RangeAndWithinMatchAScanOfEveryPoint) {
    struct Row {
        std::size_t count;
        std::uint16_t nodeSize;
        Layout layout = Layout::Random;
    };
    // Leaves of one, two and three points, a node one point above its leaf size, leaves scanned
    // in several blocks, and answers of ids past two bytes.
    const std::vector<Row> rows = {{0, 64},
                                   {1, 64},
                                   {70, 64},
                                   {1000, 64},
                                   {1000, 1},
                                   {5000, 16},
                                   {300, 2},
                                   {300, 3},
                                   {65, 64},
                                   {1000, 200},
                                   {70000, 64},
                                   {5000, 8, Layout::OrderedByX},
                                   {5000, 8, Layout::OnOneColumn},
                                   {300, 1, Layout::OnOneColumn}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " points, nodes of " + std::to_string(row.nodeSize) +
                     ", layout " + std::to_string(int(row.layout)));
        const auto points = pointsLaidOut(row.layout, row.count, unsigned(row.count + row.nodeSize));
        const KDIndex index(points, row.nodeSize);
        EXPECT_EQ(index.size(), row.count);
        std::mt19937 random(7);
        // Bounds run from -0.05 to 1.05 while points stay within 0 to 1, so some queries start or
        // end outside the data. Points and bounds divide the same integers by 40.0, which makes
        // equal coordinates equal as doubles and puts points exactly on a bound.
        std::uniform_int_distribution<int> coordinate(-2, 42);
        for (int query = 0; query < 50; ++query) {
            double minX = coordinate(random) / 40.0;
            double maxX = coordinate(random) / 40.0;
            double minY = coordinate(random) / 40.0;
            double maxY = coordinate(random) / 40.0;
            // The corners are drawn independently, so they are put in order first. The smaller
            // values then serve as the centre of the radius search below.
            if (minX > maxX) {
                std::swap(minX, maxX);
            }
            if (minY > maxY) {
                std::swap(minY, maxY);
            }
            // Bounds are inclusive.
            std::vector<std::uint32_t> inRange;
            for (std::uint32_t i = 0; i < points.size(); ++i) {
                if (points[i].x >= minX && points[i].x <= maxX && points[i].y >= minY &&
                    points[i].y <= maxY) {
                    inRange.push_back(i);
                }
            }
            EXPECT_EQ(index.range(minX, minY, maxX, maxY), inRange);

            // So is the radius: a point at exactly that distance is within.
            const double radius = (query % 10) / 40.0;
            std::vector<std::uint32_t> near;
            for (std::uint32_t i = 0; i < points.size(); ++i) {
                const double dx = points[i].x - minX;
                const double dy = points[i].y - minY;
                // Squared lengths are compared, so no root is taken. The index has to settle ties
                // at the rim as this expression does, or points at exactly the radius would
                // differ.
                if (dx * dx + dy * dy <= radius * radius) {
                    near.push_back(i);
                }
            }
            EXPECT_EQ(index.within(minX, minY, radius), near);
        }
    }
}

// The point (3, 4) is exactly 5 from the origin, as 9 + 16 = 25, and (1, 0) is exactly 1 away. The
// first two ranges have no height or no size at all and must still find the points on them.
TEST(KDIndex, FindsPointsOnTheBoundsThemselves) {
    const KDIndex index({{0, 0}, {1, 0}, {0.5, 0.5}, {3, 4}});
    EXPECT_EQ(index.range(0, 0, 1, 0), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(index.range(0.5, 0.5, 0.5, 0.5), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(index.within(0, 0, 5), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(index.within(0, 0, 1), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_TRUE(index.within(2, 2, 0).empty());
}

TEST(KDIndex, PointsSharingOnePlaceAreFoundTogether) {
    // Every split falls on the one value, so each descent must take both halves.
    const std::vector<Point<double>> points(300, Point<double>(0.25, 0.75));
    std::vector<std::uint32_t> all(points.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    // Each node size is below 300, so the points are split and not merely scanned as one leaf.
    for (const std::uint16_t nodeSize : {1, 8, 64}) {
        SCOPED_TRACE(nodeSize);
        const KDIndex index(points, nodeSize);
        EXPECT_EQ(index.within(0.25, 0.75, 0), all);
        EXPECT_EQ(index.range(0.25, 0.75, 0.25, 0.75), all);
        // A tiny step off the shared place must find nothing. Both coordinates are exact in
        // binary, so the radius of 0 above can match without any tolerance.
        EXPECT_TRUE(index.within(0.25, 0.7500001, 0).empty());
        EXPECT_TRUE(index.range(0.2500001, 0, 1, 1).empty());
    }
}
