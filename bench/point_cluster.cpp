// Clustering 100,000 random points and reading every tile of zoom 5; beside
// it the index's share: the range queries of those tiles over the points
// through the k-d index and through a plain scan (the baseline), and the
// clusterer's whole index work (every zoom's index built, every neighbour
// query, the zoom-5 tile ranges) through the index and through the index as it
// was before (bench/baseline_kd_index.hpp), both checked to answer alike.
#include "baseline_kd_index.hpp"
#include "ratio_reporter.hpp"

#include <vlr/geometry/kd_index.hpp>
#include <vlr/geometry/point_cluster.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vlr;

// All runs draw on data built once on first use: input() makes the points, projected() maps them
// in the same order, and index() and baselineIndex() are built over those positions. An id from
// any query is therefore a position in that one list, which lets results be compared directly. The
// range runs and IndexWorkOfClustering first check that the implementations agree and skip
// themselves with an error if they do not. main pairs the runs by name for the ratios, so a
// renamed function must be renamed there too.
constexpr int count = 100000;
constexpr std::uint8_t zoom = 5;

// The fixed seed repeats the same points on every run. Latitudes stop at 85 degrees because the
// Mercator projection grows without bound towards the poles.
const FeatureCollection& input() {
    static const FeatureCollection features = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> lon(-180, 180);
        std::uniform_real_distribution<double> lat(-85, 85);
        FeatureCollection points;
        points.reserve(count);
        for (int i = 0; i < count; ++i) {
            // The braces around the two calls guarantee that longitude is drawn before latitude;
            // as plain function arguments their order would be open.
            points.push_back({Point<double>{lon(random), lat(random)}, {}, std::uint64_t(i)});
        }
        return points;
    }();
    return features;
}

// What the tiles of the zoom hold, to compare runs by: features, the clusters among them and the
// points they stand for.
struct ZoomContents {
    std::size_t features = 0;
    std::size_t clusters = 0;
    std::uint64_t points = 0;
};

// Visits all 32 by 32 tiles of the zoom. A feature without point_count is a single point and
// counts as 1, while a cluster adds the number it stands for.
ZoomContents readZoom(const PointClusterer& clusterer) {
    ZoomContents contents;
    for (std::uint32_t x = 0; x < (1u << zoom); ++x) {
        for (std::uint32_t y = 0; y < (1u << zoom); ++y) {
            const TileFeatures tile = clusterer.getTile(zoom, x, y);
            contents.features += tile.size();
            for (const TileFeature& feature : tile) {
                const auto pointCount = feature.properties.find("point_count");
                if (pointCount == feature.properties.end()) {
                    ++contents.points;
                } else {
                    ++contents.clusters;
                    contents.points += pointCount->second.get<std::uint64_t>();
                }
            }
        }
    }
    return contents;
}

void ClusterAndReadZoom5(benchmark::State& state) {
    for (auto _ : state) {
        const PointClusterer clusterer(input());
        benchmark::DoNotOptimize(readZoom(clusterer));
    }
}

void ClusterOnly(benchmark::State& state) {
    for (auto _ : state) {
        const PointClusterer clusterer(input());
        // Passing the address keeps the clusterer from being optimized away without copying it.
        benchmark::DoNotOptimize(&clusterer);
    }
}

void ReadZoom5Only(benchmark::State& state) {
    // Built outside the loop, so only the reading is timed. The counters below show the contents
    // from the last pass.
    const PointClusterer clusterer(input());
    ZoomContents contents;
    for (auto _ : state) {
        contents = readZoom(clusterer);
        benchmark::DoNotOptimize(contents);
    }
    state.counters["features"] = double(contents.features);
    state.counters["clusters"] = double(contents.clusters);
    state.counters["points"] = double(contents.points);
}

const std::vector<Point<double>>& projected() {
    static const std::vector<Point<double>> points = [] {
        std::vector<Point<double>> list;
        for (const auto& feature : input()) {
            const auto& p = feature.geometry.get<Point<double>>();
            list.emplace_back(tiling::projectX(p.x), tiling::projectY(p.y));
        }
        return list;
    }();
    return points;
}

