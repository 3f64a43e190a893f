#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/polylabel.hpp>
#include <vlr/tile/vector_tile_data.hpp>
#include <vlr/util/compression.hpp>

#include "support/demo_data.hpp"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// The best inside point of a fine grid over the outer ring's box.
double bruteForceBest(const GeometryCollection& polygon, double step) {
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& p : polygon.front()) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    double best = 0;
    for (double x = minX; x <= maxX; x += step) {
        for (double y = minY; y <= maxY; y += step) {
            best = std::max(best, signedDistanceToPolygon({x, y}, polygon));
        }
    }
    return best;
}

// The signed distance measured against every edge of every ring, one after the other.
double scannedSignedDistance(double px, double py, const GeometryCollection& polygon) {
    bool inside = false;
    double minDistanceSquared = std::numeric_limits<double>::infinity();
    for (const GeometryCoordinates& ring : polygon) {
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const double ax = ring[i].x;
            const double ay = ring[i].y;
            const double dx = double(ring[j].x) - ring[i].x;
            const double dy = double(ring[j].y) - ring[i].y;
            const double length = dx * dx + dy * dy;
            const double inverseLengthSquared = length > 0 ? 1 / length : 0;
            if ((ay > py) != (ay + dy > py) && px < dx * (py - ay) / dy + ax) {
                inside = !inside;
            }
            double x = ax;
            double y = ay;
            const double t = ((px - x) * dx + (py - y) * dy) * inverseLengthSquared;
            if (t > 1) {
                x += dx;
                y += dy;
            } else if (t > 0) {
                x += dx * t;
                y += dy * t;
            }
            minDistanceSquared = std::min(minDistanceSquared, (px - x) * (px - x) + (py - y) * (py - y));
        }
    }
    const double distance = std::sqrt(minDistanceSquared);
    return inside ? distance : -distance;
}

// The search as published, every cell measured by the scan of every edge.
Point<double> scannedPole(const GeometryCollection& polygon, double precision) {
    struct Cell {
        double x, y, h, d, max;
    };
    const auto cell = [&](double x, double y, double h) {
        const double d = scannedSignedDistance(x, y, polygon);
        return Cell{x, y, h, d, d + h * std::sqrt(2.0)};
    };
    const GeometryCoordinates& outer = polygon.front();
    double minX = outer.front().x, minY = outer.front().y, maxX = minX, maxY = minY;
    for (const auto& p : outer) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    const double size = std::min(maxX - minX, maxY - minY);
    if (size == 0) {
        return {minX, minY};
    }
    const auto less = [](const Cell& a, const Cell& b) { return a.max < b.max; };
    std::priority_queue<Cell, std::vector<Cell>, decltype(less)> queue(less);
    for (double x = minX; x < maxX; x += size) {
        for (double y = minY; y < maxY; y += size) {
            queue.push(cell(x + size / 2, y + size / 2, size / 2));
        }
    }
    double area = 0, cx = 0, cy = 0;
    for (std::size_t i = 0, j = outer.size() - 1; i < outer.size(); j = i++) {
        const double f = double(outer[i].x) * outer[j].y - double(outer[j].x) * outer[i].y;
        cx += (double(outer[i].x) + outer[j].x) * f;
        cy += (double(outer[i].y) + outer[j].y) * f;
        area += f * 3;
    }
    Cell best = area == 0 ? cell(outer.front().x, outer.front().y, 0) : cell(cx / area, cy / area, 0);
    const Cell centre = cell(minX + (maxX - minX) / 2, minY + (maxY - minY) / 2, 0);
    if (centre.d > best.d) {
        best = centre;
    }
    while (!queue.empty()) {
        const Cell c = queue.top();
        queue.pop();
        if (c.d > best.d) {
            best = c;
        }
        if (c.max - best.d <= precision) {
            continue;
        }
        const double h = c.h / 2;
        queue.push(cell(c.x - h, c.y - h, h));
        queue.push(cell(c.x + h, c.y - h, h));
        queue.push(cell(c.x - h, c.y + h, h));
        queue.push(cell(c.x + h, c.y + h, h));
    }
    return {best.x, best.y};
}

