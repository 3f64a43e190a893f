// Decoding plus bucket building per tile, for every tile of the demo archive,
// with a fill and a line layer over "countries" and a circle layer over
// "places", laid out as the tile worker does it (layout, buckets, feature
// index); beside the bare decode of the same tiles (every feature's geometry
// and properties read). Per zoom the mean over its tiles, and the heaviest
// tile (the most decoded vertices) alone.
#include <vlr/layout/layout.hpp>
#include <vlr/layout/layout_parameters.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/circle_layer_factory.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/fill_layer_factory.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/line_layer_factory.hpp>
#include <vlr/tile/feature_index.hpp>
#include <vlr/tile/vector_tile_data.hpp>

#include "demo_archive.hpp"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace vlr;

using Tile = bench::DemoTile;

std::vector<Tile> tiles;

// The style: defaults but for a data-driven fill colour and circle radius, so
// that the binders have work.
struct Style {
    Style() {
        fill.setSourceLayer("countries");
        setJSON(fill, "fill-color",
                R"(["match", ["get", "continent"], "Europe", "blue", "Asia", "red", "green"])");
        line.setSourceLayer("countries");
        circle.setSourceLayer("places");
        setJSON(circle, "circle-radius",
                R"(["interpolate", ["linear"], ["zoom"], 0, 2, 5, ["+", 2, ["get", "scalerank"]]])");
    }

    static void setJSON(style::Layer& layer, const char* name, const char* json) {
        rapidjson::Document document;
        document.Parse(json);
        if (layer.setProperty(name, style::conversion::GenericValue(document))) {
            throw std::runtime_error(std::string("bad property ") + name);
        }
    }

    template <class EvaluatedT, class LayerT>
    static Immutable<EvaluatedLayer> evaluated(const LayerT& layer, float zoom) {
        auto impl = std::static_pointer_cast<const typename LayerT::Impl>(layer.baseImpl);
        auto transitioning = layer.impl().paint.untransitioned();
        const EvaluationParameters parameters(zoom);
        if constexpr (std::is_same_v<LayerT, style::LineLayer>) {
            return std::make_shared<const EvaluatedT>(impl, style::evaluate(transitioning, parameters),
                                                      CrossfadeParameters{});
        } else if constexpr (std::is_same_v<LayerT, style::CircleLayer>) {
            return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters));
        } else {
            return std::make_shared<const EvaluatedT>(impl, transitioning.evaluate(parameters),
                                                      CrossfadeParameters{});
        }
    }

    style::FillLayer fill{"fill", "demo"};
    style::LineLayer line{"line", "demo"};
    style::CircleLayer circle{"circle", "demo"};
    FillLayerFactory fillFactory;
    LineLayerFactory lineFactory;
    CircleLayerFactory circleFactory;
};

Style* demoStyle = nullptr;

// What one pass gives: the features seen, by which both sides are checked
// against each other, and (decoding) the vertices read.
struct Outcome {
    std::size_t features = 0;
    std::size_t vertices = 0;
};

Outcome decodeOnly(const Tile& tile) {
    Outcome outcome;
    VectorTileData data(tile.bytes);
    for (const char* name : {"countries", "places"}) {
        auto layer = data.getLayer(name);
        if (!layer) {
            continue;
        }
        for (std::size_t i = 0; i < layer->featureCount(); ++i) {
            auto feature = layer->getFeature(i);
            benchmark::DoNotOptimize(feature->getProperties().size());
            for (const auto& line : feature->getGeometries()) {
                outcome.vertices += line.size();
            }
            ++outcome.features;
        }
    }
    return outcome;
}

Outcome decodeAndBuild(const Tile& tile) {
    Outcome outcome;
    auto data = std::make_unique<VectorTileData>(tile.bytes);
    const float zoom = tile.id.z;
    const BucketParameters parameters{OverscaledTileID(tile.id.z, 0, tile.id), MapMode::Continuous, 1.0f,
                                      nullptr};
    ImageDependencies images;
    const std::set<std::string> available;
    const LayoutParameters layoutParameters{parameters, images, available};
    FeatureIndex index(data->clone());
    LayerRenderDataMap renderData;

    const auto layOut = [&](LayerFactory& factory, const Immutable<EvaluatedLayer>& layer,
                            const char* source) {
        auto sourceLayer = data->getLayer(source);
        if (!sourceLayer) {
            return;
        }
        const std::size_t count = sourceLayer->featureCount();
        auto layout = factory.createLayout(layoutParameters, std::move(sourceLayer), {layer});
        layout->createBucket({}, index, renderData, true, false, tile.id);
        outcome.features += count;
    };
    layOut(demoStyle->fillFactory, Style::evaluated<EvaluatedFillLayer>(demoStyle->fill, zoom), "countries");
    layOut(demoStyle->circleFactory, Style::evaluated<EvaluatedCircleLayer>(demoStyle->circle, zoom),
           "places");
    // The line layer reads the countries again, as a group of its own.
    auto lines = data->getLayer("countries");
    if (lines) {
        auto layout = demoStyle->lineFactory.createLayout(
            layoutParameters, std::move(lines),
            {Style::evaluated<EvaluatedLineLayer>(demoStyle->line, zoom)});
        layout->createBucket({}, index, renderData, true, false, tile.id);
    }
    benchmark::DoNotOptimize(renderData);
    return outcome;
}

std::vector<const Tile*> tilesAt(int z) {
    std::vector<const Tile*> result;
    for (const auto& tile : tiles) {
        if (tile.id.z == z) {
            result.push_back(&tile);
        }
    }
    return result;
}

const Tile& heaviest() {
    const Tile* best = &tiles.front();
    for (const auto& tile : tiles) {
        if (tile.vertices > best->vertices) {
            best = &tile;
        }
    }
    return *best;
}

void perTile(benchmark::State& state, std::size_t count) {
    state.counters["tiles"] = static_cast<double>(count);
    state.counters["per_tile"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <Outcome (*Step)(const Tile&)>
void run(benchmark::State& state, const std::vector<const Tile*>& set) {
    for (auto _ : state) {
        for (const Tile* tile : set) {
            benchmark::DoNotOptimize(Step(*tile));
        }
    }
    perTile(state, set.size());
}

void BM_DecodeOnly(benchmark::State& state) {
    run<decodeOnly>(state, tilesAt(static_cast<int>(state.range(0))));
}
void BM_DecodeAndBuckets(benchmark::State& state) {
    run<decodeAndBuild>(state, tilesAt(static_cast<int>(state.range(0))));
}
void BM_HeaviestTileDecodeOnly(benchmark::State& state) {
    run<decodeOnly>(state, {&heaviest()});
    state.SetLabel(bench::tileName(heaviest().id));
}
void BM_HeaviestTileDecodeAndBuckets(benchmark::State& state) {
    run<decodeAndBuild>(state, {&heaviest()});
    state.SetLabel(bench::tileName(heaviest().id));
}

BENCHMARK(BM_DecodeOnly)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndBuckets)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaviestTileDecodeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeaviestTileDecodeAndBuckets)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    tiles = bench::readDemoArchive(VELLORA_DEMO_ARCHIVE);
    Style style;
    demoStyle = &style;
    // Both sides must see the same features of every tile.
    for (auto& tile : tiles) {
        const Outcome bare = decodeOnly(tile);
        const Outcome built = decodeAndBuild(tile);
        if (bare.features != built.features) {
            throw std::runtime_error("decoding and bucket building disagree on " + bench::tileName(tile.id));
        }
        tile.vertices = bare.vertices;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
