/*
 * Renders whole frames through a test frontend and a recording backend, then compares what reached
 * the observer, the layers and the context. Layer types of the tests' own are registered with the
 * layer manager, and their render layers note each call in a map keyed by layer id. A test fills a
 * Style, renderFrame turns it into update parameters and renders once, and the records are read
 * afterwards. Reusing the same Style for the next frame passes the same lists again, which is how
 * an unchanged style is expressed.
 */
#include "renderer/layers/layer_test_frame.hpp"
#include "support/demo_data.hpp"
#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"
#include "support/test_renderer_frontend.hpp"

#include <vlr/map/update_parameters.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_layer.hpp>
#include <vlr/renderer/renderer.hpp>
#include <vlr/renderer/renderer_observer.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layer_impl.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/sources/geojson_options.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/tile_source.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlr {
namespace {

using test::RecordedEvent;
using Kind = RecordedEvent::Kind;

// A drawn layer type of the tests' own: it reads a source; the "-background" variant reads none.
constexpr LayerTypeInfo drawnInfo{"test-drawn",
                                  LayerTypeInfo::Source::Required,
                                  LayerTypeInfo::Pass3D::NotRequired,
                                  LayerTypeInfo::Layout::NotRequired,
                                  LayerTypeInfo::FadingTiles::NotRequired,
                                  LayerTypeInfo::CrossTileIndex::NotRequired,
                                  LayerTypeInfo::TileKind::Geometry};
constexpr LayerTypeInfo sourcelessInfo{"test-background",
                                       LayerTypeInfo::Source::NotRequired,
                                       LayerTypeInfo::Pass3D::NotRequired,
                                       LayerTypeInfo::Layout::NotRequired,
                                       LayerTypeInfo::FadingTiles::NotRequired,
                                       LayerTypeInfo::CrossTileIndex::NotRequired,
                                       LayerTypeInfo::TileKind::NotRequired};

// A type no factory knows.
constexpr LayerTypeInfo undrawnInfo{"test-undrawn",
                                    LayerTypeInfo::Source::NotRequired,
                                    LayerTypeInfo::Pass3D::NotRequired,
                                    LayerTypeInfo::Layout::NotRequired,
                                    LayerTypeInfo::FadingTiles::NotRequired,
                                    LayerTypeInfo::CrossTileIndex::NotRequired,
                                    LayerTypeInfo::TileKind::NotRequired};

// The type info decides which factory makes the render layer, so one class serves both the
// registered types and the one without a factory. The colour is handed on as the layer's solid
// background, and leaving it empty makes the layer an ordinary one.
class TestLayerImpl final : public style::LayerImpl {
public:
    TestLayerImpl(std::string id_, std::string source_, const LayerTypeInfo* info_,
                  std::optional<Color> solid_ = std::nullopt)
        : LayerImpl(std::move(id_), std::move(source_))
        , info(info_)
        , solid(solid_) {}
    bool hasLayoutDifference(const style::LayerImpl&) const override { return false; }
    void stringifyLayout(style::expression::JSONWriter&) const override {}
    const LayerTypeInfo* getTypeInfo() const noexcept override { return info; }

    // Not owned. It points to one of the constants above, which live as long as the program.
    const LayerTypeInfo* info;
    std::optional<Color> solid;
};

// What the test layers saw, by layer id.
struct LayerRecord {
    // Counts how many render layers were made for the id. It stays at 1 as long as the renderer
    // keeps the same one across frames.
    int created = 0;
    int evaluated = 0;
    int updated = 0;
    // The frame number of each render call, and beside it at the same position the depth range the
    // layer was given.
    std::vector<std::uint64_t> renderedFrames;
    std::vector<float> depthRanges;
};
// The renderer makes and owns the render layers, so tests cannot reach them and read this shared
// map instead. Looking up an id that was never seen adds an empty record, so its counts read as 0.
std::map<std::string, LayerRecord>& records() {
    static std::map<std::string, LayerRecord> map;
    return map;
}

class TestRenderLayer final : public RenderLayer {
public:
    explicit TestRenderLayer(Immutable<style::Layer::Impl> impl)
        : RenderLayer(std::make_shared<const EvaluatedLayer>(std::move(impl))) {
        // The base class is complete at this point, so getID is already usable as the key.
        ++records()[getID()].created;
    }
    void transition(const TransitionParameters&) override {}
    void evaluate(const EvaluationParameters&) override {
        ++records()[getID()].evaluated;
        // Puts the layer into the translucent pass. This happens here and not in the constructor,
        // so a layer takes part in a pass only after it has been evaluated.
        renderPasses_ = static_cast<std::uint8_t>(RenderPass::Translucent);
    }
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }
    std::optional<Color> solidBackgroundColor() const override {
        // The cast relies on this class being made only for layers of the two registered types,
        // which the tests build as TestLayerImpl throughout.
        return static_cast<const TestLayerImpl&>(*baseImpl).solid;
    }
    // Adds no layer group and queues no change. The layer is drawn only through render below,
    // which keeps the recorded passes free of anything but the renderer's own work.
    void update(gfx::ShaderRegistry&, gfx::Context&, const TransformState&,
                const std::shared_ptr<UpdateParameters>&, const RenderTree&,
                UniqueChangeRequestVec&) override {
        ++records()[getID()].updated;
    }
    void render(PaintParameters& parameters) override {
        records()[getID()].renderedFrames.push_back(parameters.frameCount);
        records()[getID()].depthRanges.push_back(parameters.depthRangeSize);
    }
};

