// Triangulation per vertex: every country polygon of the demo archive's world
// tile, as the fill bucket sees them (grouped, at most 500 holes, one reused
// triangulator as on a worker), against a 60,000-vertex ring with 500 holes;
// beside a fan over a convex ring (the least any triangulation of n points
// costs). After the runs, the countries' wall and CPU time per vertex over
// the fan's, and the large polygon's over the countries'.
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/triangulate.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include "demo_archive.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vlr;

// Places n points at equal angles, at a distance that varies by at most the wobble fraction, and
// rounds them to whole units. The first point is not repeated at the end. Centre plus widest
// radius must fit 16 bits: 30000 with a wobble of 0.05 reaches at most 31500, below 32767.
GeometryCoordinates ring(int n, double cx, double cy, double radius, double wobble) {
    GeometryCoordinates out;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        const double r = radius * (1 + wobble * std::sin(13 * angle) * std::cos(5 * angle));
        out.emplace_back(static_cast<std::int16_t>(std::lround(cx + r * std::cos(angle))),
                         static_cast<std::int16_t>(std::lround(cy + r * std::sin(angle))));
    }
    return out;
}

// Joins point 0 to each following edge, which is valid only for a convex ring of three points or
// more. 800 points give 798 triangles, or 2394 indices.
std::vector<std::uint32_t> fan(const GeometryCoordinates& convex) {
    std::vector<std::uint32_t> out;
    out.reserve((convex.size() - 2) * 3);
    for (std::uint32_t i = 1; i + 1 < convex.size(); ++i) {
        out.insert(out.end(), {0, i, i + 1});
    }
    return out;
}

// Counts points as the rings store them, closing points and repeats included; this is the divisor
// of the per-vertex figures.
std::size_t vertices(const std::vector<GeometryCollection>& polygons) {
    std::size_t n = 0;
    for (const auto& polygon : polygons) {
        for (const auto& r : polygon) {
            n += r.size();
        }
    }
    return n;
}

// A ring's points without its closing point and consecutive repeats.
GeometryCoordinates distinct(const GeometryCoordinates& r) {
    // A ring A A B C A comes out as A B C. The size test in the second loop leaves a ring of one
    // repeated point as that single point.
    GeometryCoordinates out;
    for (const auto& p : r) {
        if (out.empty() || !(out.back() == p)) {
            out.push_back(p);
        }
    }
    while (out.size() > 1 && out.front() == out.back()) {
        out.pop_back();
    }
    return out;
}

// Twice the signed area of the triangle o, a, b, and zero when the three lie on one line. For
// (0,0), (4,0), (0,3) it is 4 * 3 - 0 * 0 = 12. The products need 64 bits: coordinate differences
// can reach 65535, whose square overflows 32.
std::int64_t cross(const GeometryCoordinate& o, const GeometryCoordinate& a, const GeometryCoordinate& b) {
    return std::int64_t{a.x - o.x} * (b.y - o.y) - std::int64_t{a.y - o.y} * (b.x - o.x);
}

// Tells only whether r lies in the box around p and q, borders included. Together with a zero
// cross() it means that r is on the segment.
bool onBox(const GeometryCoordinate& p, const GeometryCoordinate& q, const GeometryCoordinate& r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
}

bool segmentsMeet(const GeometryCoordinate& a, const GeometryCoordinate& b, const GeometryCoordinate& c,
                  const GeometryCoordinate& d) {
    // s1 and s2 tell on which side of ab the points c and d lie, s3 and s4 on which side of cd the
    // points a and b lie. A true crossing has opposite signs in both pairs: for (0,0)-(4,4) and
    // (0,4)-(4,0) they are 16, -16, -16, 16.
    const auto s1 = cross(a, b, c);
    const auto s2 = cross(a, b, d);
    const auto s3 = cross(c, d, a);
    const auto s4 = cross(c, d, b);
    if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) {
        return true;
    }
    // A zero means an end on the other segment's line. It counts as meeting only when that end is
    // within the segment, which covers touching ends and overlaps along one line.
    return (s1 == 0 && onBox(a, b, c)) || (s2 == 0 && onBox(a, b, d)) || (s3 == 0 && onBox(c, d, a)) ||
           (s4 == 0 && onBox(c, d, b));
}

