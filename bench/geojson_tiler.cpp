// Cutting 200 country-sized polygons (10,000 vertices in all) into every tile
// of zooms 0 to 6 through the tiler's index, beside cutting each tile alone
// from the whole projected set with the same steps (what a tiler without an
// index does), and the bare projection pass that both start with.
#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/tiling_steps.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using namespace vlr;

constexpr int polygons = 200;
constexpr int ringVertices = 50;
constexpr std::uint8_t deepest = 6;

// A wavy ring of about 8 degrees on a 20 x 10 grid over the world.
FeatureCollection countries() {
    FeatureCollection features;
    for (int i = 0; i < polygons; ++i) {
        const double lon = -171 + (i % 20) * 18;
        const double lat = -72 + (i / 20) * 16;
        LinearRing<double> ring;
        for (int v = 0; v < ringVertices - 1; ++v) {
            const double angle = 2 * std::numbers::pi * v / (ringVertices - 1);
            const double radius = 8 * (1 + 0.2 * std::sin(5 * angle + i));
            ring.push_back({lon + radius * std::cos(angle), lat + 0.8 * radius * std::sin(angle)});
        }
        ring.push_back(ring.front());
        features.push_back({Polygon<double>{std::move(ring)}, {{"id", std::int64_t(i)}}, std::uint64_t(i)});
    }
    return features;
}

const FeatureCollection& input() {
    static const FeatureCollection features = countries();
    return features;
}

// The area each tile covers. Cutting a tile from its parent or from the whole
// set may leave different zero-area slivers along the buffer's edge, so the
// vertices need not agree, but the areas must, to the last unit.
struct Summary {
    std::vector<double> areas;
    // Not compared: the two cuts may differ in slivers. Quoted, for the simplification.
    std::size_t points = 0;
    std::size_t pointsAtZoomZero = 0;

    bool operator==(const Summary& other) const { return areas == other.areas; }

    void add(const TileFeatures& features) {
        double area = 0;
        const bool zoomZero = areas.empty();
        for (const auto& feature : features) {
            if (const auto* polygon = feature.geometry.getIf<Polygon<std::int16_t>>()) {
                for (const auto& ring : *polygon) {
                    area += ringSignedArea(ring);
                    points += ring.size();
                    if (zoomZero) {
                        pointsAtZoomZero += ring.size();
                    }
                }
            }
        }
        areas.push_back(area);
    }
};

template <class Cut> Summary everyTile(Cut&& cut) {
    Summary summary;
    for (std::uint8_t z = 0; z <= deepest; ++z) {
        const std::uint32_t n = 1u << z;
        for (std::uint32_t x = 0; x < n; ++x) {
            for (std::uint32_t y = 0; y < n; ++y) {
                summary.add(cut(z, x, y));
            }
        }
    }
    return summary;
}

Summary withIndex() {
    GeoJSONTiler tiler(input());
    return everyTile(
        [&](std::uint8_t z, std::uint32_t x, std::uint32_t y) { return tiler.getTile(z, x, y); });
}

// The default options of the index, applied tile by tile.
Summary eachTileAlone() {
    const GeoJSONTilerOptions options;
    const double buffer = double(options.buffer) / options.extent;
    auto projected = tiling::convert(
        input(), options.tolerance / (std::ldexp(1.0, options.maxZoom) * options.extent), false);
    projected = tiling::wrap(projected, buffer, false);
    return everyTile([&](std::uint8_t z, std::uint32_t x, std::uint32_t y) {
        const double n = std::ldexp(1.0, z);
        const auto columns =
            tiling::clip(projected, (x - buffer) / n, (x + 1 + buffer) / n, tiling::Axis::X, -1, 2, false);
        const auto cell =
            tiling::clip(columns, (y - buffer) / n, (y + 1 + buffer) / n, tiling::Axis::Y, -1, 2, false);
        return tiling::buildTile(cell, z, x, y, options.extent, options.tolerance / (n * options.extent),
                                 false);
    });
}

bool sameResults() {
    static const bool same = withIndex() == eachTileAlone();
    return same;
}

void TileZoomsZeroToSixWithIndex(benchmark::State& state) {
    if (!sameResults()) {
        state.SkipWithError("the index and the single-tile cut disagree");
        return;
    }
    Summary summary;
    for (auto _ : state) {
        summary = withIndex();
        benchmark::DoNotOptimize(summary);
    }
    state.counters["points"] = double(summary.points);
    state.counters["z0 points"] = double(summary.pointsAtZoomZero);
}

void TileZoomsZeroToSixEachTileAlone(benchmark::State& state) {
    if (!sameResults()) {
        state.SkipWithError("the index and the single-tile cut disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(eachTileAlone());
    }
}

void ProjectAndWrapOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto projected = tiling::convert(input(), 6.0 / (std::ldexp(1.0, 18) * 8192), false);
        benchmark::DoNotOptimize(tiling::wrap(projected, 0.25, false));
    }
}

} // namespace

BENCHMARK(TileZoomsZeroToSixWithIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(TileZoomsZeroToSixEachTileAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(ProjectAndWrapOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
