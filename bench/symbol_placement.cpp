// Label placement of a whole frame: the demo's places labelled in its font at zoom 4 on a
// 1920 × 1080 view, beside a GeoJSON layer of 5,000 point labels spread over the view. The
// orchestrator loads and lays out every tile, then each benchmark repeats one step of the frame:
//   Frame                    the orchestration of a frame that places anew (past the fade)
//   PlacementPass            the placement pass alone, as the orchestrator makes it
//   CollisionGridPass        the collision index's own grid replaying those boxes, keys and all
//   UniformGridPass          a hand-written uniform grid testing and inserting the same boxes in
//                            the same order (the baseline)
// The pass and the grid must decide every label alike. Run with --benchmark_repetitions=N: the
// pass and the grids are interleaved and their ratios to the uniform grid quoted with the spread.
#include "support/demo_data.hpp"
#include "support/recording_backend.hpp"
#include "support/test_support.hpp"

#include <vlr/gfx/dynamic_texture_atlas.hpp>
#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/render_orchestrator.hpp>
#include <vlr/renderer/render_tree.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/layers/symbol_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/geojson_data.hpp>
#include <vlr/style/sources/geojson_options.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/text/placement.hpp>

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "process_cpu.hpp"
#include "ratio_reporter.hpp"
#include "uniform_grid.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vlr;

constexpr int syntheticCount = 5000;

void set(style::Layer& layer, const std::string& name, const std::string& json) {
    rapidjson::Document document;
    document.Parse(json.c_str());
    if (auto error = layer.setProperty(name, style::conversion::GenericValue(document))) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error->message.c_str());
        std::abort();
    }
}

std::shared_ptr<const style::GeoJSONSource::Impl> syntheticSource() {
    std::mt19937 random(11);
    // About the view at zoom 4 around 45° N, 10° E.
    std::uniform_real_distribution<double> longitude(-32, 52);
    std::uniform_real_distribution<double> latitude(28, 58);
    FeatureCollection points;
    for (int i = 0; i < syntheticCount; ++i) {
        GeoJSONFeature point;
        point.geometry = Point<double>{longitude(random), latitude(random)};
        point.properties.emplace("name", std::string("P").append(std::to_string(i)));
        point.id = std::uint64_t(i);
        points.push_back(std::move(point));
    }
    const auto options = style::GeoJSONOptions::defaultOptions();
    auto base = std::make_shared<style::GeoJSONSource::Impl>("synthetic", options);
    return std::make_shared<const style::GeoJSONSource::Impl>(
        *base, style::GeoJSONData::create(GeoJSON{points}, nullptr, options));
}

// The decision of one symbol and the box it was tested with.
struct TestedBox {
    std::array<float, 4> box;
    bool placed;
};

// A pass that keeps, in order, the text box of every symbol it decided.
class RecordingPlacement final : public Placement {
public:
    using Placement::Placement;
    std::vector<TestedBox> tested;

protected:
    void recordPlacedSymbol(const std::u16string&, const JointPlacement& placement,
                            style::SymbolPlacementType, const std::vector<ProjectedCollisionShape>& textBoxes,
                            const std::vector<ProjectedCollisionShape>& iconBoxes, bool,
                            const std::string&) override {
        if (textBoxes.size() != 1 || textBoxes.front().kind != ProjectedCollisionShape::Kind::Box ||
            !iconBoxes.empty()) {
            unexpected = true;
            return;
        }
        tested.push_back({textBoxes.front().values, placement.text});
    }

public:
    bool unexpected = false;
};

class DemoFrame {
public:
    DemoFrame() {
        demo_->tileset = Tileset({"mbtiles://" + test::demoMBTilesPath() + "?file={x}/{y}/{z}.pbf"}, {0, 5});
        for (style::SymbolLayer* layer : {&places_, &synthetic_}) {
            set(*layer, "text-field", R"(["get", "name"])");
            set(*layer, "text-font", R"(["DejaVu Sans"])");
        }
        places_.setSourceLayer("places");
        state_.setSize({1920, 1080});
        state_.setLatLngZoom(LatLng(45, 10), 4);
        const bool loaded = test::waitFor(
            [&] {
                auto tree = orchestrator_.createRenderTree(frame(), atlas_);
                return tree && tree->getParameters().loaded;
            },
            std::chrono::seconds(60));
        if (!loaded) {
            std::fprintf(stderr, "the demo frame did not load\n");
            std::abort();
        }
        // Frames past the fade until the placement settles on what was loaded.
        for (int i = 0; i < 3; ++i) {
            orchestratorFrame();
        }
    }

