#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/evaluation_parameters.hpp>
#include <vlr/renderer/layers/render_line_layer.hpp>
#include <vlr/renderer/transition_parameters.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>
#include <vlr/style/layer_manager.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

const OverscaledTileID tileID(10, 0, 10, 512, 512);

using PaintJSON = std::map<std::string, std::string>;

std::shared_ptr<style::LineLayer> lineLayer(const PaintJSON& paint, const char* id = "line") {
    auto layer = std::make_shared<style::LineLayer>(id, "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

LayerRenderData lineBucket(const style::LineLayer& bucketLayer) {
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedLineLayer>(bucketLayer, tileID.overscaledZ));
    evaluated->renderPasses = 2;
    auto bucket = std::make_shared<LineBucket>(
        style::LineLayoutProperties::evaluate(bucketLayer.impl().layout, tileID.overscaledZ),
        LineBucket::LayerMap{{bucketLayer.getID(), evaluated}}, 1, tileID.overscaledZ);
    const auto feature =
        test::stubFeature(FeatureType::LineString, {{{100, 100}, {2000, 100}, {2000, 3000}}});
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);
    return {bucket, evaluated};
}

class LineLayerTest : public ::testing::Test {
protected:
    LineLayerTest() {
        for (const char* name : {"LineShader", "LineGradientShader", "LinePatternShader", "LineSDFShader"}) {
            frame.registerGroup(name);
        }
        frame.parameters->lineAtlas = &atlas;
    }

    void makeLayer(const PaintJSON& paint) {
        style = lineLayer(paint);
        layer = std::make_unique<RenderLineLayer>(
            std::static_pointer_cast<const style::LineLayerImpl>(style->baseImpl));
        setBucket();
    }

    void setBucket() {
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("line", lineBucket(*style)));
    }

    void restyle(const PaintJSON& paint) {
        style = lineLayer(paint);
        layer->baseImpl = style->baseImpl;
        layer->transition(TransitionParameters{});
    }

    void runFrame() {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, &atlas, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    std::vector<gfx::Drawable*> drawables() {
        std::vector<gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    test::LayerTestFrame frame{10.5, {-0.05, 0.05}};
    LineAtlas atlas;
    test::FakeRenderSource source;
    std::shared_ptr<style::LineLayer> style;
    std::unique_ptr<RenderLineLayer> layer;
    UniqueChangeRequestVec changes;
};

const char* const gradient = R"json(["interpolate", ["linear"], ["line-progress"], 0, "red", 1, "blue"])json";

} // namespace

TEST_F(LineLayerTest, EachTileDrawsWithTheKindThePaintChooses) {
    struct Case {
        PaintJSON paint;
        int type; // -1: no drawable
        const char* name;
    };
    const Case cases[] = {
        {{}, 0, "line"},
        {{{"line-dasharray", "[2, 2]"}}, 3, "lineSDF"},
        {{{"line-gradient", gradient}}, 1, "lineGradient"},
        {{{"line-dasharray", "[2, 2]"}, {"line-pattern", R"("dots")"}}, 3, "lineSDF"},
        {{{"line-dasharray", "[2, 2]"}, {"line-gradient", gradient}}, 3, "lineSDF"},
        // A pattern line waits for the tile's icon atlas, also with a gradient.
        {{{"line-pattern", R"("dots")"}, {"line-gradient", gradient}}, -1, ""},
    };
    for (const auto& c : cases) {
        const std::string label = c.paint.empty() ? "plain" : c.paint.begin()->first;
        makeLayer(c.paint);
        runFrame();
        const auto found = drawables();
        if (c.type < 0) {
            EXPECT_TRUE(found.empty()) << label;
            EXPECT_EQ(layer->getGradientTexture(), nullptr) << label;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << label;
        EXPECT_EQ(found[0]->getType(), c.type) << label;
        EXPECT_EQ(found[0]->getName(), c.name) << label;
        EXPECT_TRUE(found[0]->getEnableStencil()) << label;
        EXPECT_EQ(found[0]->getRenderPass(), RenderPass::Translucent) << label;
        EXPECT_EQ(found[0]->getVertexAttributes()->get(1)->getSharedOffset(), 4u) << label;
    }
}

TEST_F(LineLayerTest, NothingVisibleGivesNoPassAndDropsTheDrawables) {
    for (const PaintJSON& paint :
         {PaintJSON{{"line-opacity", "0"}}, PaintJSON{{"line-color", R"json("rgba(0,0,0,0)")json"}},
          PaintJSON{{"line-width", "0"}}}) {
        makeLayer({});
        runFrame();
        ASSERT_EQ(group().getDrawableCount(), 1u);
        restyle(paint);
        runFrame();
        EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, 0) << paint.begin()->first;
        EXPECT_EQ(group().getDrawableCount(), 0u) << paint.begin()->first;
        EXPECT_EQ(layer->getStatistics().drawablesRemoved, 1u) << paint.begin()->first;
    }
}