// Points where a wrongly skipped edge shows: a grid over the polygon's box and a margin around
// it, the vertices, the middles of the edges and points just beside them.
std::vector<Point<double>> probesOf(const GeometryCollection& polygon, std::size_t grid,
                                    std::size_t maxPerRing) {
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto& ring : polygon) {
        for (const auto& p : ring) {
            minX = std::min(minX, double(p.x));
            minY = std::min(minY, double(p.y));
            maxX = std::max(maxX, double(p.x));
            maxY = std::max(maxY, double(p.y));
        }
    }
    const double marginX = (maxX - minX) / 4 + 1;
    const double marginY = (maxY - minY) / 4 + 1;
    std::vector<Point<double>> probes;
    for (std::size_t i = 0; i <= grid; ++i) {
        for (std::size_t j = 0; j <= grid; ++j) {
            probes.push_back({minX - marginX + (maxX - minX + 2 * marginX) * double(i) / double(grid),
                              minY - marginY + (maxY - minY + 2 * marginY) * double(j) / double(grid)});
        }
    }
    for (const auto& ring : polygon) {
        const std::size_t stride = std::max<std::size_t>(1, ring.size() / maxPerRing);
        for (std::size_t i = 0; i + 1 < ring.size(); i += stride) {
            const Point<double> a{double(ring[i].x), double(ring[i].y)};
            const Point<double> b{double(ring[i + 1].x), double(ring[i + 1].y)};
            probes.push_back(a);
            probes.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
            probes.push_back({(a.x + b.x) / 2 + 0.37, (a.y + b.y) / 2 - 0.29});
            probes.push_back({a.x - 3.5, a.y + 2.25});
            // Beside the edge, nearer and farther than rounding could ever matter to a crossing.
            for (const double offset : {1e-9, -1e-6, 1e-4, -2e-3, 1e-2}) {
                probes.push_back({(a.x + b.x) / 2 + offset, (a.y + b.y) / 2});
            }
        }
    }
    return probes;
}

std::size_t firstMismatch(const GeometryCollection& polygon, const std::vector<Point<double>>& probes) {
    for (std::size_t i = 0; i < probes.size(); ++i) {
        if (signedDistanceToPolygon(probes[i], polygon) !=
            scannedSignedDistance(probes[i].x, probes[i].y, polygon)) {
            return i;
        }
    }
    return probes.size();
}

// The same point to the bit: a signed zero or a rounding apart shows.
bool sameBits(const Point<double>& a, const Point<double>& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y);
}

GeometryCoordinate at(double x, double y) {
    return {static_cast<std::int16_t>(std::lround(x)), static_cast<std::int16_t>(std::lround(y))};
}

// A regular polygon, closed, turned by angle.
GeometryCoordinates regular(double cx, double cy, double radius, int n, double angle) {
    GeometryCoordinates ring;
    for (int i = 0; i < n; ++i) {
        const double a = angle + 2 * std::numbers::pi * i / n;
        ring.push_back(at(cx + radius * std::cos(a), cy + radius * std::sin(a)));
    }
    ring.push_back(ring.front());
    return ring;
}

GeometryCoordinates rectangle(double x0, double y0, double x1, double y1) {
    return {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1), at(x0, y0)};
}