// The type info is a template argument by reference, which requires an object with static storage
// duration; the constants at namespace scope meet that.
template <const LayerTypeInfo& info> class TestLayerFactory final : public LayerFactory {
public:
    const LayerTypeInfo* getTypeInfo() const noexcept override { return &info; }
    // The tests build their layers directly and never parse them from a style, so there is nothing
    // to create here.
    std::unique_ptr<style::Layer> createLayer(const std::string&,
                                              const style::conversion::GenericValue&) noexcept override {
        return nullptr;
    }
    std::unique_ptr<RenderLayer> createRenderLayer(Immutable<style::Layer::Impl> impl) noexcept override {
        return std::make_unique<TestRenderLayer>(std::move(impl));
    }
};

// Keeps two separate logs, so tests that compare the full list of calls are not disturbed by the
// bounds of symbol placement. The start of a frame goes into both.
class RecordingObserver final : public RendererObserver {
public:
    void onRegisterShaders(gfx::ShaderRegistry& registry) override {
        calls.emplace_back("registerShaders");
        for (const std::string& name : programs) {
            registry.registerShader(std::make_shared<test::RecordingShaderGroup>(name), name);
        }
    }
    void onWillStartRenderingMap() override { calls.emplace_back("willStartMap"); }
    void onWillStartRenderingFrame() override {
        calls.emplace_back("willStartFrame");
        phases.emplace_back("willStartFrame");
    }
    void onWillStartPlacingSymbols() override { phases.emplace_back("willPlace"); }
    void onDidFinishPlacingSymbols() override { phases.emplace_back("didPlace"); }
    // Overrides the form with statistics, the one that carries the most detail, and keeps only
    // whether the frame was full or partial.
    void onDidFinishRenderingFrame(RenderMode mode, bool, bool, const gfx::RenderingStats&) override {
        calls.emplace_back(mode == RenderMode::Full ? "finishFull" : "finishPartial");
    }
    void onDidFinishRenderingMap() override { calls.emplace_back("finishMap"); }
    std::vector<std::string> calls;
    // The placement's bounds beside the frames' starts.
    std::vector<std::string> phases;
    // Program families registered as recording shaders on the first frame.
    std::vector<std::string> programs;
};

using ImageList = std::vector<Immutable<style::Image::Impl>>;
using SourceList = std::vector<Immutable<style::Source::Impl>>;
using LayerList = std::vector<Immutable<style::Layer::Impl>>;

// Each list starts out empty but not null, so a test sets only what it needs. A change is made by
// putting a new list in place, since the lists themselves are immutable.
struct Style {
    Immutable<std::vector<Immutable<style::Source::Impl>>> sources = std::make_shared<const SourceList>();
    Immutable<std::vector<Immutable<style::Layer::Impl>>> layers = std::make_shared<const LayerList>();
    Immutable<std::vector<Immutable<style::Image::Impl>>> images = std::make_shared<const ImageList>();
    Immutable<style::Light::Impl> light = std::make_shared<const style::Light::Impl>();
};

// The tileset names a URL, but the fixture's file source is null unless a test sets one, so no
// tile arrives and the source stays empty.
Immutable<style::Source::Impl> vectorSource(const std::string& id) {
    auto impl = std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, id, 512);
    impl->tileset = Tileset({"https://tiles.example/{z}/{x}/{y}.pbf"});
    return impl;
}

class RendererTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The layer manager is shared by the whole process. A static local registers the types
        // just once, even if the suite is set up again in a repeated run.
        static const bool registered = [] {
            LayerManager::get().addLayerType(std::make_unique<TestLayerFactory<drawnInfo>>());
            LayerManager::get().addLayerType(std::make_unique<TestLayerFactory<sourcelessInfo>>());
            return true;
        }();
        (void)registered;
    }

    RendererTest() {
        // The map outlives each test. Without this, the counts of an earlier test with the same
        // layer ids would be added to those of this one.
        records().clear();
        state.setSize({512, 512});
        state.setLatLngZoom(LatLng(0, 0), zoom);
        frontend.setObserver(observer);
    }

    std::shared_ptr<UpdateParameters> parameters(const Style& style, bool loaded = true,
                                                 MapMode mode = MapMode::Continuous) {
        // Continuous frames are one second apart, starting at one second. Still modes always use
        // the largest time point and leave the frame counter alone.
        const TimePoint time =
            mode == MapMode::Continuous ? TimePoint(std::chrono::seconds(++frame)) : TimePoint::max();
        // The values are given by position, so their order has to match the members of
        // UpdateParameters; a member added or moved there shifts the ones after it.
        return std::make_shared<UpdateParameters>(UpdateParameters{loaded,
                                                                   mode,
                                                                   1.0f,
                                                                   0,
                                                                   time,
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

    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper. The
    // calling test carries on with its next line.
    void renderFrame(const Style& style, bool loaded = true, MapMode mode = MapMode::Continuous) {
        frontend.update(parameters(style, loaded, mode));
        ASSERT_TRUE(frontend.render());
    }

    // Lists the names of upload passes, render passes and debug groups in the order they were
    // opened. Other events, such as draws, are left out so that the result shows only the
    // structure of the frame.
    std::vector<std::string> passNames() {
        std::vector<std::string> names;
        for (const auto& event : backend.context().events()) {
            if (event.kind == Kind::UploadPass || event.kind == Kind::RenderPass ||
                event.kind == Kind::PushDebugGroup) {
                names.push_back(event.name);
            }
        }
        return names;
    }

    // Declared before the state because the constructor passes it on as the initial zoom.
    double zoom = 2;
    int frame = 0;
    TransformState state;
    std::shared_ptr<FileSource> fileSource;
    // Outlives the renderer, which may still report while it goes.
    RecordingObserver observer;
    test::RecordingBackend backend;
    // Declared last and so destroyed first, while the backend it refers to and the observer it
    // reports to still exist.
    test::TestRendererFrontend frontend{backend};
};

TEST_F(RendererTest, FirstFrameRegistersShadersBeforeStartingTheMap) {
    Style style;
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo)});
    renderFrame(style);
    ASSERT_GE(observer.calls.size(), 4u);
    // Only the first four calls are compared. The end of the map may follow them and is covered by
    // the next test.
    EXPECT_EQ(std::vector<std::string>(observer.calls.begin(), observer.calls.begin() + 4),
              (std::vector<std::string>{"registerShaders", "willStartMap", "willStartFrame", "finishFull"}));
    // Frame numbers start at 0, and the layer is drawn once in the frame although there are an
    // opaque and a translucent pass.
    EXPECT_EQ(records()["background"].renderedFrames, std::vector<std::uint64_t>{0});
    EXPECT_EQ(passNames(), (std::vector<std::string>{"upload", "layerGroup-upload", "main buffer",
                                                     "drawables-opaque", "drawables-translucent", "debug"}));
    // One item and no layer groups.
    EXPECT_FLOAT_EQ(records()["background"].depthRanges.at(0), static_cast<float>(1.0 - 9.0 / 65536.0));
}

TEST_F(RendererTest, PartialThenFullFrameFinishesTheMapOnce) {
    Style style;
    // With the style not loaded the frame counts as partial. The first full frame after it also
    // ends the map, and the third frame shows that this is not reported again.
    renderFrame(style, false);
    renderFrame(style, true);
    renderFrame(style, true);
    const std::vector<std::string> expected{"registerShaders", "willStartMap",   "willStartFrame",
                                            "finishPartial",   "willStartFrame", "finishFull",
                                            "finishMap",       "willStartFrame", "finishFull"};
    EXPECT_EQ(observer.calls, expected);
}

TEST_F(RendererTest, SymbolPlacementIsBoundedBeforeEachFrameStarts) {
    Style style;
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo)});
    // A still map that is loading stops before placing: no bound is left open.
    renderFrame(style, false, MapMode::Static);
    // Both frames are continuous and loaded. In each, placing is opened and closed before the
    // frame is announced, so the recorded phases repeat in groups of three.
    renderFrame(style);
    renderFrame(style);
    EXPECT_EQ(observer.phases, (std::vector<std::string>{"willPlace", "didPlace", "willStartFrame",
                                                         "willPlace", "didPlace", "willStartFrame"}));
}