TEST_F(LineLayerTest, RatioFollowsTheMapZoomAndTheSdfBlockTheAtlasEntry) {
    makeLayer({{"line-dasharray", "[4, 2]"}});
    runFrame();
    const auto found = drawables();
    ASSERT_EQ(found.size(), 1u);
    const auto block = test::blockOf<LineSDFDrawableUBO>(test::slotBytes(found[0]->getUniformBuffers(), 1));
    EXPECT_NEAR(block.u_ratio, std::exp2(0.5) * 512 / 8192, 1e-6);
    EXPECT_NEAR(block.u_ratio, 0.0884, 1e-4);
    // The dash texture is not uploaded yet, so the drawable waits for it.
    EXPECT_FALSE(found[0]->getEnabled());
    EXPECT_EQ(atlas.size(), 1u) << "prepare made the pattern before the tweaker looked it up";

    makeLayer({});
    runFrame();
    const auto plain =
        test::blockOf<LineDrawableUBO>(test::slotBytes(drawables()[0]->getUniformBuffers(), 1));
    EXPECT_NEAR(plain.u_ratio, 0.0884, 1e-4);
    const auto props = test::blockOf<LineEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    EXPECT_EQ(props.u_color, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(props.u_width, 1.0f);
    EXPECT_EQ(props.u_floorwidth, 1.0f);
}

TEST_F(LineLayerTest, AnUnknownDrawableTypeIsLogged) {
    makeLayer({});
    runFrame();
    drawables()[0]->setType(5);
    test::LogLines log;
    layer->getLayerGroup()->runTweakers(*frame.parameters);
    EXPECT_TRUE(log.waitFor("LineLayerTweaker: unknown line type: 5"));
}

TEST_F(LineLayerTest, AGradientChangeRefillsTheRampAndRebuildsTheTiles) {
    makeLayer({{"line-gradient", gradient}});
    runFrame();
    ASSERT_NE(layer->getGradientTexture(), nullptr);
    EXPECT_EQ(layer->getColorRamp().data[0], 255) << "red at the start";
    restyle({{"line-gradient",
              R"json(["interpolate", ["linear"], ["line-progress"], 0, "blue", 1, "red"])json"}});
    EXPECT_EQ(layer->getGradientTexture(), nullptr);
    EXPECT_EQ(layer->getColorRamp().data[0], 0);
    EXPECT_EQ(layer->getColorRamp().data[2], 255) << "blue at the start";
    EXPECT_EQ(group().getDrawableCount(), 0u);
    runFrame();
    EXPECT_NE(layer->getGradientTexture(), nullptr);
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
}

TEST_F(LineLayerTest, DrawablesAreKeptForTheirBucketAndRebuiltForANewOne) {
    makeLayer({});
    runFrame();
    const auto first = drawables();
    runFrame();
    EXPECT_EQ(drawables(), first);
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 1u);
    setBucket();
    runFrame();
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 1u);
}

TEST_F(LineLayerTest, KeptDrawablesPointAtTheRenderTileOfTheirFrame) {
    makeLayer({});
    const auto data = lineBucket(*style);
    // Each frame the source lays its tiles out anew; the last frame's go.
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("line", data));
        runFrame();
    }
    EXPECT_EQ(layer->getStatistics().drawablesAdded, drawables().size()) << "kept, not rebuilt";
    const RenderTile& current = (*layer->getRenderTiles())[0];
    for (const auto* drawable : drawables()) {
        EXPECT_EQ(drawable->tileData().renderTile, &current);
    }
}

TEST_F(LineLayerTest, ABucketWithoutTheLayersBindersDrawsNothing) {
    makeLayer({});
    const auto foreign = lineLayer({}, "other");
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("line", lineBucket(*foreign)));
    test::LogLines log;
    EXPECT_NO_THROW(runFrame());
    EXPECT_EQ(group().getDrawableCount(), 0u);
    EXPECT_TRUE(log.waitFor("has no binders for it"));
}

TEST_F(LineLayerTest, HitTestWidensByTheGapAndKeepsTheLastPointOfAnOffsetLine) {
    const auto feature = test::stubFeature(FeatureType::LineString, {{{0, 0}, {1000, 0}}});
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 2), y},
                                   {std::int16_t(x + 2), std::int16_t(y + 2)},
                                   {x, std::int16_t(y + 2)},
                                   {x, y}};
    };
    const auto hits = [&](const PaintJSON& paint, std::int16_t x, std::int16_t y) {
        makeLayer(paint);
        runFrame();
        return layer->hitTestFeature(box(x, y), feature, frame.state, {}, {}, 10.5f, 1.0f);
    };
    // Width 10 reaches 5 either side; with a gap of 20, 20 / 2 + 10 = 20.
    EXPECT_TRUE(hits({{"line-width", "10"}}, 500, 4));
    EXPECT_FALSE(hits({{"line-width", "10"}}, 500, 8));
    EXPECT_TRUE(hits({{"line-width", "10"}, {"line-gap-width", "20"}}, 500, 18));
    EXPECT_FALSE(hits({{"line-width", "10"}, {"line-gap-width", "20"}}, 500, 23));
    // An offset of 100 moves the first point, not the last: near the end the line is still at 0.
    EXPECT_FALSE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 10, 0));
    EXPECT_TRUE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 10, 99));
    EXPECT_TRUE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 999, 0));
}

TEST(LineLayerFactory, MakesALineRenderLayer) {
    style::LineLayer layer("line", "source");
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    EXPECT_NE(dynamic_cast<RenderLineLayer*>(render.get()), nullptr);
}
