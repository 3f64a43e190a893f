#include <vlr/util/tile_cover.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <numbers>

namespace {

constexpr double pi = std::numbers::pi;

vlr::util::TileCoverParameters pitchedView(double lodThreshold) {
    vlr::util::TileCoverParameters parameters;
    parameters.tileLodPitchThreshold = lodThreshold;
    vlr::TransformState& state = parameters.transformState;
    state.setSize({1920, 1080});
    state.setLatLngZoom(vlr::LatLng(48.8566, 2.3522), 16);
    state.setBearing(30 * pi / 180);
    state.setPitch(60 * pi / 180);
    // The matrices are computed once per frame before any cover is taken.
    state.updateMatricesIfNeeded();
    return parameters;
}

void run(benchmark::State& bench, const vlr::util::TileCoverParameters& parameters) {
    size_t tiles = 0;
    for (auto _ : bench) {
        auto cover = vlr::util::tileCover(parameters, 16);
        tiles = cover.size();
        benchmark::DoNotOptimize(cover);
    }
    bench.counters["tiles"] = double(tiles);
}

// Pitched to the default maximum, at the level-of-detail threshold: all tiles at zoom 16.
void BM_ViewTileCoverPitched(benchmark::State& bench) {
    run(bench, pitchedView(pi / 3));
}

// The same view with a lower threshold, so distant tiles come at lower zooms.
void BM_ViewTileCoverPitchedLod(benchmark::State& bench) {
    run(bench, pitchedView(pi / 4));
}

} // namespace

BENCHMARK(BM_ViewTileCoverPitched);
BENCHMARK(BM_ViewTileCoverPitchedLod);
BENCHMARK_MAIN();
