// Clustering 100,000 random points and reading every tile of zoom 5; beside
// it the index's share: the range queries of those tiles over the points
// through the k-d index and through a plain scan (the baseline).
#include <vlr/geometry/kd_index.hpp>
#include <vlr/geometry/point_cluster.hpp>
#include <vlr/geometry/unit_projection.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vlr;

constexpr int count = 100000;
constexpr std::uint8_t zoom = 5;

const FeatureCollection& input() {
    static const FeatureCollection features = [] {
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> lon(-180, 180);
        std::uniform_real_distribution<double> lat(-85, 85);
        FeatureCollection points;
        points.reserve(count);
        for (int i = 0; i < count; ++i) {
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
        benchmark::DoNotOptimize(&clusterer);
    }
}

void ReadZoom5Only(benchmark::State& state) {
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
        benchmark::DoNotOptimize(KDIndex(projected()));
    }
}

} // namespace

BENCHMARK(ClusterAndReadZoom5)->Unit(benchmark::kMillisecond);
BENCHMARK(ClusterOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadZoom5Only)->Unit(benchmark::kMillisecond);
BENCHMARK(RangesOfZoom5TilesWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(RangesOfZoom5TilesByScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildOneIndex)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
