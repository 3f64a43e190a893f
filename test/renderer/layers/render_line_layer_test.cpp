/*
 * Checks how a line render layer picks one of four drawable kinds for a tile, fills that kind's
 * uniform blocks, keeps or rebuilds drawables between frames, and answers hit tests. A style is
 * laid out into a bucket, the bucket is given to a fake source, and a frame then evaluates,
 * prepares and updates the layer before its tweakers write the blocks that the tests read back.
 * The line atlas is shared by prepare and the tweakers, so dash patterns made in the first are
 * there for the second. Image atlas data has to be set before the bucket is handed over, and hit
 * tests come after a frame, which gives the layer its evaluated properties.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/geometry/line_atlas.hpp>
#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/line_bucket.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/layers/render_line_layer.hpp>
#include <vlr/shaders/line_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/transition_parameters.hpp>

#include <gtest/gtest.h>

#include <numbers>

#include <cmath>
#include <map>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

// At zoom 10 there are 1024 columns and rows, so the top left corner of tile 512, 512 lies at
// latitude and longitude 0.
const OverscaledTileID tileID(10, 0, 10, 512, 512);

using PaintJSON = std::map<std::string, std::string>;

// The default id is also the name under which the fixture files its render data, so a layer with
// another id gets a bucket that does not match.
std::shared_ptr<style::LineLayer> lineLayer(const PaintJSON& paint, const char* id = "line") {
    auto layer = std::make_shared<style::LineLayer>(id, "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// Lays out one bent line for the given layer. The bucket's layer map has that layer's ID as its
// one key, so the bucket has binders for no other layer.
LayerRenderData lineBucket(const style::LineLayer& bucketLayer) {
    // The helper returns const properties; the cast allows the pass mask to be set before the
    // bucket and the render data share them.
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedLineLayer>(bucketLayer, tileID.overscaledZ));
    // The value 2 is the translucent pass, the one in which line drawables are expected.
    evaluated->renderPasses = 2;
    auto bucket = std::make_shared<LineBucket>(
        style::LineLayoutProperties::evaluate(bucketLayer.impl().layout, tileID.overscaledZ),
        LineBucket::LayerMap{{bucketLayer.getID(), evaluated}}, 1, tileID.overscaledZ);
    const auto feature =
        test::stubFeature(FeatureType::LineString, {{{100, 100}, {2000, 100}, {2000, 3000}}});
    // No image positions or pattern dependencies are given, so a pattern here has to be constant
    // over the tile's features.
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);
    return {bucket, evaluated};
}

class LineLayerTest : public ::testing::Test {
protected:
    LineLayerTest() {
        for (const char* name : {"LineShader", "LineGradientShader", "LinePatternShader", "LineSDFShader"}) {
            frame.registerGroup(name);
        }
        // The tweakers look dashes up through the paint parameters, and prepare is given this same
        // atlas, so both see the same entries.
        frame.parameters->lineAtlas = &atlas;
    }

    // Starts over with a new layer and a new bucket. Counters such as drawablesAdded belong to the
    // layer, so they start again too.
    void makeLayer(const PaintJSON& paint) {
        style = lineLayer(paint);
        layer = std::make_unique<RenderLineLayer>(
            std::static_pointer_cast<const style::LineLayerImpl>(style->baseImpl));
        setBucket();
    }

    // Gives the tile a fresh bucket laid out from the current style. It takes atlasTextures and
    // patterns as they are at this moment, so a test sets them before it calls makeLayer.
    void setBucket() {
        source.setTiles({tileID});
        source.setRenderData(
            0, std::make_unique<test::BucketRenderData>("line", lineBucket(*style), atlasTextures, patterns));
    }

    // Changes the style under the existing layer and leaves the source's bucket alone, so
    // drawables of earlier frames are still there for the change to act on.
    void restyle(const PaintJSON& paint) {
        style = lineLayer(paint);
        layer->baseImpl = style->baseImpl;
        layer->transition(TransitionParameters{});
    }

    void runFrame() {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        runFrame(evaluation);
    }

    // Takes the evaluation from the caller so that a test can place the frame in the middle of a
    // cross-fade. The queued changes are not run: the tests reach the group through the layer
    // itself.
    void runFrame(const EvaluationParameters& evaluation) {
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, &atlas, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        // The group can be null when the layer has built nothing.
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    // Valid once a frame has made the layer's group; the pointer is not checked.
    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    // Returns borrowed pointers in the order of the visit, so two results can be compared to see
    // whether the same drawables were kept.
    std::vector<gfx::Drawable*> drawables() {
        std::vector<gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    // The camera looks slightly south and east of 0, 0, which is inside tileID: a tile of zoom 10
    // is about 0.35 degrees wide.
    test::LayerTestFrame frame{10.5, {-0.05, 0.05}};
    LineAtlas atlas;
    test::FakeRenderSource source;
    std::shared_ptr<style::LineLayer> style;
    std::unique_ptr<RenderLineLayer> layer;
    UniqueChangeRequestVec changes;
    // What the tile's render data has of the image atlas.
    std::shared_ptr<AtlasTextures> atlasTextures;
    ImagePositions patterns;
};

// The ends are pure red and pure blue, so the first texel of the ramp tells which way a gradient
// runs.
const char* const gradient = R"json(["interpolate", ["linear"], ["line-progress"], 0, "red", 1, "blue"])json";

} // namespace

// The cases fix the order of precedence when several paint properties are set: a dash array wins
// over a pattern and over a gradient, and a pattern wins over a gradient.
TEST_F(LineLayerTest, EachTileDrawsWithTheKindThePaintChooses) {
    struct Case {
        PaintJSON paint;
        bool iconAtlas;
        int type; // -1: no drawable
        const char* name;
    };
    const auto icon = frame.context().createTexture2D();
    const Case cases[] = {
        {{}, false, 0, "line"},
        {{{"line-dasharray", "[2, 2]"}}, false, 3, "lineSDF"},
        {{{"line-gradient", gradient}}, false, 1, "lineGradient"},
        {{{"line-dasharray", "[2, 2]"}, {"line-pattern", R"("dots")"}}, true, 3, "lineSDF"},
        {{{"line-dasharray", "[2, 2]"}, {"line-gradient", gradient}}, false, 3, "lineSDF"},
        // A pattern line waits for the tile's icon atlas, also with a gradient.
        {{{"line-pattern", R"("dots")"}, {"line-gradient", gradient}}, false, -1, ""},
        {{{"line-pattern", R"("dots")"}, {"line-gradient", gradient}}, true, 2, "linePattern"},
    };
    for (const auto& c : cases) {
        const std::string label =
            (c.paint.empty() ? "plain" : c.paint.begin()->first) + (c.iconAtlas ? " with atlas" : "");
        // The textures object always exists and just its icon may be null, so the waiting case is
        // a tile whose atlas has not arrived, not a tile without render data.
        atlasTextures = std::make_shared<AtlasTextures>(AtlasTextures{nullptr, c.iconAtlas ? icon : nullptr});
        makeLayer(c.paint);
        runFrame();
        const auto found = drawables();
        if (c.type < 0) {
            EXPECT_TRUE(found.empty()) << label;
            // The gradient is set in this case, but as the pattern takes precedence no ramp
            // texture is made for it.
            EXPECT_EQ(layer->getGradientTexture(), nullptr) << label;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << label;
        EXPECT_EQ(found[0]->getType(), c.type) << label;
        EXPECT_EQ(found[0]->getName(), c.name) << label;
        EXPECT_TRUE(found[0]->getEnableStencil()) << label;
        EXPECT_EQ(found[0]->getRenderPass(), RenderPass::Translucent) << label;
        // Slot 1 reads from byte 4 of the shared vertex, behind the data of the first attribute.
        EXPECT_EQ(found[0]->getVertexAttributes()->get(1)->getSharedOffset(), 4u) << label;
        if (c.type == 2) {
            EXPECT_EQ(found[0]->getTexture(0), icon) << label;
            EXPECT_EQ(found[0]->getTweakers().size(), 1u) << "it binds the atlas as the tile has it";
        }
    }
}

TEST_F(LineLayerTest, EachKindsDrawableBlockPlacesEveryFactorInItsField) {
    // Each data-driven value interpolates over the tile's zoom range (10, 11) with its own base, so
    // at zoom 10.5 each factor differs: base b gives (b^0.5 − 1) / (b − 1).
    const auto over = [](double base, const char* property, const char* high) {
        // Builds a zoom curve from the feature's own value at zoom 10 to a fixed value at zoom 11,
        // so the value depends on both and needs an interpolation factor.
        return std::string(R"(["interpolate", ["exponential", )") + std::to_string(base) +
               R"(], ["zoom"], 10, ["get", ")" + property + R"("], 11, )" + high + "]";
    };
    // Base 1 would be 0 / 0 here, so blur, which uses it, has its factor 0.5 written out. The
    // others are about 0.366 for base 3, 0.309 for 5, 0.414 for 2, 0.333 for 4 and 0.586 for 0.5,
    // all different, so a swapped field shows.
    const auto factor = [](double base) { return static_cast<float>((std::sqrt(base) - 1) / (base - 1)); };
    const PaintJSON dataDriven{
        {"line-color",
         R"(["interpolate", ["exponential", 3], ["zoom"], 10, ["to-color", ["get", "c"], "red"], 11, "blue"])"},
        {"line-blur", over(1, "b", "1")},
        {"line-opacity", over(5, "o", "1")},
        {"line-gap-width", over(2, "g", "4")},
        {"line-offset", over(4, "f", "2")},
        // The floor width is evaluated at zoom 10, where its factor is 0.
        {"line-width", over(0.5, "w", "3")},
    };
    const float color = factor(3), blur = 0.5f, opacity = factor(5), gap = factor(2), offset = factor(4),
                width = factor(0.5);
    const auto icon = frame.context().createTexture2D();
    // The size has to be set here because the pattern's tile block reports it as u_texsize.
    icon->setSize({128, 64});
    atlasTextures = std::make_shared<AtlasTextures>(AtlasTextures{nullptr, icon});
    // Each entry is x, y, width and height with one pixel of padding inside. For "dots" the
    // corners are 10 + 1 = 11, 20 + 1 = 21, 10 + 18 - 1 = 27 and 20 + 14 - 1 = 33.
    patterns = {{"dots", {10, 20, 18, 14}}, {"stripes", {30, 2, 6, 10}}};
    // A ratio other than 1 makes its place visible in the pattern's u_scale and in the dash's
    // gamma.
    frame.parameters->pixelRatio = 2.0f;
    // Pixels for each tile unit at zoom 10.5: a tile is 512 pixels wide at zoom 10, 8192 units
    // across, and is drawn 2^0.5 times larger, which gives about 0.0884.
    const float ratio = static_cast<float>(std::exp2(0.5) * 512 / 8192);
    struct Case {
        PaintJSON kindPaint;
        std::uint8_t type;
    };
    const Case cases[] = {
        {{}, 0},
        {{{"line-gradient", gradient}}, 1},
        // Below zoom 10.2 the pattern fades from "dots" to "stripes".
        {{{"line-pattern", R"(["step", ["zoom"], "dots", 10.2, "stripes"])"}}, 2},
        {{{"line-dasharray", "[4, 2]"}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        PaintJSON paint = dataDriven;
        // insert leaves existing keys as they are; the two maps share none, so every data-driven
        // property stays in each case.
        paint.insert(c.kindPaint.begin(), c.kindPaint.end());
        makeLayer(paint);
        runFrame(test::halfFaded(10.5f));
        const auto found = drawables();
        ASSERT_EQ(found.size(), 1u);
        ASSERT_EQ(found[0]->getType(), c.type);
        const auto& buffers = found[0]->getUniformBuffers();
        // The line has no translation, so the expected matrix is the plain tile matrix made with
        // the tweaker base's own helper.
        const auto matrix = LayerTweaker::toFloats(
            LayerTweaker::getTileMatrix(tileID.toUnwrapped(), *frame.parameters, {0, 0},
                                        style::TranslateAnchorType::Map, false, false, *found[0]));
        // The type decides how the bytes of slot 1 are read. The four blocks differ in layout, so
        // reading one as another would put factors in the wrong fields.
        switch (c.type) {
        case 0: {
            const auto block = test::blockOf<LineDrawableUBO>(test::slotBytes(buffers, 1));
            EXPECT_EQ(block.u_matrix, matrix);
            EXPECT_FLOAT_EQ(block.u_ratio, ratio);
            EXPECT_FLOAT_EQ(block.u_color_t, color);
            EXPECT_FLOAT_EQ(block.u_blur_t, blur);
            EXPECT_FLOAT_EQ(block.u_opacity_t, opacity);
            EXPECT_FLOAT_EQ(block.u_gapwidth_t, gap);
            EXPECT_FLOAT_EQ(block.u_offset_t, offset);
            EXPECT_FLOAT_EQ(block.u_width_t, width);
            // Padding is checked too, so that the whole block has defined content.
            EXPECT_EQ(block.drawable_pad1, 0.0f);
            break;
        }
        case 1: {
            // This block has no colour factor, because the colour comes from the ramp texture
            // bound below.
            const auto block = test::blockOf<LineGradientDrawableUBO>(test::slotBytes(buffers, 1));
            EXPECT_EQ(block.u_matrix, matrix);
            EXPECT_FLOAT_EQ(block.u_ratio, ratio);
            EXPECT_FLOAT_EQ(block.u_blur_t, blur);
            EXPECT_FLOAT_EQ(block.u_opacity_t, opacity);
            EXPECT_FLOAT_EQ(block.u_gapwidth_t, gap);
            EXPECT_FLOAT_EQ(block.u_offset_t, offset);
            EXPECT_FLOAT_EQ(block.u_width_t, width);
            EXPECT_EQ(block.drawable_pad1, 0.0f);
            EXPECT_EQ(block.drawable_pad2, 0.0f);
            EXPECT_EQ(found[0]->getTexture(0), layer->getGradientTexture());
            EXPECT_TRUE(test::slotBytes(buffers, 2).empty()) << "no tile block";
            break;
        }
        case 2: {
            const auto block = test::blockOf<LinePatternDrawableUBO>(test::slotBytes(buffers, 1));
            EXPECT_EQ(block.u_matrix, matrix);
            EXPECT_FLOAT_EQ(block.u_ratio, ratio);
            // The pattern block has no colour factor either: its colour comes from the image.
            EXPECT_FLOAT_EQ(block.u_blur_t, blur);
            EXPECT_FLOAT_EQ(block.u_opacity_t, opacity);
            // Offset comes before the gap width in this block only.
            EXPECT_FLOAT_EQ(block.u_offset_t, offset);
            EXPECT_FLOAT_EQ(block.u_gapwidth_t, gap);
            EXPECT_FLOAT_EQ(block.u_width_t, width);
            EXPECT_EQ(block.u_pattern_from_t, 0.0f) << "a constant pattern";
            EXPECT_EQ(block.u_pattern_to_t, 0.0f) << "a constant pattern";
            const auto tileBlock = test::blockOf<LinePatternTilePropsUBO>(test::slotBytes(buffers, 2));
            EXPECT_EQ(tileBlock.u_pattern_from, (std::array<float, 4>{11, 21, 27, 33}));
            // "stripes" by the same padding rule: 30 + 1, 2 + 1, 30 + 6 - 1 and 2 + 10 - 1.
            EXPECT_EQ(tileBlock.u_pattern_to, (std::array<float, 4>{31, 3, 35, 11}));
            // The pixel ratio, tile units at the integer zoom 10 (512 / 8192), the fade's scales.
            EXPECT_EQ(tileBlock.u_scale, (std::array<float, 4>{2, 0.0625f, 2, 1}));
            EXPECT_EQ(tileBlock.u_texsize, (std::array<float, 2>{128, 64}));
            EXPECT_FLOAT_EQ(tileBlock.u_fade, 0.75f);
            EXPECT_EQ(tileBlock.tileprops_pad1, 0.0f);
            break;
        }
        case 3: {
            const auto block = test::blockOf<LineSDFDrawableUBO>(test::slotBytes(buffers, 1));
            EXPECT_EQ(block.u_matrix, matrix);
            // [4, 2] is 6 long and one row high; 16 tile units a pixel at zoom 10, the from
            // pattern at twice its length.
            EXPECT_FLOAT_EQ(block.u_patternscale_a[0], 1.0f / (6 * 2 * 16));
            // Minus half of the pattern's single row.
            EXPECT_FLOAT_EQ(block.u_patternscale_a[1], -0.5f);
            EXPECT_FLOAT_EQ(block.u_patternscale_b[0], 1.0f / (6 * 1 * 16));
            EXPECT_FLOAT_EQ(block.u_patternscale_b[1], -0.5f);
            // The dash array is constant, so both sides of the fade use the same row.
            EXPECT_FLOAT_EQ(block.u_tex_y_a, 0.5f);
            EXPECT_FLOAT_EQ(block.u_tex_y_b, 0.5f);
            EXPECT_FLOAT_EQ(block.u_ratio, ratio);
            EXPECT_FLOAT_EQ(block.u_color_t, color);
            EXPECT_FLOAT_EQ(block.u_blur_t, blur);
            EXPECT_FLOAT_EQ(block.u_opacity_t, opacity);
            EXPECT_FLOAT_EQ(block.u_gapwidth_t, gap);
            EXPECT_FLOAT_EQ(block.u_offset_t, offset);
            EXPECT_FLOAT_EQ(block.u_width_t, width);
            // At zoom 10, the start of the range, b^0 - 1 is 0 for any base, so this factor
            // differs from u_width_t.
            EXPECT_EQ(block.u_floorwidth_t, 0.0f);
            const auto tileBlock = test::blockOf<LineSDFTilePropsUBO>(test::slotBytes(buffers, 2));
            // The same dashes are asked for on both sides of the fade, so this finds the entry
            // prepare made and reads its width.
            const float textureWidth =
                static_cast<float>(atlas.findOrCreateDashPattern({4, 2}, {4, 2}, false).getSize().width);
            // The narrower of the two patterns, 6 pixels, at 256 steps a pixel and pixel ratio 2.
            EXPECT_FLOAT_EQ(tileBlock.u_sdfgamma, textureWidth / (6 * 256 * 2) / 2);
            EXPECT_FLOAT_EQ(tileBlock.u_mix, 0.75f);
            break;
        }
        default:
            FAIL();
        }
        // Every data-driven value is left to its binder's attribute.
        const auto props =
            test::blockOf<LineEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
        // These are the properties' defaults, black, opaque and 1 wide, standing in for values
        // that differ from feature to feature.
        EXPECT_EQ(props.u_color, (std::array<float, 4>{0, 0, 0, 1}));
        EXPECT_EQ(props.u_blur, 0.0f);
        EXPECT_EQ(props.u_opacity, 1.0f);
        EXPECT_EQ(props.u_gapwidth, 0.0f);
        EXPECT_EQ(props.u_offset, 0.0f);
        EXPECT_EQ(props.u_width, 1.0f);
        EXPECT_EQ(props.u_floorwidth, 1.0f);
    }
}

// Zero opacity, a fully transparent colour and zero width each hide the line on their own. The
// pass mask becomes 0 and the next update removes the drawable built before.
TEST_F(LineLayerTest, NothingVisibleGivesNoPassAndDropsTheDrawables) {
    for (const PaintJSON& paint :
         {PaintJSON{{"line-opacity", "0"}}, PaintJSON{{"line-color", R"json("rgba(0,0,0,0)")json"}},
          PaintJSON{{"line-width", "0"}}}) {
        // A new layer for each case, so that exactly one removal is counted below.
        makeLayer({});
        runFrame();
        ASSERT_EQ(group().getDrawableCount(), 1u);
        // makeLayer would discard the layer together with its drawable; restyling keeps it, so
        // there is something to remove.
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
    // A second entry would mean that the tweaker asked for other dashes than prepare did.
    EXPECT_EQ(atlas.size(), 1u) << "prepare made the pattern before the tweaker looked it up";

    // The same ratio is expected of a plain line, as it depends on the zoom and not on the
    // drawable kind.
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
    // The tweaker knows types 0 to 3, so 5 matches none of them.
    drawables()[0]->setType(5);
    // Has to exist before the tweakers run, so that it can catch what they log.
    test::LogLines log;
    layer->getLayerGroup()->runTweakers(*frame.parameters);
    EXPECT_TRUE(log.waitFor("LineLayerTweaker: unknown line type: 5"));
}

TEST_F(LineLayerTest, AGradientChangeRefillsTheRampAndRebuildsTheTiles) {
    makeLayer({{"line-gradient", gradient}});
    runFrame();
    ASSERT_NE(layer->getGradientTexture(), nullptr);
    // Byte 0 of the ramp is the red channel of its first texel and byte 2 the blue one.
    EXPECT_EQ(layer->getColorRamp().data[0], 255) << "red at the start";
    restyle({{"line-gradient",
              R"json(["interpolate", ["linear"], ["line-progress"], 0, "blue", 1, "red"])json"}});
    // No frame has run since the restyle: the transition alone drops the texture, refills the ramp
    // and clears the drawables, which still pointed at the old texture.
    EXPECT_EQ(layer->getGradientTexture(), nullptr);
    EXPECT_EQ(layer->getColorRamp().data[0], 0);
    EXPECT_EQ(layer->getColorRamp().data[2], 255) << "blue at the start";
    EXPECT_EQ(group().getDrawableCount(), 0u);
    runFrame();
    EXPECT_NE(layer->getGradientTexture(), nullptr);
    // The count runs over the layer's life: one drawable from the first frame and one from the
    // rebuild.
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
}

TEST_F(LineLayerTest, DrawablesAreKeptForTheirBucketAndRebuiltForANewOne) {
    makeLayer({});
    runFrame();
    const auto first = drawables();
    runFrame();
    // Equal pointers show that the second update left the drawables in place, though layerChanged
    // was set.
    EXPECT_EQ(drawables(), first);
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 1u);
    // Kept drawables read the render tile of the frame they draw in.
    source.relist();
    runFrame();
    EXPECT_EQ(drawables(), first);
    for (const auto* drawable : first) {
        // The list of render tiles was renewed, so a drawable that kept its old pointer would read
        // a tile of an earlier frame.
        EXPECT_EQ(drawable->tileData().renderTile, &source.getRenderTiles()->front());
    }
    // The style and the tile ID are unchanged; a new bucket is enough to replace the drawable,
    // since its vertices belong to the old one.
    setBucket();
    runFrame();
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 1u);
}

// The render data is filed under "line", but the bucket inside it was laid out for "other", so the
// lookup of binders by layer ID fails. The layer has to skip the tile and log it, not throw.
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
    // The line runs along y = 0 from x = 0 to 1000, so in the checks below y is the distance from
    // it.
    const auto feature = test::stubFeature(FeatureType::LineString, {{{0, 0}, {1000, 0}}});
    // A closed ring of 2 x 2 units whose top left corner is the given point; the last point
    // repeats the first.
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 2), y},
                                   {std::int16_t(x + 2), std::int16_t(y + 2)},
                                   {x, std::int16_t(y + 2)},
                                   {x, y}};
    };
    // Runs a frame for each paint because the hit test works with the layer's evaluated
    // properties. The last argument, 1, makes a pixel one tile unit, so widths can be compared
    // with coordinates directly.
    const auto hits = [&](const PaintJSON& paint, std::int16_t x, std::int16_t y) {
        makeLayer(paint);
        runFrame();
        return layer->hitTestFeature(box(x, y), feature, frame.state, {}, {}, 10.5f, 1.0f);
    };
    // Width 10 reaches 5 either side; with a gap of 20, 20 / 2 + 10 = 20.
    EXPECT_TRUE(hits({{"line-width", "10"}}, 500, 4));
    EXPECT_FALSE(hits({{"line-width", "10"}}, 500, 8));
    // This box ends at y = 20, just on the outer edge of the gapped line, while the one from 23 to
    // 25 lies beyond it.
    EXPECT_TRUE(hits({{"line-width", "10"}, {"line-gap-width", "20"}}, 500, 18));
    EXPECT_FALSE(hits({{"line-width", "10"}, {"line-gap-width", "20"}}, 500, 23));
    // An offset of 100 moves the first point, not the last: near the end the line is still at 0.
    EXPECT_FALSE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 10, 0));
    // The shifted line falls from y = 100 at x = 0 to y = 0 at x = 1000, so at x = 10 it is at 99,
    // and at x = 999 it is at 0.1.
    EXPECT_TRUE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 10, 99));
    EXPECT_TRUE(hits({{"line-width", "2"}, {"line-offset", "100"}}, 999, 0));
}

TEST_F(LineLayerTest, HitTestTurnsAViewportTranslationWithTheMap) {
    makeLayer(
        {{"line-width", "4"}, {"line-translate", "[0, 100]"}, {"line-translate-anchor", R"("viewport")"}});
    runFrame();
    const auto feature = test::stubFeature(FeatureType::LineString, {{{0, 0}, {1000, 0}}});
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 2), y},
                                   {std::int16_t(x + 2), std::int16_t(y + 2)},
                                   {x, std::int16_t(y + 2)},
                                   {x, y}};
    };
    // At bearing 90 the bottom of the screen is the west of the map: the line is drawn 100 tile
    // units to the left of where it lies, and ends there.
    frame.state.setBearing(std::numbers::pi / 2);
    const auto hits = [&](std::int16_t x, std::int16_t y) {
        return layer->hitTestFeature(box(x, y), feature, frame.state, {}, {}, 10.5f, 1.0f);
    };
    // The drawn line spans x from -100 to 900, so 850 is on it and 950 is past its end.
    EXPECT_TRUE(hits(850, -1));
    EXPECT_FALSE(hits(950, -1));
    // This is where the line would be if the translation were not turned with the map: 100 units
    // down.
    EXPECT_FALSE(hits(500, 99));
}

TEST(LineLayerFactory, MakesALineRenderLayer) {
    style::LineLayer layer("line", "source");
    // The manager chooses the render class from the style's implementation; dynamic_cast gives
    // null for any other class, which would fail the check.
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    EXPECT_NE(dynamic_cast<RenderLineLayer*>(render.get()), nullptr);
}

TEST_F(LineLayerTest, AFeaturesPatternReachesTheVerticesInTheTwoPatternSlots) {
    makeLayer({{"line-pattern", R"(["get", "p"])"}});
    // makeLayer has already handed over a bucket without an atlas, so these textures reach the
    // layer through the render data set again below.
    atlasTextures = std::make_shared<AtlasTextures>();
    atlasTextures->icon = frame.context().createTexture2D();
    // The feature's images as its layout found them: one image at every zoom.
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedLineLayer>(*style, tileID.overscaledZ));
    evaluated->renderPasses = 2;
    // Built by hand instead of with lineBucket, because the feature needs a property, image
    // positions and a pattern dependency at layout time.
    auto bucket = std::make_shared<LineBucket>(
        style::LineLayoutProperties::evaluate(style->impl().layout, tileID.overscaledZ),
        LineBucket::LayerMap{{"line", evaluated}}, 1, tileID.overscaledZ);
    const auto feature =
        test::stubFeature(FeatureType::LineString, {{{100, 100}, {2000, 100}}}, {{"p", std::string("dots")}});
    const ImagePositions positions{{"dots", {10, 20, 18, 14}}};
    // The dependency is keyed by the layer ID and names images in positions; both are needed for
    // the binders to write the corners into the vertices.
    bucket->addFeature(feature, feature.geometries, positions,
                       PatternLayerMap{{"line", PatternDependency{"dots", "dots", "dots"}}}, 0,
                       tileID.canonical);
    source.setRenderData(0, std::make_unique<test::BucketRenderData>(
                                "line", LayerRenderData{bucket, evaluated}, atlasTextures, positions));
    runFrame();
    // The registered group is a recording one, so it still knows which uniforms the last requested
    // variant had.
    const auto program = std::dynamic_pointer_cast<test::RecordingShaderGroup>(
        frame.shaders().getShaderGroup("LinePatternShader"));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->lastUniforms.names.contains("width")) << "the variant this tile asked for";

    // A name missing here is a value read from a vertex attribute: the pattern differs by feature,
    // while the constant width stays a uniform.
    EXPECT_FALSE(program->lastUniforms.names.contains("pattern_to"));
    EXPECT_FALSE(program->lastUniforms.names.contains("pattern_from"));
    ASSERT_EQ(drawables().size(), 1u);
    const gfx::Drawable& drawable = *drawables().front();
    EXPECT_EQ(drawable.getType(), 2) << "a pattern line";
    // Both hold the image's corners inside its padding, for every vertex of the line.
    for (const std::size_t slot : {9u, 10u}) {
        SCOPED_TRACE(slot);
        const auto& attribute = drawable.getVertexAttributes()->get(slot);
        ASSERT_NE(attribute, nullptr);
        // One value for each vertex; with fewer, the draw would read past the end of the
        // attribute.
        ASSERT_EQ(attribute->getCount(), bucket->vertices->elements());
        const auto corners = std::get<std::array<float, 4>>(attribute->get(0));
        // The same corners as the constant pattern gets in its tile block: 10 + 1, 20 + 1, 10 + 18
        // - 1 and 20 + 14 - 1.
        EXPECT_EQ(corners, (std::array<float, 4>{11, 21, 27, 33}));
    }
}