// The ranges the clusterer asks for: each tile with a buffer of the radius.
template <class Range> std::vector<std::uint32_t> tileRanges(Range&& range) {
    std::vector<std::uint32_t> all;
    const double n = 1 << zoom;
    // The radius as a fraction of a tile, about 0.098. Dividing by n = 32 turns tile units into
    // the projection's unit square: tile 0 spans from about -0.0031 to 0.0343. The subtraction is
    // done in double, so x = 0 goes below zero instead of wrapping.
    const double buffer = 800.0 / 8192;
    for (std::uint32_t x = 0; x < (1u << zoom); ++x) {
        for (std::uint32_t y = 0; y < (1u << zoom); ++y) {
            const auto ids =
                range((x - buffer) / n, (y - buffer) / n, (x + 1 + buffer) / n, (y + 1 + buffer) / n);
            all.insert(all.end(), ids.begin(), ids.end());
        }
    }
    return all;
}

// Tests every point against bounds that are inclusive on all four sides and returns ids in
// ascending order. That makes it the reference for the indexes, and costs about 102 million tests
// for the 1024 tiles.
std::vector<std::uint32_t> scan(double minX, double minY, double maxX, double maxY) {
    std::vector<std::uint32_t> ids;
    const auto& points = projected();
    for (std::uint32_t i = 0; i < points.size(); ++i) {
        if (points[i].x >= minX && points[i].x <= maxX && points[i].y >= minY && points[i].y <= maxY) {
            ids.push_back(i);
        }
    }
    return ids;
}

const KDIndex& index() {
    static const KDIndex built(projected());
    return built;
}

// The slow comparison runs once and its result serves all three range runs. It also builds the
// points and the index before any of their loops start.
bool sameRanges() {
    static const bool same = tileRanges([](double a, double b, double c, double d) {
                                 return index().range(a, b, c, d);
                             }) == tileRanges(scan);
    return same;
}

