// Triangulation per vertex: a country-sized ring, and a 60,000-vertex ring
// with 500 holes, beside a fan over a convex ring of the same size (the least
// any triangulation of n points costs).
#include <vlr/geometry/triangulate.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

vlr::GeometryCoordinates ring(int n, double cx, double cy, double radius, double wobble) {
    vlr::GeometryCoordinates out;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * std::numbers::pi * i / n;
        const double r = radius * (1 + wobble * std::sin(13 * angle) * std::cos(5 * angle));
        out.emplace_back(static_cast<std::int16_t>(std::lround(cx + r * std::cos(angle))),
                         static_cast<std::int16_t>(std::lround(cy + r * std::sin(angle))));
    }
    return out;
}

std::vector<std::uint32_t> fan(const vlr::GeometryCoordinates& convex) {
    std::vector<std::uint32_t> out;
    out.reserve((convex.size() - 2) * 3);
    for (std::uint32_t i = 1; i + 1 < convex.size(); ++i) {
        out.insert(out.end(), {0, i, i + 1});
    }
    return out;
}

std::size_t vertices(const vlr::GeometryCollection& polygon) {
    std::size_t n = 0;
    for (const auto& r : polygon) {
        n += r.size();
    }
    return n;
}

// Seconds per vertex (printed with an SI prefix: "n" is nanoseconds).
void perVertex(benchmark::State& state, std::size_t n) {
    state.counters["time_per_vertex"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void run(benchmark::State& state, const vlr::GeometryCollection& polygon) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(vlr::triangulatePolygon(polygon));
    }
    perVertex(state, vertices(polygon));
}

void BM_CountrySizedRing(benchmark::State& state) {
    run(state, {ring(800, 0, 0, 4000, 0.4)});
}

void BM_LargeRingWith500Holes(benchmark::State& state) {
    vlr::GeometryCollection polygon = {ring(58500, 0, 0, 30000, 0.05)};
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 20; ++j) {
            polygon.push_back(ring(3, -12000 + i * 1000, -10000 + j * 1000, 300, 0));
        }
    }
    run(state, polygon);
}

void BM_ConvexFanBaseline(benchmark::State& state) {
    const auto convex = ring(800, 0, 0, 4000, 0);
    if (vlr::triangulatePolygon({convex}).size() != fan(convex).size()) {
        throw std::runtime_error("triangulation and fan disagree on a convex ring");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fan(convex));
    }
    perVertex(state, convex.size());
}

void BM_ConvexRing(benchmark::State& state) {
    run(state, {ring(800, 0, 0, 4000, 0)});
}

BENCHMARK(BM_ConvexFanBaseline);
BENCHMARK(BM_ConvexRing);
BENCHMARK(BM_CountrySizedRing);
BENCHMARK(BM_LargeRingWith500Holes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