// A band wound turns times around the centre, as wide as the gap between its windings.
GeometryCoordinates spiral(double cx, double cy, double turns, double pitch, int steps) {
    GeometryCoordinates outward;
    GeometryCoordinates inward;
    for (int i = 0; i <= steps; ++i) {
        const double a = 2 * std::numbers::pi * turns * i / steps;
        const double r = pitch * (1 + a / (2 * std::numbers::pi));
        outward.push_back(at(cx + (r + pitch / 2) * std::cos(a), cy + (r + pitch / 2) * std::sin(a)));
        inward.push_back(at(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    GeometryCoordinates ring(outward.begin(), outward.end());
    ring.insert(ring.end(), inward.rbegin(), inward.rend());
    ring.push_back(ring.front());
    return ring;
}

// A ring around the centre of random radii at random angles, in order, so that it is simple.
GeometryCoordinates randomStar(std::mt19937& random, double cx, double cy, double radius, int n) {
    std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> scale(0.15, 1.0);
    std::vector<double> angles(static_cast<std::size_t>(n));
    for (double& a : angles) {
        a = angle(random);
    }
    std::sort(angles.begin(), angles.end());
    GeometryCoordinates ring;
    for (const double a : angles) {
        const double r = radius * scale(random);
        ring.push_back(at(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    ring.push_back(ring.front());
    return ring;
}

GeometryCoordinates circle(double cx, double cy, double radius, int n, double wobble) {
    GeometryCoordinates ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        const double r = radius * (1 + wobble * std::sin(37 * a) * std::cos(11 * a));
        ring.push_back({static_cast<std::int16_t>(std::lround(cx + r * std::cos(a))),
                        static_cast<std::int16_t>(std::lround(cy + r * std::sin(a)))});
    }
    ring.push_back(ring.front());
    return ring;
}

} // namespace

TEST(Polylabel, SignedDistanceIsPositiveInsideAndNegativeOutsideAndInHoles) {
    const GeometryCollection square{{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}},
                                    {{40, 40}, {60, 40}, {60, 60}, {40, 60}, {40, 40}}};
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({20, 50}, square), 20);
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({50, 50}, square), -10);
    EXPECT_DOUBLE_EQ(signedDistanceToPolygon({-30, 50}, square), -30);
}

TEST(Polylabel, FindsThePoleOfShapesWithinThePrecision) {
    struct Case {
        const char* name;
        GeometryCollection polygon;
    };
    const Case cases[] = {
        {"square", {{{0, 0}, {400, 0}, {400, 400}, {0, 400}, {0, 0}}}},
        {"L shape", {{{0, 0}, {600, 0}, {600, 150}, {150, 150}, {150, 800}, {0, 800}, {0, 0}}}},
        {"ring with a hole",
         {{{0, 0}, {800, 0}, {800, 800}, {0, 800}, {0, 0}},
          {{200, 200}, {600, 200}, {600, 600}, {200, 600}, {200, 200}}}},
        {"thin diagonal", {{{0, 0}, {30, 0}, {1000, 970}, {1000, 1000}, {970, 1000}, {0, 30}, {0, 0}}}},
    };
    for (const Case& c : cases) {
        const Point<double> pole = poleOfInaccessibility(c.polygon, 16);
        const double found = signedDistanceToPolygon(pole, c.polygon);
        EXPECT_GT(found, 0) << c.name;
        EXPECT_GE(found, bruteForceBest(c.polygon, 4) - 16) << c.name;
    }
}

TEST(Polylabel, DegeneratePolygonsGiveACornerOfTheirBox) {
    EXPECT_EQ(poleOfInaccessibility({{{5, 5}, {50, 5}, {90, 5}}}, 16), (Point<double>{5, 5}));
    EXPECT_EQ(poleOfInaccessibility({}, 16), (Point<double>{0, 0}));
    EXPECT_EQ(poleOfInaccessibility({{}}, 16), (Point<double>{0, 0}));
}

// Whether the pole, taken to floats as a label's anchor is, lies in [0, 8192) on both axes.
bool anchoredInTile(const Point<double>& pole) {
    const auto in = [](double v) { return static_cast<float>(v) >= 0 && static_cast<float>(v) < 8192; };
    return in(pole.x) && in(pole.y);
}

TEST(Polylabel, APoleIsRuledOutOfTheTileOnlyWhenItLiesOutside) {
    struct Case {
        const char* name;
        GeometryCollection polygon;
        bool mayLieWithin;
    };
    std::mt19937 random(7);
    const Case cases[] = {
        {"inside", {rectangle(100, 100, 500, 300)}, true},
        {"left of the tile", {rectangle(-120, 100, -10, 400)}, false},
        {"right of the tile", {rectangle(8200, 100, 8300, 400)}, false},
        {"above the tile", {rectangle(100, -200, 400, -1)}, false},
        {"below the tile, on its far edge", {rectangle(100, 8192, 400, 8300)}, false},
        {"touching the near edge", {rectangle(-100, 100, 0, 400)}, true},
        {"across the edge", {rectangle(-100, 100, 50, 400)}, true},
        // Two cells wide, the second reaching into the tile.
        {"its grid reaching in", {rectangle(-150, 100, -10, 200)}, true},
        {"outside on one axis only", {rectangle(-300, 100, -200, 8000)}, false},
        {"star left of the tile", {randomStar(random, -200, 4000, 150, 12)}, false},
        {"an empty polygon", {}, true},
    };
    // Found, it is the pole; ruled out, the pole lies outside.
    const auto check = [](const GeometryCollection& polygon) {
        const std::optional<Point<double>> within = poleOfInaccessibilityWithin(polygon, 16, 8192);
        const Point<double> pole = poleOfInaccessibility(polygon, 16);
        EXPECT_TRUE(within ? sameBits(*within, pole) : !anchoredInTile(pole));
        return within.has_value();
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.polygon), c.mayLieWithin) << c.name;
    }
    // Shapes swept across each edge of the tile.
    std::size_t ruledOut = 0;
    for (int step = -40; step <= 40; ++step) {
        const double offset = step * 7.5;
        for (const double edge : {0.0, 8192.0}) {
            const GeometryCollection polygons[] = {
                {randomStar(random, edge + offset, 4000, 160, 9)},
                {randomStar(random, 4000, edge + offset, 160, 9)},
                {regular(edge + offset, edge - offset, 90, 5, 0.3)},
                {rectangle(edge + offset - 30, 2000, edge + offset + 45, 2000 + 20 + step * step)},
            };
            for (const GeometryCollection& polygon : polygons) {
                ruledOut += check(polygon) ? 0 : 1;
            }
        }
    }
    EXPECT_GT(ruledOut, 100u);
}

