// The pole of inaccessibility of every country polygon of the demo archive, and of a polygon of
// 60,000 vertices, beside the same search that measures every cell against every edge (the
// baseline, kept here as it was). Both must find the same pole to the bit, checked before timing.
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/polylabel.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include "demo_archive.hpp"
#include "ratio_reporter.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vlr;

namespace scan {

// The polygon's edges with what the distance to each needs, worked out once: every cell of the
// search measures against all of them.
class Edges {
public:
    // The index j trails i, so the first edge of a ring joins its first point to its last. A ring
    // is therefore closed whether or not it repeats its first point; when it does, that edge has
    // zero length.
    explicit Edges(const GeometryCollection& polygon) {
        for (const GeometryCoordinates& ring : polygon) {
            if (ring.empty()) {
                continue;
            }
            for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
                Edge edge;
                edge.ax = ring[i].x;
                edge.ay = ring[i].y;
                edge.dx = double(ring[j].x) - ring[i].x;
                edge.dy = double(ring[j].y) - ring[i].y;
                const double length = edge.dx * edge.dx + edge.dy * edge.dy;
                // An edge of zero length keeps 0 here instead of dividing by zero: t in
                // signedDistance then comes out 0 and the distance is measured to the edge's
                // single point.
                edge.inverseLengthSquared = length > 0 ? 1 / length : 0;
                edges_.push_back(edge);
            }
        }
    }

    // Positive inside the polygon, negative outside, by the even-odd rule over the edges of all
    // rings together, so a point in a hole counts as outside. With no edges the result is minus
    // infinity.
    double signedDistance(double px, double py) const {
        bool inside = false;
        double minDistanceSquared = std::numeric_limits<double>::infinity();
        for (const Edge& e : edges_) {
            const double by = e.ay + e.dy;
            // Exactly one end must lie strictly above py, so a vertex level with the point is not
            // counted twice, and a horizontal edge never reaches the division by its zero dy. For
            // an edge from (10, 0) to (10, 10) and the point (3, 5), 3 < 10 flips the flag.
            if ((e.ay > py) != (by > py) && px < e.dx * (py - e.ay) / e.dy + e.ax) {
                inside = !inside;
            }
            double x = e.ax;
            double y = e.ay;
            // Where the point projects onto the edge: 0 at a, 1 at the other end, clamped to the
            // ends below. From (0, 0) with dx 10 and dy 0, the point (4, 3) gives 40 * 0.01 = 0.4,
            // so the nearest point is (4, 0) and the squared distance 9.
            const double t = ((px - x) * e.dx + (py - y) * e.dy) * e.inverseLengthSquared;
            if (t > 1) {
                x += e.dx;
                y += e.dy;
            } else if (t > 0) {
                x += e.dx * t;
                y += e.dy * t;
            }
            const double ex = px - x;
            const double ey = py - y;
            minDistanceSquared = std::min(minDistanceSquared, ex * ex + ey * ey);
        }
        const double distance = std::sqrt(minDistanceSquared);
        return inside ? distance : -distance;
    }

private:
    struct Edge {
        double ax;
        double ay;
        double dx;
        double dy;
        double inverseLengthSquared;
    };
    std::vector<Edge> edges_;
};

// A square of the search, measured at its centre as it is built. A corner lies h * sqrt(2) from
// the centre and the distance cannot grow faster than one moves, which gives the bound: d = 5 and
// h = 8 make max about 16.3. Members initialise in declaration order, so d must stay declared
// before max.
struct Cell {
    Cell(double x_, double y_, double h_, const Edges& edges)
        : x(x_)
        , y(y_)
        , h(h_)
        , d(edges.signedDistance(x_, y_))
        , max(d + h_ * std::sqrt(2.0)) {}

    double x;
    double y;
    // Half the cell's size.
    double h;
    // From the centre to the polygon.
    double d;
    // The most any point of the cell can have.
    double max;
};

// The ring's centroid, or its first point when it has no area.
Cell centroidCell(const GeometryCollection& polygon, const Edges& edges) {
    // The ring must not be empty, or size() - 1 below would wrap; scannedPole returns before
    // calling here in that case.
    const GeometryCoordinates& ring = polygon.front();
    double area = 0;
    double cx = 0;
    double cy = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double f = double(ring[i].x) * ring[j].y - double(ring[j].x) * ring[i].y;
        cx += (double(ring[i].x) + ring[j].x) * f;
        cy += (double(ring[i].y) + ring[j].y) * f;
        // Sums to six times the signed area, the divisor the centroid formula needs. For the
        // square (0, 0), (2, 0), (2, 2), (0, 2), cx, cy and area all reach -24, giving (1, 1); the
        // winding's sign cancels out.
        area += f * 3;
    }
    if (area == 0) {
        return Cell(ring.front().x, ring.front().y, 0, edges);
    }
    return Cell(cx / area, cy / area, 0, edges);
}