// Counts the edges crossed by a ray from p towards larger x; an odd number means inside. The
// callers test points only after ruling out that edges meet, so p is never on the ring itself.
bool inside(const GeometryCoordinates& r, const GeometryCoordinate& p) {
    bool in = false;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        // Comparing with > on both ends counts a corner at the height of p for one side only, so
        // passing through it does not count twice. It also skips level edges, whose height
        // difference would be a zero divisor below.
        if ((r[i].y > p.y) != (r[j].y > p.y) &&
            p.x < (r[j].x - r[i].x) * static_cast<double>(p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x) {
            in = !in;
        }
    }
    return in;
}

// Which rule the result can be checked by.
enum class Shape {
    Other,     // touching or crossing rings: triangles of positive area only
    Simple,    // the triangles add up to the polygon's area
    NoStraight // simple, and no point lies straight between its neighbours: n + 2h - 2 triangles
};

// Edges meeting anywhere but at their shared end, found through a grid of
// cells; holes inside the outer ring and outside each other.
Shape shapeOf(const GeometryCollection& polygon) {
    std::vector<GeometryCoordinates> rings;
    for (const auto& r : polygon) {
        rings.push_back(distinct(r));
        // After repeats are dropped, a ring of one or two points encloses nothing, so neither the
        // area nor the count rule is applied to the polygon.
        if (rings.back().size() < 3) {
            return Shape::Other;
        }
    }
    struct Edge {
        // Edge i runs from point i of its ring to the next one, the last edge back to point 0.
        std::size_t ring, i;
    };
    std::vector<Edge> edges;
    int minX = INT16_MAX, minY = INT16_MAX, maxX = INT16_MIN, maxY = INT16_MIN;
    for (std::size_t k = 0; k < rings.size(); ++k) {
        for (std::size_t i = 0; i < rings[k].size(); ++i) {
            edges.push_back({k, i});
            minX = std::min<int>(minX, rings[k][i].x);
            minY = std::min<int>(minY, rings[k][i].y);
            maxX = std::max<int>(maxX, rings[k][i].x);
            maxY = std::max<int>(maxY, rings[k][i].y);
        }
    }
    // About as many cells as edges, so that a cell holds few of them: 60,000 edges give 244 cells
    // a side. The upper limit of 512 keeps the grid at 262,144 cells or fewer.
    const int cells = std::clamp(static_cast<int>(std::sqrt(edges.size())), 1, 512);
    // The added 1 keeps the farthest point within the last cell: over a span of 100 with 10 cells,
    // a cell is 10.1 wide and the point at 100 falls in cell 9, not 10. It also keeps the width
    // above zero when all points share one x or y.
    const double cellX = (maxX - minX + 1.0) / cells;
    const double cellY = (maxY - minY + 1.0) / cells;
    std::vector<std::vector<std::size_t>> grid(static_cast<std::size_t>(cells * cells));
    const auto end = [&](const Edge& e, std::size_t step) -> const GeometryCoordinate& {
        return rings[e.ring][(e.i + step) % rings[e.ring].size()];
    };
    for (std::size_t n = 0; n < edges.size(); ++n) {
        const auto& a = end(edges[n], 0);
        const auto& b = end(edges[n], 1);
        // An edge is entered in every cell that its bounding box touches. Two edges that meet do
        // so at a point in both boxes, so they are sure to share that point's cell, and comparing
        // within cells misses no pair. A pair sharing several cells is just tested again.
        const int x0 = static_cast<int>((std::min(a.x, b.x) - minX) / cellX);
        const int x1 = static_cast<int>((std::max(a.x, b.x) - minX) / cellX);
        const int y0 = static_cast<int>((std::min(a.y, b.y) - minY) / cellY);
        const int y1 = static_cast<int>((std::max(a.y, b.y) - minY) / cellY);
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                grid[static_cast<std::size_t>(y * cells + x)].push_back(n);
            }
        }
    }
    for (const auto& cell : grid) {
        for (std::size_t u = 0; u < cell.size(); ++u) {
            for (std::size_t v = u + 1; v < cell.size(); ++v) {
                const Edge* e = &edges[cell[u]];
                const Edge* f = &edges[cell[v]];
                const std::size_t size = rings[e->ring].size();
                // Puts neighbouring edges in ring order, with f following e, so that the test
                // below needs one case only. In a triangle, edges 0 and 2 are swapped, since edge
                // 2 ends where edge 0 starts.
                if (e->ring == f->ring && (f->i + 1) % size == e->i) {
                    std::swap(e, f);
                }
                // Edges in a row share a point: they meet elsewhere only when
                // the second runs back along the first.
                const bool meet = e->ring == f->ring && (e->i + 1) % size == f->i
                                      ? cross(end(*e, 0), end(*e, 1), end(*f, 1)) == 0 &&
                                            (onBox(end(*e, 0), end(*e, 1), end(*f, 1)) ||
                                             onBox(end(*f, 0), end(*f, 1), end(*e, 0)))
                                      : segmentsMeet(end(*e, 0), end(*e, 1), end(*f, 0), end(*f, 1));
                // For neighbours, (0,0)-(4,0) followed by (4,0)-(1,0) meets, because the end (1,0)
                // lies on the first edge; followed by (4,0)-(6,0) it does not. Followed by
                // (4,0)-(-2,0) it meets as well, as the first edge's start lies on the second.
                if (meet) {
                    return Shape::Other;
                }
            }
        }
    }
    for (std::size_t k = 1; k < rings.size(); ++k) {
        // No edges meet at this stage, so a ring lies wholly inside or wholly outside another, and
        // testing one of its points settles it for all.
        if (!inside(rings[0], rings[k][0])) {
            return Shape::Other;
        }
        for (std::size_t l = 1; l < rings.size(); ++l) {
            if (l != k && inside(rings[l], rings[k][0])) {
                return Shape::Other;
            }
        }
    }
    for (const auto& r : rings) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            // A point straight between its neighbours leaves the number of triangles open, so such
            // a polygon is held to its area only. The additions of size - 1 and 1 wrap around the
            // ring's ends.
            if (cross(r[(i + r.size() - 1) % r.size()], r[i], r[(i + 1) % r.size()]) == 0) {
                return Shape::Simple;
            }
        }
    }
    return Shape::NoStraight;
}