TEST(Polylabel, AManyVertexPolygonIsSolvedWithoutScanningEveryCell) {
    // 60,000 vertices on a circle of radius 4000: the pole is the centre.
    GeometryCoordinates ring;
    const int n = 60000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring.push_back({static_cast<std::int16_t>(std::lround(4096 + 4000 * std::cos(a))),
                        static_cast<std::int16_t>(std::lround(4096 + 4000 * std::sin(a)))});
    }
    ring.push_back(ring.front());
    const Point<double> pole = poleOfInaccessibility({ring}, 16);
    EXPECT_NEAR(pole.x, 4096, 20);
    EXPECT_NEAR(pole.y, 4096, 20);
}

// The search on the processor's widest lanes and on two lanes only.
class PolylabelLanes : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { allowWideLanesInPoleSearch(GetParam()); }
    void TearDown() override { allowWideLanesInPoleSearch(true); }
};

INSTANTIATE_TEST_SUITE_P(Lanes, PolylabelLanes, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& lanes) {
                             return lanes.param ? "Widest" : "Two";
                         });

TEST_P(PolylabelLanes, PoleAndDistancesAreThoseOfTheScanOfEveryEdgeToTheBit) {
    struct Case {
        const char* name;
        GeometryCollection polygon;
    };
    // A comb: long teeth whose neighbours lie far apart along the ring but close in the plane;
    // with few teeth, few enough edges to be measured without the hierarchy of boxes.
    const auto combOf = [](std::int16_t width) {
        GeometryCoordinates comb{{0, 0}, {width, 0}};
        for (std::int16_t x = width; x > 0; x = static_cast<std::int16_t>(x - 200)) {
            comb.push_back({x, 3000});
            comb.push_back({static_cast<std::int16_t>(x - 100), 3000});
            comb.push_back({static_cast<std::int16_t>(x - 100), 200});
            comb.push_back({static_cast<std::int16_t>(x - 200), 200});
        }
        comb.push_back({0, 0});
        return comb;
    };
    GeometryCollection holes{circle(4096, 4096, 4000, 3000, 0.05)};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            holes.push_back(circle(1600 + 1200 * i, 1600 + 1200 * j, 300, 40, 0.2));
        }
    }
    const Case cases[] = {
        {"triangle", {{{0, 0}, {100, 0}, {0, 100}, {0, 0}}}},
        {"open ring", {{{0, 0}, {300, 0}, {300, 300}, {0, 300}}}},
        {"repeated points", {{{0, 0}, {0, 0}, {500, 0}, {500, 0}, {500, 500}, {0, 500}, {0, 0}, {0, 0}}}},
        {"flat", {{{5, 5}, {50, 5}, {90, 5}}}},
        // A long plateau of centres equally far from the outline, and bounds that tie with them.
        {"long strip", {{{0, 0}, {4000, 0}, {4000, 96}, {0, 96}, {0, 0}}}},
        {"long strip with an odd width", {{{0, 0}, {4000, 0}, {4000, 75}, {0, 75}, {0, 0}}}},
        // A spike draws the centroid and the box's centre off the plateau.
        {"long strip with a spike",
         {{{0, 0},
           {4000, 0},
           {4000, 96},
           {3990, 96},
           {3990, 2000},
           {3980, 2000},
           {3980, 96},
           {0, 96},
           {0, 0}}}},
        {"long strip with a spike and an odd width",
         {{{0, 0},
           {4000, 0},
           {4000, 75},
           {3990, 75},
           {3990, 2000},
           {3980, 2000},
           {3980, 75},
           {0, 75},
           {0, 0}}}},
        {"wobbly circle", {circle(4096, 4096, 4000, 6000, 0.1)}},
        {"comb", {combOf(4000)}},
        {"comb of five teeth", {combOf(1000)}},
        {"ring with 25 holes", holes},
        {"hole outside the outer ring", {circle(0, 0, 500, 100, 0), circle(3000, 3000, 200, 50, 0)}},
    };
    for (const Case& c : cases) {
        if (!c.polygon.front().empty()) {
            EXPECT_EQ(poleOfInaccessibility(c.polygon, 16), scannedPole(c.polygon, 16)) << c.name;
        }
        const auto probes = probesOf(c.polygon, 40, 300);
        const std::size_t mismatch = firstMismatch(c.polygon, probes);
        EXPECT_EQ(mismatch, probes.size())
            << c.name << " at " << probes[std::min(mismatch, probes.size() - 1)].x << ", "
            << probes[std::min(mismatch, probes.size() - 1)].y;
    }
}