TEST_F(RendererTest, StillMapStillLoadingDrawsNothing) {
    Style style;
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo)});
    // A still image is delivered only once, so a frame that would be incomplete is skipped
    // entirely and the observer hears nothing, not even the registration of shaders.
    renderFrame(style, false, MapMode::Static);
    EXPECT_TRUE(observer.calls.empty());
    // The context is made for the GPU's texture limit and the tiles' texture atlas, but nothing
    // is asked of it.
    EXPECT_EQ(backend.contextsCreated(), 1);
    EXPECT_TRUE(backend.context().events().empty());

    // Once loaded it draws at the largest time point, every addition to it held there.
    renderFrame(style, true, MapMode::Static);
    EXPECT_EQ(records()["background"].renderedFrames.size(), 1u);
}

TEST_F(RendererTest, UnchangedStyleAndZoomEvaluateNothing) {
    Style style;
    style.sources = std::make_shared<const SourceList>(SourceList{vectorSource("streets")});
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo),
                  std::make_shared<const TestLayerImpl>("roads", "streets", &drawnInfo)});
    renderFrame(style);
    // The same lists and the same zoom as in the frame before, so only the time differs.
    renderFrame(style);
    EXPECT_EQ(records()["roads"].created, 1);
    // Evaluation depends on style and zoom and is skipped in the second frame. Updating and
    // rendering are done for each frame regardless, hence the two entries below.
    EXPECT_EQ(records()["roads"].evaluated, 1);
    EXPECT_EQ(records()["background"].evaluated, 1);
    EXPECT_EQ(records()["roads"].renderedFrames, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(records()["roads"].updated, 2);
}

TEST_F(RendererTest, VisibleLayerOutsideItsZoomRangeGetsNoItem) {
    auto roads = std::make_shared<TestLayerImpl>("roads", "streets", &drawnInfo);
    // The fixture's zoom is 2, far below 10. The layer is visible but out of range, so it is
    // neither updated nor rendered.
    roads->minZoom = 10;
    Style style;
    style.sources = std::make_shared<const SourceList>(SourceList{vectorSource("streets")});
    style.layers = std::make_shared<const LayerList>(LayerList{roads});
    renderFrame(style);
    EXPECT_TRUE(records()["roads"].renderedFrames.empty());
    EXPECT_EQ(records()["roads"].updated, 0);
}

// The tiles of a source are laid out for its visible layers whatever the zoom, so that a layer
// coming into its range draws from them at once.
TEST_F(RendererTest, VisibleLayerOutsideItsZoomRangeIsLaidOutInItsSourcesTiles) {
    // The tiles come from a local MBTiles file, so this test needs a working file source where the
    // others leave it null.
    fileSource = FileSourceManager::get()->getFileSource(FileSourceType::ResourceLoader, ResourceOptions(),
                                                         ClientOptions());
    auto demo = std::make_shared<style::TileSource::Impl>(style::SourceType::Vector, "demo", 512);
    demo->tileset = Tileset({"mbtiles://" + test::demoMBTilesPath() + "?file={x}/{y}/{z}.pbf"}, {0, 5});
    style::LineLayer borders("borders", "demo");
    borders.setSourceLayer("countries");
    style::LineLayer coarse("coarse", "demo");
    coarse.setSourceLayer("countries");
    // The limit lies between the two zooms used below: the layer is out of range at 2.7 and in
    // range at 2.4. Both zooms have the whole part 2, so the view needs the same tiles each time.
    coarse.setMaxZoom(2.5);
    Style style;
    style.sources = std::make_shared<const SourceList>(SourceList{demo});
    style.layers = std::make_shared<const LayerList>(LayerList{borders.baseImpl, coarse.baseImpl});
    // Line layers draw with this program, so it has to be registered for their draws to be
    // recorded. The list is read on the first frame, which comes later.
    observer.programs = {"LineShader"};

    // Collects the tiles drawn for one layer. The index is the layer's place in the style, 0 for
    // "borders" and 1 for "coarse". Draws without a tile are skipped, and a tile drawn more than
    // once counts once.
    auto drawnTiles = [&](std::uint32_t layerIndex) {
        std::set<OverscaledTileID> tiles;
        for (const auto& draw : backend.context().draws()) {
            if (draw.layerIndex == layerIndex && draw.tileID) {
                tiles.insert(*draw.tileID);
            }
        }
        return tiles;
    };

    state.setLatLngZoom(LatLng(0, 0), 2.7);
    // Tiles load in the background, so frames are rendered until one is full. The last call can be
    // read safely because each frame adds at least its own finish.
    ASSERT_TRUE(test::waitFor([&] {
        renderFrame(style);
        return observer.calls.back() == "finishFull";
    }));
    // While loading, parents stood in for the tiles of the view; now only those draw.
    backend.context().clearRecording();
    renderFrame(style);
    const std::set<OverscaledTileID> tiles = drawnTiles(0);
    ASSERT_FALSE(tiles.empty());
    // The coarse layer is out of range here. Its absence makes sure that the draws found after the
    // zoom change are new.
    EXPECT_TRUE(drawnTiles(1).empty());

    backend.context().clearRecording();
    state.setLatLngZoom(LatLng(0, 0), 2.4);
    // One frame only, with no waiting. If the tiles had been laid out just for the layers in
    // range, the coarse layer would have to wait for a new layout and draw nothing yet.
    renderFrame(style);
    EXPECT_EQ(observer.calls.back(), "finishFull");
    EXPECT_EQ(drawnTiles(1), tiles);
}