// Throws unless every triangle names the polygon's points with a positive
// area, and, where the shape allows, unless the count or area is the one
// the polygon must give. Answers the shape.
Shape check(const GeometryCollection& polygon, const std::vector<std::uint32_t>& indices, const char* what) {
    // Triangle indices number the points of all rings in a row, outer ring first, so the rings are
    // joined here just as stored. The count n leaves out closing points and repeats, which add no
    // triangle to the expected number.
    std::vector<GeometryCoordinate> points;
    std::size_t n = 0;
    double expected = 0;
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        points.insert(points.end(), polygon[k].begin(), polygon[k].end());
        n += distinct(polygon[k]).size();
        // The outer ring counts positive and each hole negative, whatever way the rings are wound.
        expected += (k == 0 ? 1 : -1) * std::abs(ringSignedArea(polygon[k]));
    }
    const auto fail = [&](const std::string& why) {
        throw std::runtime_error(std::string(what) + " with " + std::to_string(points.size()) +
                                 " points: " + why);
    };
    if (indices.empty() || indices.size() % 3 != 0) {
        fail("no triangles");
    }
    double covered = 0;
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        // Must come before the points are looked up, as the area below reads them by these
        // indices.
        if (std::max({indices[t], indices[t + 1], indices[t + 2]}) >= points.size()) {
            fail("an index beyond the points");
        }
        const double area =
            ringSignedArea({points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]});
        // Only a negative area is refused; a triangle of zero area passes and adds nothing to the
        // sum.
        if (area < 0) {
            fail("a triangle of negative area");
        }
        covered += area;
    }
    const Shape shape = shapeOf(polygon);
    // Compared without tolerance: areas over whole coordinates are multiples of one half, which a
    // double holds exactly at these sizes.
    if (shape != Shape::Other && covered != expected) {
        fail("the triangles cover " + std::to_string(covered) + " of " + std::to_string(expected));
    }
    const std::size_t holes = polygon.size() - 1;
    // Each hole adds its own points and two triangles more. A square with one triangular hole has
    // n = 7 and so 7 + 2 - 2 = 7 triangles.
    if (shape == Shape::NoStraight && indices.size() / 3 != n + 2 * holes - 2) {
        fail(std::to_string(indices.size() / 3) + " triangles, not " + std::to_string(n + 2 * holes - 2));
    }
    return shape;
}