// Every count of edges around a multiple of the lane widths, on both sides of the count above which
// the edges get a hierarchy of boxes, with and without a hole, far from the origin, so that an edge
// left over from the lanes, or one that rounds them up, shows in the pole or in a distance.
TEST_P(PolylabelLanes, EveryCountOfEdgesGivesTheScanOfEveryEdge) {
    for (const int sides : {3, 4, 5, 6, 7, 8, 9, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70}) {
        // circle() closes its ring, which adds an edge of no length.
        const GeometryCollection polygons[] = {
            {circle(5000, 6000, 900, sides - 1, 0.15)},
            {circle(5000, 6000, 900, sides - 1, 0.15), circle(5100, 6050, 200, 4, 0)},
        };
        for (const GeometryCollection& polygon : polygons) {
            EXPECT_EQ(poleOfInaccessibility(polygon, 16), scannedPole(polygon, 16))
                << sides << " edges, " << polygon.size() << " rings";
            const auto probes = probesOf(polygon, 24, 100);
            const std::size_t mismatch = firstMismatch(polygon, probes);
            EXPECT_EQ(mismatch, probes.size()) << sides << " edges, " << polygon.size() << " rings";
        }
    }
}

// Shapes whose searches meet many cells of one bound and one distance (squares, regular polygons,
// crosses, grids of holes), thin and winding ones, and random ones: the pole is that of the
// plain search to the bit.
TEST_P(PolylabelLanes, PolesOfSymmetricWindingAndRandomPolygonsAreThoseOfThePlainSearch) {
    struct Case {
        std::string name;
        GeometryCollection polygon;
    };
    std::vector<Case> cases;
    // A tile's whole box with its buffer, as every tile inside a large polygon holds it.
    cases.push_back({"tile box", {rectangle(-128, -128, 8320, 8320)}});
    for (const int side : {1, 2, 3, 17, 32, 33, 64, 100, 255, 256, 1000, 4096, 8191}) {
        cases.push_back({"square of " + std::to_string(side), {rectangle(10, 20, 10 + side, 20 + side)}});
        cases.push_back({"square of " + std::to_string(side) + " counter-clockwise",
                         {{at(0, 0), at(0, side), at(side, side), at(side, 0), at(0, 0)}}});
        cases.push_back(
            {"rectangle of " + std::to_string(side), {rectangle(-300, 0, -300 + 3 * side, side)}});
        cases.push_back({"square of " + std::to_string(side) + " with a centred hole",
                         {rectangle(0, 0, 3 * side, 3 * side), rectangle(side, side, 2 * side, 2 * side)}});
    }
    for (int n = 3; n <= 12; ++n) {
        for (const double radius : {50.0, 700.0, 4000.0}) {
            for (const double angle : {0.0, std::numbers::pi / n, 0.3}) {
                cases.push_back(
                    {std::to_string(n) + "-gon of " + std::to_string(radius) + " at " + std::to_string(angle),
                     {regular(4096, 4096, radius, n, angle)}});
            }
        }
    }
    cases.push_back(
        {"cross",
         {{at(300, 0), at(600, 0), at(600, 300), at(900, 300), at(900, 600), at(600, 600), at(600, 900),
           at(300, 900), at(300, 600), at(0, 600), at(0, 300), at(300, 300), at(300, 0)}}});
    for (const int holes : {2, 3, 6}) {
        GeometryCollection grid{rectangle(0, 0, 1000 * holes, 1000 * holes)};
        for (int i = 0; i < holes; ++i) {
            for (int j = 0; j < holes; ++j) {
                grid.push_back(rectangle(1000 * i + 300, 1000 * j + 300, 1000 * i + 700, 1000 * j + 700));
            }
        }
        cases.push_back({"grid of " + std::to_string(holes * holes) + " square holes", grid});
    }
    // Holes whose edges lie on the lines the cells' centres take: centres fall on edges, where only
    // the division tells inside from outside, among enough edges for the hierarchy of boxes.
    GeometryCollection onTheLines{rectangle(0, 0, 4096, 4096)};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            onTheLines.push_back(rectangle(512 * i + 128, 512 * j + 128, 512 * i + 256, 512 * j + 384));
        }
    }
    cases.push_back({"holes on the cells' lines", onTheLines});
    cases.push_back({"spiral of three turns", {spiral(4096, 4096, 3, 400, 300)}});
    cases.push_back({"spiral of eight turns", {spiral(4096, 4096, 8, 220, 2000)}});
    cases.push_back({"tight spiral", {spiral(1000, 1000, 5, 40, 400)}});
    std::mt19937 random(20261228);
    for (int i = 0; i < 120; ++i) {
        const int n = 3 + i % 40 + (i % 7 == 0 ? 200 : 0);
        GeometryCollection polygon{randomStar(random, 4096, 4096, 300 + 30 * i, n)};
        if (i % 3 == 0) {
            // Holes well inside the star's least radius.
            for (int k = 0; k < 1 + i % 5; ++k) {
                polygon.push_back(regular(4096 + 12.0 * i * std::cos(k * 1.3),
                                          4096 + 12.0 * i * std::sin(k * 1.3), 5 + i % 11, 4 + k, 0.1 * k));
            }
        }
        cases.push_back(
            {"random star " + std::to_string(i) + " of " + std::to_string(n) + " points", polygon});
    }
    for (const Case& c : cases) {
        const Point<double> pole = poleOfInaccessibility(c.polygon, 16);
        const Point<double> plain = scannedPole(c.polygon, 16);
        EXPECT_TRUE(sameBits(pole, plain))
            << c.name << ": " << pole.x << ", " << pole.y << " against " << plain.x << ", " << plain.y;
    }
    // A precision finer than a unit, where ties among the smallest cells decide.
    for (const int side : {7, 64, 300}) {
        const GeometryCollection square{rectangle(0, 0, side, side)};
        for (const double precision : {0.01, 0.5, 1.0}) {
            EXPECT_TRUE(sameBits(poleOfInaccessibility(square, precision), scannedPole(square, precision)))
                << side << " at " << precision;
        }
    }
}