    // One frame of the orchestrator, placing anew.
    void orchestratorFrame() { benchmark::DoNotOptimize(orchestrator_.createRenderTree(frame(), atlas_)); }

    // The pass the orchestrator would make now, from its current placement.
    template <class P = Placement> std::shared_ptr<P> place() {
        auto placement = std::make_shared<P>(last_, orchestrator_.getPlacement());
        placement->placeAllLayers(layers());
        return placement;
    }

    std::vector<RenderLayer*> layers() const {
        return {orchestrator_.getRenderLayer("places"), orchestrator_.getRenderLayer("synthetic")};
    }

    std::shared_ptr<const Placement> current() const { return orchestrator_.getPlacement(); }

private:
    std::shared_ptr<UpdateParameters> frame() {
        time_ += std::chrono::milliseconds(400);
        const std::string archive = test::demoMBTilesPath();
        const std::string fonts =
            archive.substr(0, archive.rfind("/data/")) + "/fonts/{fontstack}/{range}.pbf";
        last_ = std::make_shared<UpdateParameters>(UpdateParameters{
            .styleLoaded = true,
            .mode = MapMode::Continuous,
            .pixelRatio = 1.0f,
            .timePoint = time_,
            .transformState = state_,
            .glyphURL = "file://" + fonts,
            .spriteLoaded = true,
            .light = std::make_shared<const style::Light::Impl>(),
            .images = std::make_shared<const std::vector<Immutable<style::Image::Impl>>>(),
            .sources = std::make_shared<const std::vector<Immutable<style::Source::Impl>>>(
                std::vector<Immutable<style::Source::Impl>>{demo_, syntheticSource_}),
            .layers = std::make_shared<const std::vector<Immutable<style::Layer::Impl>>>(
                std::vector<Immutable<style::Layer::Impl>>{places_.baseImpl, synthetic_.baseImpl}),
            .fileSource = fileSource_,
            .parentPrefetchDepth = 4,
            .crossSourceCollisions = true});
        return last_;
    }

    test::RecordingBackend backend_;
    std::shared_ptr<FileSource> fileSource_ = FileSourceManager::get()->getFileSource(
        FileSourceType::ResourceLoader, ResourceOptions(), ClientOptions());
    std::shared_ptr<gfx::DynamicTextureAtlas> atlas_ =
        std::make_shared<gfx::DynamicTextureAtlas>(backend_.getContext(), 4096);
    RenderOrchestrator orchestrator_{true, backend_.getThreadPool()};
    std::shared_ptr<style::TileSource::Impl> demo_ =
        std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, "demo", 512);
    std::shared_ptr<const style::GeoJSONSource::Impl> syntheticSource_ = syntheticSource();
    style::SymbolLayer places_{"places", "demo"};
    style::SymbolLayer synthetic_{"synthetic", "synthetic"};
    TransformState state_;
    TimePoint time_{std::chrono::seconds(1)};
    std::shared_ptr<UpdateParameters> last_;
};

// Made on first use and dropped before the application ends: its file sources' threads need the
// event loop's application to stop.
std::unique_ptr<DemoFrame>& demoFrame() {
    static std::unique_ptr<DemoFrame> frame;
    return frame;
}

DemoFrame& demo() {
    if (!demoFrame()) {
        demoFrame() = std::make_unique<DemoFrame>();
    }
    return *demoFrame();
}

// The decisions of the uniform grid over the boxes the pass tested, in its order.
std::vector<bool> placeWithUniformGrid(const std::vector<TestedBox>& tested, float width, float height) {
    bench::UniformGrid grid(width, height);
    std::vector<bool> placed;
    placed.reserve(tested.size());
    for (const TestedBox& t : tested) {
        const auto [x1, y1, x2, y2] = t.box;
        const bool fits = x2 >= 0 && x1 < width && y2 >= 0 && y1 < height && !grid.collides(x1, y1, x2, y2);
        if (fits) {
            grid.insert(x1, y1, x2, y2);
        }
        placed.push_back(fits);
    }
    return placed;
}

// The same replay through the grid the collision index keeps its boxes in.
std::vector<bool> placeWithCollisionGrid(const std::vector<TestedBox>& tested, float width, float height) {
    CollisionIndex::Grid grid(25, width, height);
    const IndexedSubfeature key(0, "places", "labels", 0);
    std::vector<bool> placed;
    placed.reserve(tested.size());
    for (const TestedBox& t : tested) {
        const CollisionIndex::Grid::Box box{t.box[0], t.box[1], t.box[2], t.box[3]};
        const bool fits =
            box.x2 >= 0 && box.x1 < width && box.y2 >= 0 && box.y1 < height && !grid.hitTest(box);
        if (fits) {
            grid.insert(key, box);
        }
        placed.push_back(fits);
    }
    return placed;
}