// Both lists are filled in main() before the benchmarks run, which then only read them. They are
// globals because a benchmark function receives nothing but its state.
std::vector<GeometryCollection> countryPolygons;
std::vector<GeometryCollection> largePolygon;

// The country polygons of one tile, as the fill bucket groups them.
std::vector<GeometryCollection> countriesOf(const bench::DemoTile& tile) {
    std::vector<GeometryCollection> result;
    const auto layer = VectorTileData(tile.bytes).getLayer("countries");
    // A tile without this layer gives an empty list, which readCountries() passes over without
    // counting the tile.
    if (!layer) {
        return result;
    }
    for (std::size_t i = 0; i < layer->featureCount(); ++i) {
        for (auto polygon : groupRingsIntoPolygons(layer->getFeature(i)->getGeometries())) {
            keepLargestHoles(polygon, 500);
            result.push_back(std::move(polygon));
        }
    }
    return result;
}

// FNV-1a over the indices of each polygon in turn, each closed by a marker,
// so that runs before and after a change can be compared triangle for triangle.
class IndexHash {
public:
    void add(const std::vector<std::uint32_t>& indices) {
        for (const std::uint32_t index : indices) {
            mix(index);
        }
        // Without the marker, the triangles 0 1 2 and 3 4 5 would hash alike whether they came
        // from one polygon or from two.
        mix(0xFFFFFFFF);
    }
    std::uint64_t value() const { return hash_; }

private:
    // Takes the lowest byte first by shifting, so the hash does not depend on the machine's byte
    // order. The multiplication wraps at 64 bits, as unsigned arithmetic does.
    void mix(std::uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            hash_ = (hash_ ^ ((word >> shift) & 0xFF)) * 1099511628211ull;
        }
    }
    std::uint64_t hash_ = 14695981039346656037ull;
};

// Reads the world tile's countries for the benchmark; prints a hash of the
// triangles of every tile's countries, which any change must leave as it was.
std::vector<GeometryCollection> readCountries() {
    std::vector<GeometryCollection> world;
    bool found = false;
    IndexHash everyTile;
    std::size_t tiles = 0;
    std::size_t polygons = 0;
    for (const auto& tile : bench::readDemoArchive(VELLORA_DEMO_ARCHIVE)) {
        auto countries = countriesOf(tile);
        if (countries.empty()) {
            continue;
        }
        ++tiles;
        for (const auto& polygon : countries) {
            // The hash follows the order in which the archive yields its tiles and each tile its
            // polygons, so the same triangles in another order give another value.
            everyTile.add(triangulatePolygon(polygon));
            ++polygons;
        }
        if (tile.id == CanonicalTileID(0, 0, 0)) {
            // Moved only after the loop above has hashed the polygons, since the move empties the
            // list.
            world = std::move(countries);
            found = true;
        }
    }
    if (!found) {
        throw std::runtime_error("the demo archive has no countries in its world tile");
    }
    std::printf("triangles of the countries of %zu tiles (%zu polygons): hash %016llx\n", tiles, polygons,
                static_cast<unsigned long long>(everyTile.value()));
    return world;
}

std::vector<GeometryCollection> makeLargePolygon() {
    // 58,500 points here and 500 triangular holes below make 60,000 in all.
    GeometryCollection polygon = {ring(58500, 0, 0, 30000, 0.05)};
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 20; ++j) {
            // Hole centres are 1000 apart and corners 300 from them, so the holes keep clear of
            // each other. The farthest corner is under 16,000 from the middle, well within the
            // outer ring, which never comes nearer than about 28,500.
            polygon.push_back(ring(3, -12000 + i * 1000, -10000 + j * 1000, 300, 0));
        }
    }
    return {polygon};
}

