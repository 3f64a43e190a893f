/*
 * Runs a heatmap render layer through simulated frames and checks the drawables, textures and
 * uniform bytes it leaves behind. A frame draws in two steps: one additive kernel drawable per
 * tile goes into an offscreen density target, then a single colour drawable samples that target
 * and a colour ramp. The fixture builds a style layer, a matching bucket and a fake source, then
 * takes the layer through evaluate, prepare, update, the queued changes and the tweakers, in that
 * order. Uniform blocks are read only after the tweakers have run, since those write them. The
 * target and the layer group are registered through a shared change queue, so registry checks
 * depend on that queue having been run.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/layer_group.hpp>
#include <vlr/gfx/offscreen_texture.hpp>
#include <vlr/gfx/render_target.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/heatmap_bucket.hpp>
#include <vlr/renderer/layers/render_heatmap_layer.hpp>
#include <vlr/shaders/heatmap_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/transition_parameters.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

// Zoom 3, column 4, row 4 of an 8 by 8 grid: its top left corner lies at latitude and longitude 0,
// where the fixture's camera looks, so the tile is in view.
const OverscaledTileID tileID(3, 0, 3, 4, 4);

using PaintJSON = std::map<std::string, std::string>;

// Each paint value is JSON text, so a string or expression needs its own quotes or brackets inside
// the C++ string. A value the style refuses fails the test here, under its property name. The id
// matters later: buckets are matched to layers by it.
std::shared_ptr<style::HeatmapLayer> heatmapLayer(const PaintJSON& paint, const char* id = "heat") {
    auto layer = std::make_shared<style::HeatmapLayer>(id, "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// A bucket of two points made for the layer, as the tile worker makes it.
LayerRenderData pointsBucket(const style::HeatmapLayer& bucketLayer, const OverscaledTileID& id = tileID) {
    // The helper returns an immutable pointer. The const is cast away only to set the passes
    // below, before the bucket takes the properties.
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedHeatmapLayer>(bucketLayer, id.overscaledZ));
    // The same pass value the opacity test expects from a visible layer, so the tile's entry
    // counts as drawn.
    evaluated->renderPasses = 6;
    const BucketParameters parameters{id, MapMode::Continuous, 1.0f, &style::heatmapLayerTypeInfo};
    auto bucket =
        std::make_shared<HeatmapBucket>(parameters, std::vector<Immutable<EvaluatedLayer>>{evaluated});
    // Both points lie inside the 8192 unit tile. The property w gives data-driven weights and
    // radii something to read; constant paints ignore it.
    const auto feature = test::stubFeature(FeatureType::Point, {{{100, 100}}, {{4000, 300}}}, {{"w", 2.0}});
    bucket->addFeature(feature, feature.getGeometries(), {}, {}, 0, id.canonical);
    return {bucket, evaluated};
}

// Members are destroyed in reverse order, so the layer and the pending changes go before the
// registry, the source and the frame they were used with. Keep the frame first when adding
// members.
class HeatmapLayerTest : public ::testing::Test {
protected:
    // Both programs must be registered before a frame is run, because the layer draws nothing
    // without the colour program. Only the kernel group is kept, as tests ask it which uniforms
    // were last requested. The framebuffer starts as large as the viewport, 800 by 600.
    HeatmapLayerTest() {
        kernelShaders = frame.registerGroup("HeatmapShader");
        frame.registerGroup("HeatmapTextureShader");
        frame.staticData.backendSize = frame.state.getSize();
    }

    // Replaces the style, the render layer and the tile data, so a test can call it once per case
    // with fresh statistics. The registry and the change queue carry over from case to case. The
    // number given to setRenderData is the position in the list passed to setTiles.
    void makeLayer(const PaintJSON& paint) {
        style = heatmapLayer(paint);
        layer = std::make_unique<RenderHeatmapLayer>(
            std::static_pointer_cast<const style::HeatmapLayerImpl>(style->baseImpl));
        layer->setRenderable(true, changes);
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("heat", pointsBucket(*style)));
    }

    // The style layer's paint changed: the orchestrator hands the render layer its new impl.
    void changePaint(const std::string& name, const std::string& value) {
        // A failed assertion leaves only this helper, not the calling test. The impl is fetched
        // again afterwards because the render layer would otherwise go on holding the one from
        // before the change.
        ASSERT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        layer->baseImpl = style->baseImpl;
        layer->transition(TransitionParameters{});
    }

    // The optional camera serves evaluate, prepare and update only. The tweakers still get the
    // frame's own parameters, so blocks written after a frame with another camera do not describe
    // that camera.
    void runFrame(const TransformState* state = nullptr) {
        const TransformState& camera = state ? *state : frame.state;
        EvaluationParameters evaluation(static_cast<float>(camera.getZoom()));
        // Marks the layer as changed on every frame, so a drawable that survives a second frame
        // was kept despite this flag.
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, camera});
        layer->update(frame.shaders(), frame.context(), camera, nullptr, frame.tree, changes);
        // Has to follow update, which queues the additions and removals, or the registry would
        // show the state of the frame before.
        registry.run(changes);
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
        // The kernels hang in the target's own groups, which the layer group's tweakers do not
        // reach, so these are run separately.
        if (layer->getRenderTarget()) {
            layer->getRenderTarget()->visitLayerGroups(
                [&](LayerGroupBase& group) { group.runTweakers(*frame.parameters); });
        }
    }

    // Needs a render target, so call it only after an update has made one. The visitor overwrites
    // its result, so the last group visited is returned, which relies on the target holding a tile
    // layer group.
    TileLayerGroup& kernelGroup() {
        TileLayerGroup* found = nullptr;
        layer->getRenderTarget()->visitLayerGroups(
            [&](LayerGroupBase& group) { found = dynamic_cast<TileLayerGroup*>(&group); });
        return *found;
    }

    // The pointers are borrowed from the group. Collect them again after another frame, which may
    // have removed the drawables.
    std::vector<const gfx::Drawable*> kernels() {
        std::vector<const gfx::Drawable*> result;
        kernelGroup().visitTileDrawables([&](RenderPass, const OverscaledTileID&,
                                             const gfx::Drawable& drawable) { result.push_back(&drawable); });
        return result;
    }

    std::vector<const gfx::Drawable*> textureDrawables() {
        std::vector<const gfx::Drawable*> result;
        // The colour pass belongs to no tile, so its group is a plain layer group and not a tile
        // layer group.
        static_cast<LayerGroup&>(*layer->getLayerGroup()).visitDrawables([&](const gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    test::LayerTestFrame frame{3.5, LatLng(0, 0), Size{800, 600}};
    std::shared_ptr<test::RecordingShaderGroup> kernelShaders;
    test::FakeRenderSource source;
    test::TargetRegistry registry;
    std::shared_ptr<style::HeatmapLayer> style;
    std::unique_ptr<RenderHeatmapLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(HeatmapLayerTest, OpacityDecidesThePassesAndTheKernelsWhileTheColourPassIsRebuiltEveryFrame) {
    const struct {
        const char* opacity;
        std::uint8_t passes;
        std::size_t kernels;
    } cases[] = {{"1", 6, 1}, {"0.5", 6, 1}, {"0", 0, 0}};
    for (const auto& c : cases) {
        makeLayer({{"heatmap-opacity", c.opacity}});
        runFrame();
        // Taken after the first frame, so the comparison below covers the second frame alone. With
        // opacity 1 the first frame adds a kernel and a colour drawable, and the second may add
        // only the colour drawable.
        const auto added = layer->getStatistics().drawablesAdded;
        const auto removed = layer->getStatistics().drawablesRemoved;
        runFrame();
        EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, c.passes) << c.opacity;
        EXPECT_EQ(kernelGroup().getDrawableCount(), c.kernels) << c.opacity;
        // Holds for opacity 0 too: the kernels are gone and the passes are 0, yet the colour
        // drawable is still there.
        ASSERT_EQ(textureDrawables().size(), 1u) << c.opacity;
        EXPECT_EQ(layer->getStatistics().drawablesAdded, added + 1) << "only the colour drawable, anew";
        EXPECT_EQ(layer->getStatistics().drawablesRemoved, removed + 1) << c.opacity;
        const auto block = test::blockOf<HeatmapTexturePropsUBO>(
            test::slotBytes(layer->getLayerGroup()->getUniformBuffers(), 3));
        EXPECT_FLOAT_EQ(block.u_opacity, std::stof(c.opacity));
    }
}

// Halves are rounded down but stay at least 1: 801 by 601 gives 400 by 300, and 64 by 1 gives 32
// by 1 and not 32 by 0.
TEST_F(HeatmapLayerTest, DensityGoesIntoATargetOfHalfTheViewportWhichFollowsItsSize) {
    const struct {
        Size viewport;
        Size target;
    } cases[] = {
        {{801, 601}, {400, 300}}, {{800, 600}, {400, 300}}, {{64, 1}, {32, 1}}, {{1024, 512}, {512, 256}}};
    makeLayer({});
    for (const auto& c : cases) {
        // A copy, so that resizing the viewport leaves the frame's own camera as it was.
        TransformState state = frame.state;
        state.setSize(c.viewport);
        runFrame(&state);
        ASSERT_TRUE(layer->getRenderTarget());
        EXPECT_EQ(layer->getRenderTarget()->getOffscreenTexture()->getSize(), c.target)
            << c.viewport.width << " x " << c.viewport.height;
        EXPECT_EQ(registry.targets, (std::set<std::shared_ptr<RenderTarget>>{layer->getRenderTarget()}))
            << "one target, handed over once";
        // The colour pass samples this frame's texture.
        EXPECT_EQ(textureDrawables()[0]->getTexture(0), layer->getRenderTarget()->getTexture());
    }
}

TEST_F(HeatmapLayerTest, TheColourPassSpansTheFramebufferAndSamplesTheDensityThenTheRamp) {
    makeLayer({{"heatmap-opacity", "0.75"}});
    runFrame();
    const auto block = test::blockOf<HeatmapTexturePropsUBO>(
        test::slotBytes(layer->getLayerGroup()->getUniformBuffers(), 3));
    // A column-major orthographic matrix for 800 by 600 pixels with y pointing down. The scales
    // are 2 / 800 = 0.0025 and -2 / 600 = -1 / 300, the offsets -1 and 1. Pixel (0, 0) lands on
    // (-1, 1) and pixel (800, 600) on (1, -1).
    const std::array<float, 16> expected{0.0025f, 0, 0, 0, 0, -1.0f / 300, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(block.u_matrix[i], expected[i]) << i;
    }
    EXPECT_FLOAT_EQ(block.u_opacity, 0.75f);
    EXPECT_EQ(block.props_pad1, 0.0f);

    // The framebuffer grows: the next frame's block follows at once.
    frame.staticData.backendSize = {1000, 500};
    runFrame();
    const auto resized = test::blockOf<HeatmapTexturePropsUBO>(
        test::slotBytes(layer->getLayerGroup()->getUniformBuffers(), 3));
    // 2 / 1000 and -2 / 500. The camera is still 800 by 600 here, so the matrix must come from the
    // framebuffer's size and not from the viewport.
    EXPECT_FLOAT_EQ(resized.u_matrix[0], 0.002f);
    EXPECT_FLOAT_EQ(resized.u_matrix[5], -0.004f);

    const auto colour = textureDrawables();
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0]->getName(), "heatmapTexture");
    EXPECT_EQ(colour[0]->getRenderPass(), RenderPass::Translucent);
    EXPECT_FALSE(colour[0]->getEnableDepth());
    EXPECT_EQ(colour[0]->getColorMode(), gfx::ColorMode::alphaBlended());
    EXPECT_FALSE(colour[0]->getTileID()) << "the colour pass belongs to no tile";
    EXPECT_EQ(colour[0]->getTexture(0), layer->getRenderTarget()->getTexture());
    ASSERT_TRUE(colour[0]->getTexture(1));
    EXPECT_EQ(colour[0]->getTexture(1)->getSize(), (Size{256, 1}));

    const auto density = kernels();
    ASSERT_EQ(density.size(), 1u);
    EXPECT_EQ(density[0]->getName(), "heatmap");
    EXPECT_FALSE(density[0]->getEnableDepth());
    EXPECT_EQ(density[0]->getColorMode(), gfx::ColorMode::additive()) << "kernels add up";
    EXPECT_EQ(density[0]->getTileID(), tileID);
}

TEST_F(HeatmapLayerTest, KernelBlocksCarryTheConstantsAndEachTilesScale) {
    // The feature's w is 2, so the last case has a radius of 2 + 38 * 3 / 5 = 24.8 at zoom 3 and
    // 32.4 at zoom 4. Mixed half and half that gives 28.6, the expression's own value at zoom 3.5.
    const struct {
        PaintJSON paint;
        float weight;
        float radius;
        // Whether the weight and the radius come per vertex (slots 1 and 2).
        bool weightPerVertex;
        bool radiusPerVertex;
    } cases[] = {
        {{{"heatmap-intensity", "3"}}, 1, 30, false, false},
        {{{"heatmap-weight", R"(["get", "w"])"}, {"heatmap-radius", "12"}, {"heatmap-intensity", "3"}},
         1,
         12,
         true,
         false},
        {{{"heatmap-weight", "0.5"},
          {"heatmap-radius", R"(["interpolate", ["linear"], ["zoom"], 0, ["get", "w"], 5, 40])"},
          {"heatmap-intensity", "3"}},
         0.5f,
         30,
         false,
         true},
    };
    for (const auto& c : cases) {
        makeLayer(c.paint);
        runFrame();
        const auto props =
            test::blockOf<HeatmapEvaluatedPropsUBO>(test::slotBytes(kernelGroup().getUniformBuffers(), 3));
        EXPECT_EQ(props.u_weight, c.weight);
        EXPECT_EQ(props.u_radius, c.radius) << "a data-driven radius leaves the default in the block";
        EXPECT_EQ(props.u_intensity, 3.0f);

        const auto found = kernels();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(static_cast<bool>(found[0]->getVertexAttributes()->get(1)), c.weightPerVertex);
        EXPECT_EQ(static_cast<bool>(found[0]->getVertexAttributes()->get(2)), c.radiusPerVertex);
        // A property is either a uniform or a vertex attribute, never both: the recorded names
        // must hold exactly those that have no attribute above.
        EXPECT_EQ(kernelShaders->lastUniforms.names.count("weight"), c.weightPerVertex ? 0u : 1u);
        EXPECT_EQ(kernelShaders->lastUniforms.names.count("radius"), c.radiusPerVertex ? 0u : 1u);

        const auto block =
            test::blockOf<HeatmapDrawableUBO>(test::slotBytes(found[0]->getUniformBuffers(), 1));
        // Zoom 3.5 over a tile of zoom 3.
        EXPECT_FLOAT_EQ(block.u_extrude_scale, 8192.0f / (std::exp2(0.5f) * 512.0f));
        // The bucket's binder holds the radius at the tile's zoom 3 and at 4: zoom 3.5 is half way.
        EXPECT_FLOAT_EQ(block.u_radius_t, c.radiusPerVertex ? 0.5f : 0.0f);
        // Zero even for the weight read from w, because that expression does not depend on zoom
        // and leaves nothing to mix.
        EXPECT_EQ(block.u_weight_t, 0.0f);
        // Built with the tweaker's own helper and no translation, then narrowed to floats the same
        // way, so an exact comparison is possible.
        const mat4 matrix =
            LayerTweaker::getTileMatrix(tileID.toUnwrapped(), *frame.parameters, {0, 0},
                                        style::TranslateAnchorType::Viewport, false, false, *found[0], false);
        EXPECT_EQ(block.u_matrix, LayerTweaker::toFloats(matrix));
    }
}

TEST_F(HeatmapLayerTest, TheRampIsBakedFromTheDefaultUntilTheLayerSetsOne) {
    makeLayer({});
    // Pixel i holds the ramp at i / 256: transparent blue, lime at 0.5, nearly red at the top.
    const struct {
        std::uint32_t pixel;
        std::array<std::uint8_t, 4> rgba;
    } defaults[] = {{0, {0, 0, 0, 0}}, {128, {0, 255, 0, 255}}, {255, {255, 3, 0, 255}}};
    for (const auto& c : defaults) {
        // Four bytes per pixel. No frame has run yet, so the ramp must already be baked when the
        // layer is constructed. Pixel 0 is all zeros although its colour is blue, because the
        // colour is stored multiplied by its alpha of 0.
        const std::uint8_t* p = layer->getColorRamp().data.get() + 4 * c.pixel;
        EXPECT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), c.rgba) << c.pixel;
    }
    runFrame();
    const auto first = textureDrawables()[0]->getTexture(1);
    runFrame();
    EXPECT_EQ(textureDrawables()[0]->getTexture(1), first) << "an unchanged ramp keeps its texture";

    changePaint("heatmap-color",
                R"(["interpolate", ["linear"], ["heatmap-density"], 0, "black", 1, "white"])");
    // The last pixel stands at 255 / 256, just short of white: 255 * 255 / 256 = 254.004, stored
    // as 254. It is read before the next frame, so the change of paint alone has to bake the ramp
    // again.
    const std::uint8_t* top = layer->getColorRamp().data.get() + 4 * 255;
    EXPECT_EQ((std::array<std::uint8_t, 4>{top[0], top[1], top[2], top[3]}),
              (std::array<std::uint8_t, 4>{254, 254, 254, 255}));
    runFrame();
    EXPECT_NE(textureDrawables()[0]->getTexture(1), first) << "the new ramp is uploaded";
}

TEST_F(HeatmapLayerTest, HidingShowingAndRemovingTheLayerMoveItsGroupAndTargetTogether) {
    makeLayer({});
    runFrame();
    ASSERT_TRUE(layer->getRenderTarget());
    const auto bothThere = [&] {
        return registry.groups.count(layer->getLayerGroup()) == 1 &&
               registry.targets.count(layer->getRenderTarget()) == 1;
    };
    // Asks for empty sets, so a leftover group or target from anywhere else would fail too.
    const auto bothGone = [&] { return registry.groups.empty() && registry.targets.empty(); };
    EXPECT_TRUE(bothThere());
    // Only queues the removal; the registry changes when the queue is run on the next line.
    // Showing and removing the layer work the same way.
    layer->setRenderable(false, changes);
    registry.run(changes);
    EXPECT_TRUE(bothGone());
    layer->setRenderable(true, changes);
    registry.run(changes);
    EXPECT_TRUE(bothThere());

    layer->onLayerRemoved(changes);
    registry.run(changes);
    EXPECT_TRUE(bothGone()) << "nothing draws the density of a removed layer";
    // The removed layer still owns its target and its group, so both can be inspected, but their
    // drawables must be gone.
    EXPECT_EQ(kernelGroup().getDrawableCount(), 0u);
    EXPECT_EQ(layer->getLayerGroup()->getDrawableCount(), 0u);
}

TEST_F(HeatmapLayerTest, AHiddenLayerMakesItsTargetWithoutHandingItOver) {
    makeLayer({});
    // Hidden before its first update, so the target is created while the layer is already not
    // renderable.
    layer->setRenderable(false, changes);
    runFrame();
    ASSERT_TRUE(layer->getRenderTarget());
    EXPECT_TRUE(registry.targets.empty());
    EXPECT_TRUE(registry.groups.empty());
}

TEST_F(HeatmapLayerTest, ABucketWithoutTheLayersBindersLeavesItsTileEmptyAndLogsOnce) {
    makeLayer({});
    // The tile to the left of the usual one, so a single frame holds one tile with a bad bucket
    // and one with a good bucket.
    const OverscaledTileID other(3, 0, 3, 3, 4);
    source.setTiles({tileID, other});
    const auto foreign = heatmapLayer({}, "elsewhere");
    // The entry names this layer but its bucket was made for another.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("heat", pointsBucket(*foreign)));
    source.setRenderData(1, std::make_unique<test::BucketRenderData>("heat", pointsBucket(*style, other)));
    // Must exist before the frames run in order to catch their messages. Two frames are run so
    // that a warning repeated per frame would show up as a second line.
    test::LogLines log;
    EXPECT_NO_THROW(runFrame());
    EXPECT_NO_THROW(runFrame());
    const auto found = kernels();
    ASSERT_EQ(found.size(), 1u) << "the other tile is drawn";
    EXPECT_EQ(found[0]->getTileID(), other);
    EXPECT_EQ(textureDrawables().size(), 1u);
    // The wait comes before the count, so that the message has arrived by the time the lines are
    // counted.
    EXPECT_TRUE(log.waitFor("has no binders for it"));
    EXPECT_EQ(log.with("has no binders for it").size(), 1u);
    EXPECT_TRUE(log.contains("Heatmap layer heat"));
}

TEST_F(HeatmapLayerTest, TilesLeavingTheViewTakeTheirKernelsAndNoTilesClearsEverything) {
    makeLayer({});
    runFrame();
    ASSERT_EQ(kernels().size(), 1u);
    const OverscaledTileID next(3, 0, 3, 5, 4);
    source.setTiles({next});
    // The bucket is made for the new tile as well, and it replaces the old entry at position 0.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("heat", pointsBucket(*style, next)));
    runFrame();
    ASSERT_EQ(kernels().size(), 1u);
    EXPECT_EQ(kernels()[0]->getTileID(), next);

    source.setTiles({});
    runFrame();
    EXPECT_EQ(kernelGroup().getDrawableCount(), 0u);
    // Unlike opacity 0, which keeps the colour drawable, an empty tile list removes that one too.
    EXPECT_EQ(layer->getLayerGroup()->getDrawableCount(), 0u);
}

TEST_F(HeatmapLayerTest, WithoutTheColourProgramNothingIsDrawn) {
    // A second frame with only the kernel program. The steps are written out below because
    // runFrame would use the fixture's frame, which has both programs.
    test::LayerTestFrame bare{3.5, LatLng(0, 0), Size{800, 600}};
    bare.registerGroup("HeatmapShader");
    makeLayer({});
    layer->evaluate(EvaluationParameters(3.5f));
    layer->prepare({&source, nullptr, nullptr, nullptr, bare.state});
    layer->update(bare.shaders(), bare.context(), bare.state, nullptr, bare.tree, changes);
    ASSERT_TRUE(layer->getRenderTarget());
    // The kernel program is present, so this shows that kernels are not built either when no
    // colour pass could read their density.
    EXPECT_EQ(kernelGroup().getDrawableCount(), 0u);
    EXPECT_EQ(layer->getLayerGroup()->getDrawableCount(), 0u);
}

TEST_F(HeatmapLayerTest, AChangedStyleLayerGetsNewTweakersAndItsKernelsAreBuiltAnew) {
    makeLayer({{"heatmap-intensity", "2"}});
    runFrame();
    const auto oldKernelOwner = kernels()[0]->getLayerTweaker();
    const auto oldColourOwner = textureDrawables()[0]->getLayerTweaker();
    ASSERT_TRUE(oldKernelOwner);
    ASSERT_TRUE(oldColourOwner);

    changePaint("heatmap-intensity", "4");
    // Comes after changePaint, so the render layer already holds the new impl when it is told of
    // the change. The next frame then has to attach new tweakers to both the kernels and the
    // colour drawable.
    layer->layerChanged(TransitionParameters{}, style->baseImpl, changes);
    runFrame();
    ASSERT_EQ(kernels().size(), 1u);
    EXPECT_NE(kernels()[0]->getLayerTweaker(), oldKernelOwner);
    EXPECT_NE(textureDrawables()[0]->getLayerTweaker(), oldColourOwner);
    const auto props =
        test::blockOf<HeatmapEvaluatedPropsUBO>(test::slotBytes(kernelGroup().getUniformBuffers(), 3));
    EXPECT_EQ(props.u_intensity, 4.0f) << "the new tweaker writes the new value";
    const auto colour = test::blockOf<HeatmapTexturePropsUBO>(
        test::slotBytes(layer->getLayerGroup()->getUniformBuffers(), 3));
    // Shows that the replaced colour tweaker also writes its block: 2 / 800 is the horizontal
    // scale for the 800 pixel wide framebuffer.
    EXPECT_FLOAT_EQ(colour.u_matrix[0], 2.0f / 800);
}