// Searches one after another on one thread, over one area, each of a size that leaves the storage
// of the one before it too small, too large or just right, first in one order, then in the
// other, so that whatever an earlier search left behind shows if it is ever read: every pole is
// the plain search's, and a polygon searched after another gives its first pole.
TEST_P(PolylabelLanes, SearchesInTurnGiveThePolesOfThePlainSearch) {
    const GeometryCollection polygons[] = {
        {rectangle(96, 96, 8096, 8096)},
        {circle(4096, 4096, 4000, 3001, 0.1)},
        {regular(4096, 4096, 900, 6, 0.2)},
        {circle(4096, 4096, 2500, 250, 0.2), rectangle(3900, 3900, 4100, 4100)},
        {rectangle(-128, -128, 8320, 8320)},
        {regular(4096, 4096, 3000, 9, 0)},
        {circle(4096, 4096, 4000, 1201, 0.05)},
        {rectangle(0, 4000, 8000, 4075)},
    };
    const std::size_t count = std::size(polygons);
    std::vector<Point<double>> first;
    for (std::size_t i = 0; i < count; ++i) {
        first.push_back(poleOfInaccessibility(polygons[i], 16));
        EXPECT_TRUE(sameBits(first[i], scannedPole(polygons[i], 16))) << "polygon " << i;
    }
    for (std::size_t i = count; i-- > 0;) {
        EXPECT_TRUE(sameBits(poleOfInaccessibility(polygons[i], 16), first[i]))
            << "polygon " << i << " searched again";
    }
}

