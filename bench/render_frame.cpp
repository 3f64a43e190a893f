// One frame of the render side for a style of 90 layers over one vector source at 1920 x 1080:
// the orchestrator's render tree and the frame through the recording backend, for unchanged frames
// and for frames panning 10 pixels each, at zooms 3 and 5. The layers draw nothing yet, so this is
// the orchestration share of a frame. Beside it, the bare tile cover of the same view, the least
// any frame must compute; both must name the same tiles. Panning wraps the longitude, so that every
// frame stays over the world and holds tiles.
//
// Counters: median_us and p95_us of the render thread's CPU time per frame.
#include "storage/fake_file_source.hpp"
#include "support/recording_backend.hpp"

#include <vlr/gfx/backend_scope.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/renderer_impl.hpp>
#include <vlr/renderer/sources/render_tile_source.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/tile/tile.hpp>
#include <vlr/util/angle.hpp>
#include <vlr/util/tile_cover.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

constexpr int layerCount = 90;

double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

struct Style {
    Immutable<std::vector<Immutable<style::Source::Impl>>> sources;
    Immutable<std::vector<Immutable<style::Layer::Impl>>> layers;
    Immutable<std::vector<Immutable<style::Image::Impl>>> images =
        std::make_shared<const std::vector<Immutable<style::Image::Impl>>>();
    Immutable<style::Light::Impl> light = std::make_shared<const style::Light::Impl>();
};

Style makeStyle() {
    auto source = std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, "demo", 512);
    source->tileset = Tileset({"mbtiles://demo/natural-earth.mbtiles/{z}/{x}/{y}"}, {0, 5});
    std::vector<Immutable<style::Layer::Impl>> layers;
    for (int i = 0; i < layerCount; ++i) {
        const std::string id = "layer-" + std::to_string(i);
        if (i % 2 == 0) {
            layers.push_back(std::make_shared<const style::FillLayerImpl>(id, "demo"));
        } else {
            layers.push_back(std::make_shared<const style::LineLayerImpl>(id, "demo"));
        }
    }
    Style style;
    style.sources = std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(
        std::vector<Immutable<style::Source::Impl>>{source});
    style.layers = std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(std::move(layers));
    return style;
}

// Takes every tile request and never answers, so that tiles stay loading and no frame waits on I/O.
std::shared_ptr<FileSource> silentFileSource() {
    return std::make_shared<test::FakeFileSource>("silent", [](const Resource&) { return true; });
}

std::shared_ptr<UpdateParameters> parametersFor(const Style& style, const TransformState& state, int frame,
                                                const std::shared_ptr<FileSource>& fileSource) {
    return std::make_shared<UpdateParameters>(
        UpdateParameters{true,
                         MapMode::Continuous,
                         1.0f,
                         0,
                         TimePoint(std::chrono::milliseconds(16 * frame)),
                         state,
                         "",
                         nullptr,
                         true,
                         style::TransitionOptions(),
                         style.light,
                         style.images,
                         style.sources,
                         style.layers,
                         {},
                         fileSource,
                         4,
                         false,
                         true,
                         3.0,
                         1.0,
                         std::numbers::pi / 3,
                         0.0});
}

TransformState viewAt(double zoom) {
    TransformState state;
    state.setSize({1920, 1080});
    state.setLatLngZoom(LatLng(20, 10), zoom);
    return state;
}

// The centre's longitude after one more step east, kept within the world.
double panned(double longitude, double degrees) {
    return util::wrap(longitude + degrees, -180.0, 180.0);
}

std::set<OverscaledTileID> coverOf(const TransformState& state, double zoom) {
    const auto z = static_cast<std::uint8_t>(std::min(zoom, 5.0));
    const auto ids =
        util::tileCover({state, 3.0, 1.0, std::numbers::pi / 3}, z, static_cast<std::uint8_t>(zoom));
    return {ids.begin(), ids.end()};
}

void reportPercentiles(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

void BM_RenderFrame(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool panning = state.range(1) != 0;
    const Style style = makeStyle();
    test::RecordingBackend backend({1920, 1080});
    TransformState view = viewAt(zoom);
    const double panDegrees = 10.0 * 360.0 / (512.0 * std::exp2(zoom));
    double longitude = 10;
    std::vector<double> samples;
    {
        const gfx::BackendScope scope(backend);
        Renderer::Impl renderer(backend, 1.0f, std::nullopt);
        const auto fileSource = silentFileSource();
        int frame = 0;
        const RenderTileSource* source = nullptr;
        for (auto _ : state) {
            if (panning) {
                longitude = panned(longitude, panDegrees);
                view.setLatLngZoom(LatLng(20, longitude), zoom);
            }
            auto parameters = parametersFor(style, view, ++frame, fileSource);
            const double start = threadCpuMicros();
            renderer.render(parameters);
            samples.push_back(threadCpuMicros() - start);
            backend.context().clearRecording();
            if (!source) {
                source =
                    dynamic_cast<const RenderTileSource*>(renderer.orchestrator().getRenderSource("demo"));
            }
            // A frame without tiles measures nothing of the tile path.
            if (!source || source->getTilePyramid().getTiles().empty()) {
                state.SkipWithError(("frame " + std::to_string(frame) + " holds no tiles").c_str());
                break;
            }
        }
        if (!source || state.error_occurred()) {
            return;
        }
        // The pyramid holds the cover of the last view.
        std::set<OverscaledTileID> ideal;
        for (const auto& [id, tile] : source->getTilePyramid().getTiles()) {
            ideal.insert(id);
        }
        const auto cover = coverOf(view, zoom);
        if (!std::includes(ideal.begin(), ideal.end(), cover.begin(), cover.end())) {
            state.SkipWithError("the pyramid lacks tiles of the cover");
        }
    }
    reportPercentiles(state, samples);
}

void BM_TileCoverBaseline(benchmark::State& state) {
    const double zoom = double(state.range(0));
    const bool panning = state.range(1) != 0;
    TransformState view = viewAt(zoom);
    const double panDegrees = 10.0 * 360.0 / (512.0 * std::exp2(zoom));
    double longitude = 10;
    std::vector<double> samples;
    for (auto _ : state) {
        if (panning) {
            longitude = panned(longitude, panDegrees);
            view.setLatLngZoom(LatLng(20, longitude), zoom);
        }
        const double start = threadCpuMicros();
        auto cover = coverOf(view, zoom);
        benchmark::DoNotOptimize(cover);
        samples.push_back(threadCpuMicros() - start);
        if (cover.empty()) {
            state.SkipWithError(("frame " + std::to_string(samples.size()) + " covers no tiles").c_str());
            break;
        }
    }
    reportPercentiles(state, samples);
}

} // namespace

BENCHMARK(BM_RenderFrame)->ArgsProduct({{3, 5}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileCoverBaseline)->ArgsProduct({{3, 5}, {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