struct Replay {
    std::vector<TestedBox> tested;
    float width = 0;
    float height = 0;
    std::size_t placed = 0;
    bool same = false;
};

// Once: the pass recorded, checked against a plain pass and against the grid.
const Replay& replay() {
    static const Replay result = [] {
        Replay r;
        const auto recording = demo().place<RecordingPlacement>();
        const auto plain = demo().place();
        const auto& grid = recording->getCollisionIndex().getCollisionGrid();
        r.tested = recording->tested;
        r.width = grid.width();
        r.height = grid.height();
        std::vector<bool> decided;
        for (const TestedBox& t : r.tested) {
            decided.push_back(t.placed);
            r.placed += t.placed ? 1 : 0;
        }
        bool plainAgrees = plain->getPlacements().size() == recording->getPlacements().size();
        for (const auto& [id, decision] : recording->getPlacements()) {
            const auto found = plain->getPlacements().find(id);
            plainAgrees = plainAgrees && found != plain->getPlacements().end() &&
                          found->second.text == decision.text && found->second.icon == decision.icon;
        }
        r.same = !recording->unexpected && plainAgrees && r.tested.size() > std::size_t(syntheticCount) &&
                 placeWithUniformGrid(r.tested, r.width, r.height) == decided &&
                 placeWithCollisionGrid(r.tested, r.width, r.height) == decided;
        if (!r.same) {
            std::fprintf(stderr,
                         "disagreement: %zu boxes tested, unexpected shapes %d, plain pass agrees %d\n",
                         r.tested.size(), int(recording->unexpected), int(plainAgrees));
        }
        return r;
    }();
    return result;
}

void Frame(benchmark::State& state) {
    if (!replay().same) {
        state.SkipWithError("the placement and the grids disagree");
        return;
    }
    std::size_t newPlacements = 0;
    for (auto _ : state) {
        const auto before = demo().current();
        demo().orchestratorFrame();
        newPlacements += demo().current() != before ? 1 : 0;
    }
    if (newPlacements != std::size_t(state.iterations())) {
        state.SkipWithError("a frame kept the previous placement");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void PlacementPass(benchmark::State& state) {
    if (!replay().same) {
        state.SkipWithError("the placement and the grids disagree");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(demo().place());
    }
    state.counters["tested"] = double(replay().tested.size());
    state.counters["placed"] = double(replay().placed);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(replay().tested.size()));
}

void UniformGridPass(benchmark::State& state) {
    const Replay& r = replay();
    if (!r.same) {
        state.SkipWithError("the placement and the grids disagree");
        return;
    }
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto result = placeWithUniformGrid(r.tested, r.width, r.height);
        placed = std::size_t(std::count(result.begin(), result.end(), true));
        benchmark::DoNotOptimize(placed);
    }
    state.counters["tested"] = double(r.tested.size());
    state.counters["placed"] = double(placed);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(r.tested.size()));
}

void CollisionGridPass(benchmark::State& state) {
    const Replay& r = replay();
    if (!r.same) {
        state.SkipWithError("the placement and the grids disagree");
        return;
    }
    std::size_t placed = 0;
    for (auto _ : state) {
        const auto result = placeWithCollisionGrid(r.tested, r.width, r.height);
        placed = std::size_t(std::count(result.begin(), result.end(), true));
        benchmark::DoNotOptimize(placed);
    }
    state.counters["tested"] = double(r.tested.size());
    state.counters["placed"] = double(placed);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(r.tested.size()));
}

} // namespace

BENCHMARK(Frame)->Unit(benchmark::kMillisecond);
BENCHMARK(PlacementPass)->Unit(benchmark::kMillisecond);
BENCHMARK(CollisionGridPass)->Unit(benchmark::kMillisecond);
BENCHMARK(UniformGridPass)->Unit(benchmark::kMillisecond);

// The orchestrator's loading answers through the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result =
        bench::runWithRatios(argc, argv,
                             {{"pass over uniform grid", "UniformGridPass", "PlacementPass"},
                              {"collision grid over it", "UniformGridPass", "CollisionGridPass"},
                              {"pass within a frame", "Frame", "PlacementPass"}});
    demoFrame().reset();
    return result;
}