// Strips and strips with a notch hold plateaus of centres equally far from the outline whose
// bounds tie too: which of them wins is the queue's order alone.
TEST_P(PolylabelLanes, PolesOnPlateausAreThoseOfTheScanOfEveryEdge) {
    for (std::int16_t width = 300; width <= 4000; width = static_cast<std::int16_t>(width + 233)) {
        for (std::int16_t height = 20; height <= 260; height = static_cast<std::int16_t>(height + 17)) {
            const std::int16_t notch = static_cast<std::int16_t>(width / 3);
            const GeometryCollection strips[] = {
                {{{0, 0}, {width, 0}, {width, height}, {0, height}, {0, 0}}},
                {{{0, 0},
                  {width, 0},
                  {width, height},
                  {static_cast<std::int16_t>(notch + 10), height},
                  {static_cast<std::int16_t>(notch + 10), static_cast<std::int16_t>(height / 2)},
                  {notch, static_cast<std::int16_t>(height / 2)},
                  {notch, height},
                  {0, height},
                  {0, 0}}},
            };
            for (const GeometryCollection& strip : strips) {
                EXPECT_EQ(poleOfInaccessibility(strip, 16), scannedPole(strip, 16))
                    << width << " by " << height << " with " << strip.front().size() << " points";
            }
        }
    }
}

TEST_P(PolylabelLanes, PoleAndDistancesAreThoseOfTheScanOfEveryEdgeOverTheDemoCountries) {
    std::size_t polygons = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "polylabel-demo");
        db.setDatabaseName(QString::fromStdString(vlr::test::demoMBTilesPath()));
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        ASSERT_TRUE(db.open());
        QSqlQuery query(
            "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles WHERE zoom_level <= 2", db);
        ASSERT_TRUE(query.exec());
        while (query.next()) {
            const QByteArray blob = query.value(3).toByteArray();
            VectorTileData data(std::make_shared<const std::string>(
                util::decompress(std::string(blob.data(), blob.size()), 47)));
            const auto layer = data.getLayer("countries");
            ASSERT_TRUE(layer);
            for (std::size_t i = 0; i < layer->featureCount(); ++i) {
                for (const auto& polygon : groupRingsIntoPolygons(layer->getFeature(i)->getGeometries())) {
                    ASSERT_EQ(poleOfInaccessibility(polygon, 16), scannedPole(polygon, 16))
                        << query.value(0).toInt() << "/" << query.value(1).toInt() << "/"
                        << query.value(2).toInt() << " feature " << i;
                    const auto probes = probesOf(polygon, 8, 40);
                    const std::size_t mismatch = firstMismatch(polygon, probes);
                    ASSERT_EQ(mismatch, probes.size())
                        << query.value(0).toInt() << "/" << query.value(1).toInt() << "/"
                        << query.value(2).toInt() << " feature " << i;
                    ++polygons;
                }
            }
        }
    }
    QSqlDatabase::removeDatabase("polylabel-demo");
    EXPECT_GT(polygons, 300u);
}