void RangesOfZoom5TilesWithIndex(benchmark::State& state) {
    if (!sameRanges()) {
        state.SkipWithError("the index and the scan disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tileRanges([](double a, double b, double c, double d) { return index().range(a, b, c, d); }));
    }
}

const bench::BaselineKDIndex& baselineIndex() {
    static const bench::BaselineKDIndex built(projected());
    return built;
}

void RangesOfZoom5TilesWithBaselineIndex(benchmark::State& state) {
    if (!sameRanges()) {
        state.SkipWithError("the index and the scan disagree");
        return;
    }
    // Needs no capture because baselineIndex() is a function with its own static.
    const auto byBaseline = [](double a, double b, double c, double d) {
        return baselineIndex().range(a, b, c, d);
    };
    // Also builds the baseline index ahead of the timed loop. The result is not kept, so the
    // comparison repeats each time the library calls this function.
    if (tileRanges(byBaseline) != tileRanges(scan)) {
        state.SkipWithError("the baseline index and the scan disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tileRanges(byBaseline));
    }
}

void RangesOfZoom5TilesByScan(benchmark::State& state) {
    if (!sameRanges()) {
        state.SkipWithError("the index and the scan disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tileRanges(scan));
    }
}

void BuildOneIndex(benchmark::State& state) {
    for (auto _ : state) {
        // A temporary index, so each iteration times its destruction as well as its construction.
        benchmark::DoNotOptimize(KDIndex(projected()));
    }
}

// What the clusterer asks of its indexes, over either index: each zoom's index built over the
// items of the zoom below it and asked for the neighbours of every item not yet taken, the items
// grouped as the clusterer groups them, and the tiles of zoom 5 read by range. Answers a digest
// of every id either query gave, in order, and of the items of every zoom.
template <class Index> std::uint64_t indexWork() {
    // A point or cluster at the current zoom: its position in the unit square, how many input
    // points it stands for, and whether a cluster of this pass has claimed it.
    struct Item {
        double x;
        double y;
        std::uint32_t count;
        bool taken;
    };
    std::uint64_t digest = 1469598103934665603ull;
    // Multiplying after each xor makes the digest depend on the order of the values as well as on
    // the values. Unsigned overflow wraps, which is intended here.
    const auto mix = [&digest](std::uint64_t value) { digest = (digest ^ value) * 1099511628211ull; };
    std::vector<Item> items;
    for (const auto& p : projected()) {
        items.push_back({p.x, p.y, 1, false});
    }
    std::vector<Point<double>> positions;
    std::vector<std::uint32_t> neighbours;
    // Runs from fine to coarse: the clusters formed at one zoom are the items of the next, so the
    // 18 passes cannot be reordered.
    for (int z = 17; z >= 0; --z) {
        // Rebuilt in item order, so an id from the index is also the position in `items`.
        positions.clear();
        for (const Item& item : items) {
            positions.emplace_back(item.x, item.y);
        }
        const Index index(positions);
        // The index at this point still holds the items as they came from zoom 6; the grouping for
        // zoom 5 happens below.
        if (z == zoom) {
            const double n = 1 << zoom;
            const double buffer = 800.0 / 8192;
            for (std::uint32_t x = 0; x < (1u << zoom); ++x) {
                for (std::uint32_t y = 0; y < (1u << zoom); ++y) {
                    for (const auto id : index.range((x - buffer) / n, (y - buffer) / n, (x + 1 + buffer) / n,
                                                     (y + 1 + buffer) / n)) {
                        mix(id);
                    }
                }
            }
        }
        // The same fraction of a tile at each zoom, so in the unit square it doubles with each
        // step down: about 0.0031 at zoom 5 and 0.098 at zoom 0.
        const double radius = 800.0 / (8192.0 * std::ldexp(1.0, z));
        std::vector<Item> coarser;
        for (Item& origin : items) {
            if (origin.taken) {
                continue;
            }
            // Set before the neighbours are visited, so an origin that turns up among its own
            // neighbours is not counted twice.
            origin.taken = true;
            index.within(origin.x, origin.y, radius, neighbours);
            // Sums weighted by point count, divided by the total below. An item of 3 points at x =
            // 0.2 joined by a single point at 0.6 gives 1.2 / 4 = 0.3.
            double wx = origin.x * origin.count;
            double wy = origin.y * origin.count;
            std::uint32_t members = origin.count;
            for (const auto n : neighbours) {
                // Mixed in before the taken test, so the digest also covers neighbours that an
                // earlier cluster already claimed.
                mix(n);
                Item& neighbour = items[n];
                if (!neighbour.taken) {
                    neighbour.taken = true;
                    wx += neighbour.x * neighbour.count;
                    wy += neighbour.y * neighbour.count;
                    members += neighbour.count;
                }
            }
            // An item that found no free neighbour moves on alone with its count unchanged. Every
            // new item starts as not taken, ready for the next pass.
            coarser.push_back({wx / members, wy / members, members, false});
        }
        mix(coarser.size());
        // Replaced only after the loop, because the loop and the neighbour ids both refer to the
        // old list.
        items = std::move(coarser);
    }
    return digest;
}

void IndexWorkOfClustering(benchmark::State& state) {
    // Both digests are computed before the loop, so the check is not timed.
    // IndexWorkOfClusteringBaseline does not repeat it.
    if (indexWork<KDIndex>() != indexWork<bench::BaselineKDIndex>()) {
        state.SkipWithError("the index and its baseline disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(indexWork<KDIndex>());
    }
}

void IndexWorkOfClusteringBaseline(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(indexWork<bench::BaselineKDIndex>());
    }
}

void BuildOneIndexBaseline(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::BaselineKDIndex(projected()));
    }
}

} // namespace

// Setting only the unit leaves the registered name equal to the function name. Options such as
// MinTime or UseRealTime would add a suffix, and the names in main would no longer be the same.
BENCHMARK(ClusterAndReadZoom5)->Unit(benchmark::kMillisecond);
BENCHMARK(ClusterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadZoom5Only)->Unit(benchmark::kMillisecond);
BENCHMARK(RangesOfZoom5TilesWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(RangesOfZoom5TilesWithBaselineIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(RangesOfZoom5TilesByScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildOneIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildOneIndexBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexWorkOfClustering)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexWorkOfClusteringBaseline)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Each entry gives a label, the run to compare against and the run of the current index.
    // RangesOfZoom5TilesWithIndex appears twice, once against the baseline index and once against
    // the scan.
    return vlr::bench::runWithRatios(
        argc, argv,
        {{"index work of clustering", "IndexWorkOfClusteringBaseline", "IndexWorkOfClustering"},
         {"one index built", "BuildOneIndexBaseline", "BuildOneIndex"},
         {"zoom-5 ranges", "RangesOfZoom5TilesWithBaselineIndex", "RangesOfZoom5TilesWithIndex"},
         {"zoom-5 ranges by index", "RangesOfZoom5TilesByScan", "RangesOfZoom5TilesWithIndex"}});
}
