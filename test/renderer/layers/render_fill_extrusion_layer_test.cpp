/*
 * Runs extruded polygons through whole frames and checks the drawables and the uniform blocks that
 * come out. The fixture pairs a style layer with its render layer and a fake source whose tiles
 * hold a real bucket of one square; a frame evaluates, prepares and updates the layer and then
 * runs the tweakers that fill the blocks. Blocks are read back by slot: 4 on the group for the
 * evaluated properties, 1 and 3 on a drawable for its matrix and its pattern. Reading them before
 * the tweakers have run would find nothing of the current frame.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"
#include "support/log_lines.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/texture2d.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/fill_extrusion_bucket.hpp>
#include <vlr/renderer/buckets/layer_render_data.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/layers/fill_extrusion_layer_tweaker.hpp>
#include <vlr/renderer/layers/render_fill_extrusion_layer.hpp>
#include <vlr/renderer/render_light.hpp>
#include <vlr/shaders/fill_extrusion_layer_ubo.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

// In order: overscaled zoom 2, wrap 0, then zoom 2, column 1, row 1. The zoom is the whole part of
// the fixture's camera zoom of 2.5.
const OverscaledTileID tileID(2, 0, 2, 1, 1);

using PaintJSON = std::map<std::string, std::string>;

// Values are JSON text, so a string needs quotes of its own inside the C++ literal. A value that
// is refused fails the test under the property's name instead of leaving a default behind.
std::unique_ptr<style::FillExtrusionLayer> extrusionLayer(const PaintJSON& paint) {
    auto layer = std::make_unique<style::FillExtrusionLayer>("extrusion", "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// A bucket of one extruded square of the style layer, evaluated at the tile's zoom.
// The bucket's properties are drawn in the passes the render layer gave them.
LayerRenderData squareBucket(const style::FillExtrusionLayer& bucketLayer, std::uint8_t passes = 2) {
    // The evaluated layer comes back const, and the cast is there to set its passes. That has to
    // happen before the bucket is built and the layer is handed out, as both share this one
    // object.
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedFillExtrusionLayer>(bucketLayer, tileID.overscaledZ));
    evaluated->renderPasses = passes;
    // The map's key is the id of the layer the bucket is made for. A render layer with another id
    // finds no binders in it, which one of the tests relies on.
    auto bucket = std::make_shared<FillExtrusionBucket>(
        FillExtrusionBucket::LayerMap{{bucketLayer.getID(), evaluated}}, tileID.overscaledZ);
    // The properties h and b feed the data-driven height and base expressions of the tests.
    const auto feature = test::stubFeature(FeatureType::Polygon, {test::squareRing(100, 100, 1000)},
                                           {{"h", 250.0}, {"b", 20.0}}, std::int64_t(3));
    bucket->addFeature(feature, feature.geometries, {}, {}, 0, tileID.canonical);
    return {bucket, evaluated};
}

// Call makeLayer first, then runFrame, then read the drawables or blocks. The shader groups, the
// frame and the list of changes live through the whole test, while makeLayer replaces the style
// layer, the render layer and the tile's data, so that a loop over cases starts without old
// drawables.
class FillExtrusionLayerTest : public ::testing::Test {
protected:
    FillExtrusionLayerTest() {
        for (const char* name : {"FillExtrusionShader", "FillExtrusionPatternShader"}) {
            // The recording groups are kept by name, so that a test can ask which uniforms a
            // family was last requested with.
            groups[name] = frame.registerGroup(name);
        }
    }

    void makeLayer(const PaintJSON& paint, std::uint8_t passes = 2) {
        style = extrusionLayer(paint);
        layer = std::make_unique<RenderFillExtrusionLayer>(
            std::static_pointer_cast<const style::FillExtrusionLayerImpl>(style->baseImpl));
        // Tiles come before their data, because render data is addressed by the tile's index in
        // this list.
        source.setTiles({tileID});
        source.setRenderData(
            0, std::make_unique<test::BucketRenderData>("extrusion", squareBucket(*style, passes)));
    }

    // Evaluated at the camera's zoom unless told otherwise.
    void runFrame(std::optional<float> zoom = std::nullopt) { runFrameWith(frame.shaders(), zoom); }

    // The order matters: evaluation gives the properties and passes, prepare takes the tiles from
    // the source, update builds or keeps the drawables, and the tweakers write the blocks from the
    // result. The group is tested for null, so a layer that made none can go through a frame as
    // well.
    void runFrameWith(gfx::ShaderRegistry& shaders, std::optional<float> zoom = std::nullopt) {
        EvaluationParameters evaluation(zoom.value_or(static_cast<float>(frame.state.getZoom())));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(shaders, frame.context(), frame.state, nullptr, frame.tree, changes);
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    // Null as long as the layer has made no group. Tests that read blocks through it expect one to
    // exist.
    TileLayerGroup* group() { return static_cast<TileLayerGroup*>(layer->getLayerGroup().get()); }

    // In the group's draw order.
    std::vector<const gfx::Drawable*> drawables() {
        // The pointers are borrowed from the group and hold until an update removes or rebuilds
        // the drawables. Without a group the list is empty.
        std::vector<const gfx::Drawable*> result;
        if (group()) {
            group()->visitDrawables([&](const gfx::Drawable& drawable) { result.push_back(&drawable); });
        }
        return result;
    }

    test::LayerTestFrame frame{2.5, {-40, -80}};
    std::map<std::string, std::shared_ptr<test::RecordingShaderGroup>> groups;
    test::FakeRenderSource source;
    std::unique_ptr<style::FillExtrusionLayer> style;
    std::unique_ptr<RenderFillExtrusionLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(FillExtrusionLayerTest, OpacityAndPatternDecideTheDepthPrePass) {
    // The names are in the expected draw order, and their number tells whether there is a depth
    // pre-pass. The type is 0 for the plain program and 1 for the pattern one.
    struct Case {
        PaintJSON paint;
        std::uint8_t passes;
        std::vector<std::string> names;
        std::uint8_t type;
    };
    // Zero opacity leaves no pass and no drawable, so its type is not looked at. Full opacity
    // needs the colour drawable alone. At half opacity depth is laid down first, so that faces
    // hidden behind others do not blend through, and a pattern gets the same treatment even at its
    // default opacity.
    const Case cases[] = {
        {{{"fill-extrusion-opacity", "0"}}, 0, {}, 0},
        {{{"fill-extrusion-opacity", "1"}}, 2, {"extrusion/color"}, 0},
        {{{"fill-extrusion-opacity", "0.5"}}, 2, {"extrusion/depth", "extrusion/color"}, 0},
        {{{"fill-extrusion-pattern", R"("dots")"}}, 2, {"extrusion/depth", "extrusion/color"}, 1},
    };
    for (const auto& c : cases) {
        const std::string label = c.paint.begin()->first + " " + c.paint.begin()->second;
        makeLayer(c.paint, c.passes);
        runFrame();
        EXPECT_EQ(layer->getRenderPasses(), c.passes) << label;
        EXPECT_TRUE(layer->rendersIn3DPass()) << label;
        const auto found = drawables();
        std::vector<std::string> names;
        for (const auto* drawable : found) {
            names.push_back(drawable->getName());
            EXPECT_EQ(drawable->getType(), c.type) << label;
            EXPECT_EQ(drawable->getRenderPass(), RenderPass::Translucent) << label;
            EXPECT_TRUE(drawable->getIs3D()) << label;
            EXPECT_EQ(drawable->getCullFaceMode(), gfx::CullFaceMode::backCCW()) << label;
            const bool depth = drawable->getName() == "extrusion/depth";
            // The lower priority draws first, which puts depth ahead of colour. The depth drawable
            // has colour writes disabled, so it leaves nothing visible by itself.
            EXPECT_EQ(drawable->getDrawPriority(), depth ? 0 : 1) << label;
            EXPECT_EQ(drawable->getColorMode(),
                      depth ? gfx::ColorMode::disabled() : gfx::ColorMode::alphaBlended())
                << label;
            // The colour pass is stencilled against the faces behind only after a pre-pass.
            EXPECT_EQ(drawable->getEnableStencil(), !depth && found.size() == 2) << label;
        }
        EXPECT_EQ(names, c.names) << label;
    }
}

TEST_F(FillExtrusionLayerTest, DrawablesKeepThePrePassChosenWhenTheyWereBuilt) {
    // Opacity runs from 1 at zoom 2 to 0.5 at zoom 3. The first frame is opaque and builds a
    // single colour drawable; at 2.5 the opacity is 1 - 0.5 × 0.5 = 0.75, for which a new layer
    // would also build a depth drawable.
    makeLayer({{"fill-extrusion-opacity", R"(["interpolate", ["linear"], ["zoom"], 2, 1, 3, 0.5])"}});
    runFrame(2.0f);
    ASSERT_EQ(drawables().size(), 1u);
    const auto* built = drawables()[0];
    runFrame(2.5f);
    ASSERT_EQ(drawables().size(), 1u);
    // The same pointer proves that the drawable was kept, not rebuilt with an equal result.
    EXPECT_EQ(drawables()[0], built);
    const auto props = test::blockOf<FillExtrusionPropsUBO>(test::slotBytes(group()->getUniformBuffers(), 4));
    EXPECT_FLOAT_EQ(props.u_opacity, 0.75f) << "the block follows the new opacity";
}

TEST_F(FillExtrusionLayerTest, HeightsGoAsAttributesWhenDataDrivenAndAsUniformsWhenConstant) {
    // The expected height and base are those of the shared block. A data-driven property has no
    // single value to put there, so the block holds 0 and not the feature's 250 or 20, which
    // travel with the vertices.
    struct Case {
        PaintJSON paint;
        float height;
        float base;
        bool heightAttribute;
        bool baseAttribute;
    };
    const Case cases[] = {
        {{{"fill-extrusion-height", R"(["get", "h"])"}, {"fill-extrusion-base", "5"}}, 0, 5, true, false},
        {{{"fill-extrusion-height", "40"}, {"fill-extrusion-base", R"(["get", "b"])"}}, 40, 0, false, true},
    };
    for (const auto& c : cases) {
        const std::string label = c.paint.at("fill-extrusion-height");
        makeLayer(c.paint);
        runFrame();
        const auto found = drawables();
        ASSERT_EQ(found.size(), 1u) << label;
        // A property is named here when it goes as a uniform. Each of height and base must be
        // found in exactly one place: among these names or among the drawable's attributes, at
        // slot 4 for height and slot 2 for base.
        const auto& uniforms = groups["FillExtrusionShader"]->lastUniforms;
        EXPECT_EQ(uniforms.names.count("height") == 0, c.heightAttribute) << label;
        EXPECT_EQ(uniforms.names.count("base") == 0, c.baseAttribute) << label;
        EXPECT_EQ(uniforms.names.count("color"), 1u) << label;
        const auto& attributes = *found[0]->getVertexAttributes();
        EXPECT_EQ(attributes.get(4) != nullptr, c.heightAttribute) << label;
        EXPECT_EQ(attributes.get(2) != nullptr, c.baseAttribute) << label;
        EXPECT_EQ(attributes.get(3), nullptr) << label;
        ASSERT_TRUE(attributes.get(1)) << label;
        // Attribute 1 is read straight from the bucket's interleaved vertices. Four shorts take 8
        // bytes, so from offset 4 they run to the end of the 12-byte stride; a change to the
        // vertex layout has to be matched here.
        EXPECT_EQ(attributes.get(1)->getSharedType(), gfx::AttributeDataType::Short4) << label;
        EXPECT_EQ(attributes.get(1)->getSharedOffset(), 4u) << label;
        EXPECT_EQ(attributes.get(1)->getSharedStride(), 12u) << label;
        const auto props =
            test::blockOf<FillExtrusionPropsUBO>(test::slotBytes(group()->getUniformBuffers(), 4));
        EXPECT_FLOAT_EQ(props.u_height, c.height) << label;
        EXPECT_FLOAT_EQ(props.u_base, c.base) << label;
    }
}

TEST_F(FillExtrusionLayerTest, TheLightTurnsWithTheMapWhenAnchoredToTheViewport) {
    // The light starts at (1, 0, 2). Anchored to the viewport it turns by a quarter with the map,
    // to (0, -1, 2), with its height untouched; anchored to the map it stays where it is.
    struct Case {
        style::LightAnchorType anchor;
        std::array<float, 3> expected;
    };
    const Case cases[] = {
        {style::LightAnchorType::Viewport, {0, -1, 2}},
        {style::LightAnchorType::Map, {1, 0, 2}},
    };
    // Rotation angle pi/2: the bearing is its opposite.
    TransformState turnedState = frame.state;
    // The bearing is set on a copy, so the frame drawn further down still looks north and gives
    // the same light position for both anchors.
    turnedState.setBearing(-std::numbers::pi / 2);
    for (const auto& c : cases) {
        EvaluatedLight light;
        light.get<style::LightAnchor>() = c.anchor;
        auto& position = light.get<style::LightPositionProperty>();
        position.x = 1;
        position.y = 0;
        position.z = 2;
        light.get<style::LightColor>() = Color(1, 0.5f, 0.25f, 1);
        light.get<style::LightIntensity>() = 0.75f;
        const auto turned = light.positionForBearing(turnedState);
        for (std::size_t i = 0; i < 3; ++i) {
            // Compared with a tolerance, since the cosine of a floating-point pi/2 is not exactly
            // zero.
            EXPECT_NEAR(turned[i], c.expected[i], 1e-6) << i;
        }

        makeLayer({{"fill-extrusion-vertical-gradient", "false"}});
        // The parameters hold a bare pointer to a light that lives for one pass of the loop. It is
        // set before the frame, whose tweakers read it, and cleared again before the light goes
        // out of scope.
        frame.parameters->evaluatedLight = &light;
        runFrame();
        const auto props =
            test::blockOf<FillExtrusionPropsUBO>(test::slotBytes(group()->getUniformBuffers(), 4));
        // The frame's camera looks north.
        EXPECT_EQ(props.u_lightpos, (std::array<float, 3>{1, 0, 2}));
        EXPECT_EQ(props.u_lightcolor, (std::array<float, 3>{1, 0.5f, 0.25f}));
        EXPECT_FLOAT_EQ(props.u_lightintensity, 0.75f);
        EXPECT_FLOAT_EQ(props.u_vertical_gradient, 0.0f);
        // No colour is set in this paint, so the block has the default, opaque black.
        EXPECT_EQ(props.u_color, (std::array<float, 4>{0, 0, 0, 1}));
        frame.parameters->evaluatedLight = nullptr;
    }
}

TEST_F(FillExtrusionLayerTest, TheDrawableBlockCarriesTheMatrixAndTheHeightFactorOfTheTilesZoom) {
    // The factor is -(2^zoom) / 4096: 16384 / 4096 = 4 at zoom 14, and 1 / 4096 at zoom 0. The
    // tile below has zoom 2, which gives -4 / 4096, although the camera is at 2.5.
    EXPECT_FLOAT_EQ(FillExtrusionLayerTweaker::heightFactor(14), -4.0f);
    EXPECT_FLOAT_EQ(FillExtrusionLayerTweaker::heightFactor(0), -1.0f / 4096.0f);
    makeLayer({{"fill-extrusion-translate", "[10, 0]"}});
    runFrame();
    const auto found = drawables();
    ASSERT_EQ(found.size(), 1u);
    const auto block =
        test::blockOf<FillExtrusionDrawableUBO>(test::slotBytes(found[0]->getUniformBuffers(), 1));
    EXPECT_FLOAT_EQ(block.u_height_factor, -4.0f / 4096.0f);
    // The expected matrix comes from the same function with the paint's translation of 10 pixels,
    // so the floats can be compared exactly. What is under test is that the translation and the
    // tile reach it.
    const auto expected = LayerTweaker::toFloats(
        LayerTweaker::getTileMatrix(tileID.toUnwrapped(), *frame.parameters, {10, 0},
                                    style::TranslateAnchorType::Map, true, false, *found[0]));
    EXPECT_EQ(block.u_matrix, expected);
    // Map zoom 2.5 over a zoom-2 tile: 512 pixels a tile, the tile's column 1 starts at 512.
    EXPECT_FLOAT_EQ(block.u_tile_ratio, 1.0f / 16.0f);
    // Pixel coordinates are split into 16-bit halves. Both are 512 here, well under 65536, so the
    // upper halves are 0.
    EXPECT_EQ(block.u_pixel_coord_upper, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(block.u_pixel_coord_lower, (std::array<float, 2>{512, 512}));
    const auto tileBlock =
        test::blockOf<FillExtrusionTilePropsUBO>(test::slotBytes(found[0]->getUniformBuffers(), 3));
    // No pattern and no atlas, hence no texture size.
    EXPECT_EQ(tileBlock.u_texsize, (std::array<float, 2>{0, 0}));
}

TEST_F(FillExtrusionLayerTest, PatternDrawablesSampleTheTilesIconAtlas) {
    // At zoom 2.5 the step has passed 2.2, so the layer fades from dots to stripes and needs the
    // positions of both images.
    makeLayer({{"fill-extrusion-pattern", R"(["step", ["zoom"], "dots", 2.2, "stripes"])"}});
    const auto icon = frame.context().createTexture2D();
    icon->setSize({64, 32});
    const auto atlas = std::make_shared<AtlasTextures>(AtlasTextures{nullptr, icon});
    // Positions are x, y, width and height. The block holds corners drawn in by one pixel: dots
    // become 10 + 1, 20 + 1, 10 + 18 - 1 and 20 + 14 - 1, so 11, 21, 27, 33, and stripes become
    // 31, 3, 35, 11 in the same way.
    const ImagePositions patterns{{"dots", {10, 20, 18, 14}}, {"stripes", {30, 2, 6, 10}}};
    const OverscaledTileID withAtlas(2, 0, 2, 3, 2);
    // The tile with the atlas is listed first, so anything of it carried over to the next tile's
    // drawables would show there.
    source.setTiles({withAtlas, tileID});
    source.setRenderData(
        0, std::make_unique<test::BucketRenderData>("extrusion", squareBucket(*style), atlas, patterns));
    source.setRenderData(1, std::make_unique<test::BucketRenderData>("extrusion", squareBucket(*style)));
    // The steps are written out because the fixture's own frame would evaluate without a crossfade
    // in progress.
    layer->evaluate(test::halfFaded(2.5f));
    layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
    layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
    group()->runTweakers(*frame.parameters);

    const auto props = test::blockOf<FillExtrusionPropsUBO>(test::slotBytes(group()->getUniformBuffers(), 4));
    EXPECT_FLOAT_EQ(props.u_fade, 0.75f);
    EXPECT_EQ(props.u_from_scale, 2.0f);
    EXPECT_EQ(props.u_to_scale, 1.0f);
    std::size_t seen = 0;
    group()->visitTileDrawables([&](RenderPass, const OverscaledTileID& id, const gfx::Drawable& drawable) {
        ++seen;
        SCOPED_TRACE(util::toString(id) + " " + drawable.getName());
        EXPECT_EQ(drawable.getType(), 1);
        // Without its atlas a tile's pattern drawables stay off rather than sample any texture.
        EXPECT_EQ(drawable.getEnabled(), id == withAtlas);
        if (id != withAtlas) {
            return;
        }
        const auto block =
            test::blockOf<FillExtrusionDrawableUBO>(test::slotBytes(drawable.getUniformBuffers(), 1));
        EXPECT_EQ(block.u_pixel_coord_upper, (std::array<float, 2>{0, 0}));
        // Column 3 and row 2 at 512 pixels a tile: 3 × 512 = 1536 and 2 × 512 = 1024. The ratio
        // below is 512 pixels over 8192 tile units, 0.0625.
        EXPECT_EQ(block.u_pixel_coord_lower, (std::array<float, 2>{1536, 1024}));
        EXPECT_EQ(block.u_tile_ratio, 0.0625f);
        const auto tileBlock =
            test::blockOf<FillExtrusionTilePropsUBO>(test::slotBytes(drawable.getUniformBuffers(), 3));
        EXPECT_EQ(tileBlock.u_pattern_from, (std::array<float, 4>{11, 21, 27, 33}));
        EXPECT_EQ(tileBlock.u_pattern_to, (std::array<float, 4>{31, 3, 35, 11}));
        EXPECT_EQ(tileBlock.u_texsize, (std::array<float, 2>{64, 32}));
    });
    EXPECT_EQ(seen, 4u) << "a depth and a colour drawable for each tile";
}

TEST_F(FillExtrusionLayerTest, ABucketWithoutTheLayersBindersDrawsNothingAndLogsOnce) {
    makeLayer({});
    auto foreign = extrusionLayer({});
    auto other = std::make_unique<style::FillExtrusionLayer>("other", "source");
    // The entry carries this layer's name, but its bucket was built for the layer called other and
    // has binders for that one alone.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("extrusion", squareBucket(*other)));
    test::LogLines log;
    EXPECT_NO_THROW(runFrame());
    EXPECT_NO_THROW(runFrame());
    EXPECT_EQ(drawables().size(), 0u);
    // Waits for the line before counting, so that the count is not taken too early. Two frames met
    // the same bucket, and one line is expected.
    EXPECT_TRUE(log.waitFor("has no binders for it"));
    EXPECT_EQ(log.with("has no binders for it").size(), 1u);
}

TEST_F(FillExtrusionLayerTest, WithoutItsProgramFamilyTheLayerDrawsNothing) {
    makeLayer({});
    // A first frame with both families shows that the setup does draw, so the empty result below
    // is due to the registry.
    runFrame();
    ASSERT_EQ(drawables().size(), 1u);
    // A registry with the pattern family only: the plain extrusion has nothing to draw with.
    gfx::ShaderRegistry patternOnly;
    patternOnly.registerShader(groups["FillExtrusionPatternShader"], "FillExtrusionPatternShader");
    // A new render layer is needed, as the old one would keep the drawable it has already built.
    layer = std::make_unique<RenderFillExtrusionLayer>(
        std::static_pointer_cast<const style::FillExtrusionLayerImpl>(style->baseImpl));
    EXPECT_NO_THROW(runFrameWith(patternOnly));
    EXPECT_EQ(drawables().size(), 0u);
}

TEST_F(FillExtrusionLayerTest, HitTestsTheFootprintMovedByTheTranslation) {
    // The footprint spans 0 to 1000, and with the last hit-test argument at 1 the 100 pixels count
    // as 100 tile units, so it is drawn from 100 to 1100 in x. The height of 1000 does not widen
    // the area that is hit.
    makeLayer({{"fill-extrusion-translate", "[100, 0]"}, {"fill-extrusion-height", "1000"}});
    runFrame();
    const auto feature = test::stubFeature(FeatureType::Polygon, {test::squareRing(0, 0, 1000)});
    // A closed ring 10 units wide, its first point repeated at the end. The casts are required: x
    // + 10 is an int, and narrowing it inside braces would not compile.
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 10), y},
                                   {std::int16_t(x + 10), std::int16_t(y + 10)},
                                   {x, std::int16_t(y + 10)},
                                   {x, y}};
    };
    const mat4 matrix{};
    EXPECT_TRUE(layer->hitTestFeature(box(500, 500), feature, frame.state, matrix, {}, 2.5f, 1.0f));
    EXPECT_TRUE(layer->hitTestFeature(box(1050, 500), feature, frame.state, matrix, {}, 2.5f, 1.0f))
        << "beyond the footprint but on it as drawn";
    EXPECT_FALSE(layer->hitTestFeature(box(20, 500), feature, frame.state, matrix, {}, 2.5f, 1.0f))
        << "on the footprint, but left of it as drawn";
    EXPECT_FALSE(layer->hitTestFeature(box(1150, 500), feature, frame.state, matrix, {}, 2.5f, 1.0f));
}

TEST(FillExtrusionLayerFactory, MakesAFillExtrusionRenderLayer) {
    style::FillExtrusionLayer layer("extrusion", "source");
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    // The cast yields null for any other kind of layer, so this checks which class the manager
    // picked from the style data.
    EXPECT_NE(dynamic_cast<RenderFillExtrusionLayer*>(render.get()), nullptr);
}