// The count covers the whole process since it started, so only the difference of two readings says
// anything.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void run(benchmark::State& state, const std::vector<GeometryCollection>& polygons) {
    // One triangulator serves all iterations and is made outside the timed loop, so memory it
    // keeps from one polygon can be used for the next.
    PolygonTriangulator triangulator;
    const long faults = minorFaults();
    for (auto _ : state) {
        for (const auto& polygon : polygons) {
            benchmark::DoNotOptimize(triangulator.triangulate(polygon).data());
        }
    }
    // Pages the kernel faulted in for the working memory, per pass.
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(minorFaults() - faults), benchmark::Counter::kAvgIterations);
    // The rate flag multiplies by the iterations and divides by the time, and the inversion turns
    // vertices per second into seconds per vertex. 1000 vertices, 10 iterations and 1 ms give
    // 10,000,000 a second, or 100 ns each.
    const auto n = static_cast<double>(vertices(polygons));
    state.counters["vertices"] = n;
    // Seconds per vertex (printed with an SI prefix: "n" is nanoseconds).
    state.counters["cpu_per_vertex"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CountryPolygons(benchmark::State& state) {
    run(state, countryPolygons);
}

void BM_LargeRingWith500Holes(benchmark::State& state) {
    run(state, largePolygon);
}

// As a tile meets it: a small polygon after the large one, between which the
// triangulator keeps or gives back the large one's working memory.
void BM_LargeRingAmongSmall(benchmark::State& state) {
    // Four points without wobble make a small square. The large polygon is copied into the list
    // before timing starts.
    run(state, {largePolygon[0], {ring(4, 0, 0, 100, 0)}});
}

void BM_ConvexFanBaseline(benchmark::State& state) {
    const auto convex = ring(800, 0, 0, 4000, 0);
    for (auto _ : state) {
        // fan() allocates its result anew each time, so the baseline includes that allocation.
        benchmark::DoNotOptimize(fan(convex));
    }
    // This benchmark does not go through run(), so it sets the counter itself; RatioReporter
    // leaves out runs that lack "vertices".
    state.counters["vertices"] = static_cast<double>(convex.size());
    state.counters["cpu_per_vertex"] =
        benchmark::Counter(static_cast<double>(convex.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConvexRing(benchmark::State& state) {
    // The same ring as in BM_ConvexFanBaseline(), so the two differ only in the method of
    // triangulating.
    run(state, {{ring(800, 0, 0, 4000, 0)}});
}

BENCHMARK(BM_ConvexFanBaseline);
BENCHMARK(BM_ConvexRing);
BENCHMARK(BM_CountryPolygons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeRingWith500Holes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeRingAmongSmall)->Unit(benchmark::kMillisecond);

// Prints as the console does, and keeps each run's wall and CPU nanoseconds
// per vertex for the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto vertices = run.counters.find("vertices");
            // Passes over aggregates such as mean and median, which would otherwise be mixed in
            // with the single runs, and runs without iterations, which would divide by zero below.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || vertices == run.counters.end()) {
                continue;
            }
            // The accumulated times are seconds over all iterations. With 100 iterations of 800
            // vertices the scale is 1e9 / 80,000 = 12,500, so 0.5 s becomes 6250 ns per vertex.
            const double scale = 1e9 / (static_cast<double>(run.iterations) * vertices->second.value);
            // The function name is the same for every repetition, so repeated runs collect under
            // one entry. The first use creates the entry with two empty lists.
            auto& [wall, cpu] = perVertex_[run.run_name.function_name];
            wall.push_back(run.real_accumulated_time * scale);
            cpu.push_back(run.cpu_accumulated_time * scale);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // These names must match the registered functions exactly: compare() prints nothing for a
        // name it does not find.
        compare("BM_ConvexFanBaseline", "fan", "BM_CountryPolygons", "countries");
        compare("BM_CountryPolygons", "countries", "BM_LargeRingWith500Holes", "large polygon");
        compare("BM_CountryPolygons", "countries", "BM_LargeRingAmongSmall", "large among small");
    }

private:
    // The subject's ns per vertex over the baseline's.
    void compare(const std::string& baselineName, const char* baselineLabel, const std::string& subjectName,
                 const char* subjectLabel) {
        const auto baseline = perVertex_.find(baselineName);
        const auto subject = perVertex_.find(subjectName);
        // A filter on the command line can leave either benchmark out. An entry that exists holds
        // at least one run, so front() and back() are valid further down.
        if (baseline == perVertex_.end() || subject == perVertex_.end()) {
            return;
        }
        GetOutputStream() << "ns per vertex, min / median / max over " << baseline->second.first.size()
                          << " and " << subject->second.first.size() << " runs:\n";
        // The lists are taken by value because median() sorts them, while the recorded runs stay
        // in their order for the next comparison.
        const auto line = [&](const char* name, std::vector<double> base, std::vector<double> over) {
            const auto median = [](std::vector<double>& v) {
                std::sort(v.begin(), v.end());
                // For an odd number of runs both indices name the middle one; for 1, 2, 3, 10 it
                // gives (2 + 3) / 2 = 2.5.
                return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
            };
            // Both medians must be taken before the printing below, which reads minimum and
            // maximum from the ends of the lists sorted here.
            const double b = median(base);
            const double o = median(over);
            char text[256];
            // The extremes set the subject's best run against the baseline's worst and the other
            // way round: 20 to 30 over 10 to 12 gives 1.67 to 3.00.
            std::snprintf(text, sizeof text,
                          "  %s: %s %.1f / %.1f / %.1f, %s %.1f / %.1f / %.1f, ratio of medians %.2fx "
                          "(extremes %.2f-%.2fx)\n",
                          name, baselineLabel, base.front(), b, base.back(), subjectLabel, over.front(), o,
                          over.back(), o / b, over.front() / base.back(), over.back() / base.front());
            GetOutputStream() << text;
        };
        line("wall", baseline->second.first, subject->second.first);
        line("CPU ", baseline->second.second, subject->second.second);
    }

    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> perVertex_;
};

} // namespace