// Best-first search: cells cover the outer ring's box, the one with the highest bound is taken
// first, and it is split in four while it could still beat the best centre by more than precision.
// Holes count only through the edges.
Point<double> scannedPole(const GeometryCollection& polygon, double precision) {
    if (polygon.empty() || polygon.front().empty()) {
        return {0, 0};
    }
    const GeometryCoordinates& outer = polygon.front();
    double minX = outer.front().x;
    double minY = outer.front().y;
    double maxX = minX;
    double maxY = minY;
    for (const GeometryCoordinate& p : outer) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    const double width = maxX - minX;
    const double height = maxY - minY;
    const double cellSize = std::min(width, height);
    // A ring flat in x or y has no interior to search, and a cell size of 0 would keep the loops
    // below from ever advancing.
    if (cellSize == 0) {
        return {minX, minY};
    }
    double h = cellSize / 2;
    const Edges edges(polygon);

    auto lessPromising = [](const Cell& a, const Cell& b) { return a.max < b.max; };
    std::priority_queue<Cell, std::vector<Cell>, decltype(lessPromising)> queue(lessPromising);
    // Squares as wide as the box's shorter side cover it, the last one overhanging if need be: a
    // box of 100 by 30 gets four cells, starting at 0, 30, 60 and 90.
    for (double x = minX; x < maxX; x += cellSize) {
        for (double y = minY; y < maxY; y += cellSize) {
            queue.push(Cell(x + h, y + h, h, edges));
        }
    }

    // The centroid and the box's centre are first guesses with h = 0. A good one raises best.d
    // early, so more cells are dropped unsplit.
    Cell best = centroidCell(polygon, edges);
    const Cell boxCentre(minX + width / 2, minY + height / 2, 0, edges);
    if (boxCentre.d > best.d) {
        best = boxCentre;
    }

    while (!queue.empty()) {
        const Cell cell = queue.top();
        queue.pop();
        if (cell.d > best.d) {
            best = cell;
        }
        // This also ends the search: best.d is at least cell.d here, so a cell goes unsplit once h
        // * sqrt(2) is within precision. With 16, h = 11 gives 15.6 and stops.
        if (cell.max - best.d <= precision) {
            continue;
        }
        // The children's centres sit half of the old h away on both axes: a centre at 16 with h =
        // 16 yields centres at 8 and 24 with h = 8.
        h = cell.h / 2;
        queue.push(Cell(cell.x - h, cell.y - h, h, edges));
        queue.push(Cell(cell.x + h, cell.y - h, h, edges));
        queue.push(Cell(cell.x - h, cell.y + h, h, edges));
        queue.push(Cell(cell.x + h, cell.y + h, h, edges));
    }
    return {best.x, best.y};
}

} // namespace scan

// Filled by main before the benchmarks run and only read by them.
std::vector<GeometryCollection> countries;
GeometryCollection manyVertices;

void BM_ScannedPoles(benchmark::State& state) {
    for (auto _ : state) {
        for (const GeometryCollection& polygon : countries) {
            benchmark::DoNotOptimize(scan::scannedPole(polygon, 16));
        }
    }
    state.counters["polygons"] = static_cast<double>(countries.size());
}
void BM_Poles(benchmark::State& state) {
    for (auto _ : state) {
        for (const GeometryCollection& polygon : countries) {
            benchmark::DoNotOptimize(poleOfInaccessibility(polygon, 16));
        }
    }
    state.counters["polygons"] = static_cast<double>(countries.size());
}
void BM_ScannedPoleManyVertices(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan::scannedPole(manyVertices, 16));
    }
}
void BM_PoleManyVertices(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(poleOfInaccessibility(manyVertices, 16));
    }
}

BENCHMARK(BM_ScannedPoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Poles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScannedPoleManyVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoleManyVertices)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    for (const auto& tile : bench::readDemoArchive(VELLORA_DEMO_ARCHIVE)) {
        VectorTileData data(tile.bytes);
        auto layer = data.getLayer("countries");
        if (!layer) {
            continue;
        }
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            for (auto& polygon : groupRingsIntoPolygons(layer->getFeature(i)->getGeometries())) {
                // The checks and the error message below read polygon.front(), so polygons without
                // an outer ring are left out.
                if (!polygon.empty() && !polygon.front().empty()) {
                    countries.push_back(std::move(polygon));
                }
            }
        }
    }
    GeometryCoordinates ring;
    const int n = 60000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        // The radius stays within 3600 and 4400, so coordinates fit in 16 bits. Where it hardly
        // changes, neighbours are about 0.42 units apart and some round to the same point, which
        // also exercises zero-length edges.
        const double r = 4000 * (1 + 0.1 * std::sin(37 * a) * std::cos(11 * a));
        ring.push_back({static_cast<std::int16_t>(std::lround(4096 + r * std::cos(a))),
                        static_cast<std::int16_t>(std::lround(4096 + r * std::sin(a)))});
    }
    ring.push_back(ring.front());
    manyVertices = {ring};
    // Added only so that the loop below checks it too; it is popped again before the timing, or
    // the country benchmarks would include it.
    countries.push_back(manyVertices);
    for (const GeometryCollection& polygon : countries) {
        if (scan::scannedPole(polygon, 16) != poleOfInaccessibility(polygon, 16)) {
            throw std::runtime_error("the two searches disagree on a polygon of " +
                                     std::to_string(polygon.front().size()) + " points");
        }
    }
    countries.pop_back();
    return bench::runWithRatios(argc, argv,
                                {{"demo countries", "BM_ScannedPoles", "BM_Poles"},
                                 {"60,000 vertices", "BM_ScannedPoleManyVertices", "BM_PoleManyVertices"}});
}