TEST_F(RendererTest, SourcesWithoutRenderCounterpartStillRenderWithOneLineEach) {
    test::LogLines log;
    Style style;
    style.sources = std::make_shared<const SourceList>(SourceList{
        // Every source type of the style has its render source now; a value the enumeration skips
        // stands for one that has none.
        std::make_shared<const style::TileSource::Impl>(static_cast<style::SourceType>(4), "points", 256),
        std::make_shared<const style::TileSource::Impl>(static_cast<style::SourceType>(4), "more-points",
                                                        256)});
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo),
                  std::make_shared<const TestLayerImpl>("dots", "points", &drawnInfo)});
    // Both sources have the same unknown type. Two sources over two frames give four occasions to
    // log, of which only the first may produce a line.
    renderFrame(style);
    renderFrame(style);
    EXPECT_EQ(records()["background"].renderedFrames.size(), 2u);
    // The layer that reads the missing source is still rendered, so one unsupported source does
    // not take its layers or the rest of the map down with it.
    EXPECT_EQ(records()["dots"].renderedFrames.size(), 2u);
    // The wait makes sure the line has arrived before the lines are counted.
    EXPECT_TRUE(log.waitFor("Sources of type 4 are not drawn yet"));
    EXPECT_EQ(log.with("Sources of type 4 are not drawn yet").size(), 1u);
}

TEST_F(RendererTest, StyleWithoutSourcesGetsItsBackground) {
    Style style;
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo)});
    // No source is present to bring in tiles, so the background has to be drawn on its own account
    // in each frame.
    renderFrame(style);
    renderFrame(style);
    EXPECT_EQ(records()["background"].renderedFrames.size(), 2u);
}

TEST_F(RendererTest, PlainBottomBackgroundBecomesTheClearColourOnAUniqueContext) {
    Style style;
    style.layers = std::make_shared<const LayerList>(LayerList{
        std::make_shared<const TestLayerImpl>("background", "", &sourcelessInfo, Color(1, 0, 0, 1))});
    renderFrame(style);
    // The colour went into clearing the buffer, so drawing the layer as well would be wasted work
    // and render is never called.
    EXPECT_TRUE(records()["background"].renderedFrames.empty());

    // A second renderer on a shared context, where the frame is not the renderer's alone to clear.
    // There the same layer has to be drawn like any other.
    test::RecordingBackend shared({512, 512}, gfx::ContextMode::Shared);
    test::TestRendererFrontend sharedFrontend(shared);
    sharedFrontend.update(parameters(style));
    ASSERT_TRUE(sharedFrontend.render());
    // Both renderers write to the same record. The first left it empty, as checked above, so this
    // one entry comes from the shared context.
    EXPECT_EQ(records()["background"].renderedFrames.size(), 1u);
}

TEST_F(RendererTest, LayersOfTypesNotDrawnYetAreLoggedOncePerType) {
    test::LogLines log;
    Style style;
    // Two layers share the type, and the frame is rendered twice. The log is kept per type, so
    // neither the second layer nor the second frame may add a line.
    style.layers = std::make_shared<const LayerList>(
        LayerList{std::make_shared<const TestLayerImpl>("a", "", &undrawnInfo),
                  std::make_shared<const TestLayerImpl>("b", "", &undrawnInfo)});
    renderFrame(style);
    renderFrame(style);
    EXPECT_TRUE(log.waitFor("Layers of type test-undrawn are not drawn yet"));
    EXPECT_EQ(log.with("test-undrawn").size(), 1u);
}

} // namespace
} // namespace vlr
