// Reading a 260-layer basemap document: the parser alone and the whole load into a style, beside
// RapidJSON's bare parse of the same text, which every one of them begins with.
#include <vlr/actor/scheduler.hpp>
#include <vlr/sprite/sprite_loader.hpp>
#include <vlr/storage/file_source.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/parser.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"
#include "ratio_reporter.hpp"

#include <rapidjson/document.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace vlr;

namespace {

const std::string& basemap() {
    static const std::string text = [] {
        std::ifstream file(VELLORA_FIXTURES "/style/basemap.json", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }();
    return text;
}

// The layer count that the bare parse sees, for checking the others against.
std::size_t layersInText() {
    rapidjson::Document document;
    document.Parse(basemap().data(), basemap().size());
    return document.IsObject() && document.HasMember("layers") ? document["layers"].Size() : 0;
}

// The layer ids in the order the text gives them, as the bare parse reads them.
std::vector<std::string> layerIdsInText() {
    rapidjson::Document document;
    document.Parse(basemap().data(), basemap().size());
    std::vector<std::string> ids;
    for (const auto& layer : document["layers"].GetArray()) {
        ids.emplace_back(layer["id"].GetString(), layer["id"].GetStringLength());
    }
    return ids;
}

template <class Layers> std::vector<std::string> idsOf(const Layers& layers) {
    std::vector<std::string> ids;
    for (const auto& layer : layers) {
        ids.push_back(layer->getID());
    }
    return ids;
}

// Answers nothing: the style's source and sprite requests stay pending until dropped.
class SilentFileSource final : public FileSource {
public:
    std::unique_ptr<AsyncRequest> request(const Resource&, Callback) override {
        return std::make_unique<AsyncRequest>();
    }
    bool canRequest(const Resource&) const override { return true; }
    void setResourceOptions(ResourceOptions) override {}
    ResourceOptions getResourceOptions() override { return {}; }
    void setClientOptions(ClientOptions) override {}
    ClientOptions getClientOptions() override { return {}; }
};

// Leaves the style's sprite unloaded: sheets are not what is measured.
class IdleSpriteLoader final : public SpriteLoader {
public:
    IdleSpriteLoader()
        : SpriteLoader(SchedulerHandle(util::noIdentity, nullptr), 1.0f) {}
    void load(const std::optional<style::Sprite>&, FileSource&) override {}
};

void BM_BareRapidJSONParse(benchmark::State& state) {
    std::size_t layers = 0;
    for (auto _ : state) {
        rapidjson::Document document;
        // The parser's own flags: full precision is what every style pays for its inline data.
        document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag>(basemap().data(),
                                                                                            basemap().size());
        layers = document["layers"].Size();
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * layers);
    state.SetBytesProcessed(state.iterations() * basemap().size());
}

void BM_ParseDocument(benchmark::State& state) {
    std::size_t layers = 0;
    for (auto _ : state) {
        style::StyleDocumentParser parser;
        if (parser.parse(basemap())) {
            state.SkipWithError("the document does not parse");
            return;
        }
        layers = parser.layers.size();
        benchmark::DoNotOptimize(parser.layers);
    }
    // Outside the timed loop: every layer of the text, in its order.
    style::StyleDocumentParser parser;
    if (parser.parse(basemap()) || idsOf(parser.layers) != layerIdsInText()) {
        state.SkipWithError("the parser built other layers than the text holds");
    }
    state.SetItemsProcessed(state.iterations() * layers);
    state.SetBytesProcessed(state.iterations() * basemap().size());
}

void BM_LoadIntoStyle(benchmark::State& state) {
    const std::size_t expected = layersInText();
    style::Style style(std::make_shared<SilentFileSource>(), SchedulerHandle(util::noIdentity, nullptr), 1.0f,
                       {}, std::make_unique<IdleSpriteLoader>());
    for (auto _ : state) {
        style.loadJSON(basemap());
        benchmark::DoNotOptimize(style.impl().getLayerImpls());
    }
    const std::size_t layers = style.impl().getLayerImpls()->size();
    if (!style.impl().loaded || layers != expected) {
        state.SkipWithError("the style holds another number of layers than the text");
    }
    state.SetItemsProcessed(state.iterations() * layers);
    state.SetBytesProcessed(state.iterations() * basemap().size());
}

} // namespace

BENCHMARK(BM_BareRapidJSONParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadIntoStyle)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return vlr::bench::runWithRatios(argc, argv,
                                     {{"parse", "BM_BareRapidJSONParse", "BM_ParseDocument"},
                                      {"load", "BM_BareRapidJSONParse", "BM_LoadIntoStyle"}});
}