int main(int argc, char** argv) {
    // Both polygon lists and all checks come before the benchmarks; an exception from any of them
    // ends the program before anything is timed.
    countryPolygons = readCountries();
    largePolygon = makeLargePolygon();
    std::map<Shape, std::size_t> shapes;
    PolygonTriangulator triangulator;
    IndexHash worldHash;
    for (const auto& polygon : countryPolygons) {
        const auto indices = triangulatePolygon(polygon);
        worldHash.add(indices);
        // The benchmark reuses one triangulator, which must not change a result.
        if (triangulator.triangulate(polygon) != indices) {
            throw std::runtime_error("a reused triangulator disagrees on a country polygon");
        }
        // A shape seen for the first time starts from zero, and one never seen prints as zero in
        // the summary.
        ++shapes[check(polygon, indices, "a country polygon")];
    }
    const auto largeIndices = triangulatePolygon(largePolygon[0]);
    // This triangulator has just worked through all the countries, so the comparison also covers
    // going from small polygons to a large one.
    if (triangulator.triangulate(largePolygon[0]) != largeIndices) {
        throw std::runtime_error("a reused triangulator disagrees on the large polygon");
    }
    const Shape large = check(largePolygon[0], largeIndices, "the large polygon");
    const auto convex = ring(800, 0, 0, 4000, 0);
    const auto convexIndices = triangulatePolygon({convex});
    // Only the number of indices is compared: every triangulation of a convex ring of n points has
    // n - 2 triangles, but may choose other ones than the fan.
    if (convexIndices.size() != fan(convex).size()) {
        throw std::runtime_error("triangulation and fan disagree on a convex ring");
    }
    IndexHash largeHash;
    largeHash.add(largeIndices);
    IndexHash convexHash;
    convexHash.add(convexIndices);
    std::printf("hashes of the triangles: world tile %016llx, large polygon %016llx, convex ring %016llx\n",
                static_cast<unsigned long long>(worldHash.value()),
                static_cast<unsigned long long>(largeHash.value()),
                static_cast<unsigned long long>(convexHash.value()));
    std::printf(
        "%zu country polygons, %zu vertices: %zu checked by count, %zu by area, %zu by winding only\n",
        countryPolygons.size(), vertices(countryPolygons), shapes[Shape::NoStraight], shapes[Shape::Simple],
        shapes[Shape::Other]);
    std::printf("the large polygon checked by %s\n", large == Shape::NoStraight ? "count"
                                                     : large == Shape::Simple   ? "area"
                                                                                : "winding only");
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter is passed in explicitly so that its Finalize() prints the ratios once the runs
    // are over.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
