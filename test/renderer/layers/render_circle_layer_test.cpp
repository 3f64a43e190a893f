/*
 * Runs a circle render layer over a fake source with a single tile and checks its passes,
 * drawables, uniform blocks and hit tests. The fixture owns the frame, source and layer: makeLayer
 * fills the source with a bucket built from the same style, and runFrame then goes through
 * evaluate, prepare, update and the tweakers. Prepare hands the layer the source's tiles, update
 * keeps or replaces drawables according to their bucket, and the tweakers write the uniforms for
 * the current view. Some tests leave out steps on purpose, to show which one does the work.
 */
#include "layer_test_frame.hpp"
#include "renderer/buckets/bucket_test_util.hpp"
#include "renderer/fake_render_source.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/tile_layer_group.hpp>
#include <vlr/gfx/uniform_buffer_array.hpp>
#include <vlr/renderer/buckets/circle_bucket.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/layers/render_circle_layer.hpp>
#include <vlr/shaders/circle_layer_ubo.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <tuple>

using namespace vlr;
using namespace vlr::shaders;
using vlr::test::setJSON;

namespace {

// Zoom 3 has eight tiles a side, so tile 4/4 has its top left corner at latitude and longitude 0,
// the frame's default centre.
const OverscaledTileID tileID(3, 0, 3, 4, 4);

using PaintJSON = std::map<std::string, std::string>;

// Values are JSON text, so a string such as a colour needs its own quotes inside the C++ literal.
// A property that is refused fails the test under its name but does not stop it, and the layer
// keeps its former value.
std::shared_ptr<style::CircleLayer> circleLayer(const PaintJSON& paint, const char* id = "circle") {
    auto layer = std::make_shared<style::CircleLayer>(id, "source");
    for (const auto& [name, value] : paint) {
        EXPECT_EQ(setJSON(*layer, name, value), std::nullopt) << name;
    }
    return layer;
}

// Builds a bucket with one point at (100, 100) whose property r is 7, for paints that read it with
// a get expression. The bucket is keyed by the id of the layer passed in, and a render layer with
// another id finds no binders in it.
LayerRenderData circleBucket(const style::CircleLayer& bucketLayer) {
    auto evaluated = std::const_pointer_cast<EvaluatedLayer>(
        test::evaluated<EvaluatedCircleLayer>(bucketLayer, tileID.overscaledZ));
    // Set before the bucket receives the properties, and to the same value whatever the paint.
    // When a test sees 0 passes, that comes from the render layer's own evaluation and not from
    // this copy.
    evaluated->renderPasses = 2;
    auto bucket = std::make_shared<CircleBucket>(CircleBucket::LayerMap{{bucketLayer.getID(), evaluated}},
                                                 MapMode::Continuous, tileID.overscaledZ);
    const auto feature = test::stubFeature(FeatureType::Point, {{{100, 100}}}, {{"r", 7.0}});
    bucket->addCircleFeature(feature, feature.geometries, 0, tileID.canonical, 0);
    return {bucket, evaluated};
}

class CircleLayerTest : public ::testing::Test {
protected:
    // The frame is a member with its own initializer, so it is complete by the time its registry
    // is used here.
    CircleLayerTest() { shaders = frame.registerGroup("CircleShader"); }

    // Replaces the layer and the bucket together, so that both are made from the same paint. The
    // tile list is set before the render data, which is attached by index into that list. The name
    // "circle" must equal the layer's id, or BucketRenderData answers with null and nothing is
    // drawn.
    void makeLayer(const PaintJSON& paint) {
        style = circleLayer(paint);
        layer = std::make_unique<RenderCircleLayer>(
            std::static_pointer_cast<const style::CircleLayerImpl>(style->baseImpl));
        source.setTiles({tileID});
        source.setRenderData(0, std::make_unique<test::BucketRenderData>("circle", circleBucket(*style)));
    }

    // Prepare has to come before update, since it is through prepare that the layer learns which
    // tiles the source has in this frame. A source changed after prepare would go unnoticed until
    // the next one.
    void runFrame() {
        EvaluationParameters evaluation(static_cast<float>(frame.state.getZoom()));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
        layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
        if (layer->getLayerGroup()) {
            layer->getLayerGroup()->runTweakers(*frame.parameters);
        }
    }

    TileLayerGroup& group() { return static_cast<TileLayerGroup&>(*layer->getLayerGroup()); }

    std::vector<const gfx::Drawable*> drawables() {
        std::vector<const gfx::Drawable*> result;
        group().visitTileDrawables([&](RenderPass, const OverscaledTileID&, const gfx::Drawable& drawable) {
            result.push_back(&drawable);
        });
        return result;
    }

    test::LayerTestFrame frame{3.5};
    std::shared_ptr<test::RecordingShaderGroup> shaders;
    test::FakeRenderSource source;
    std::shared_ptr<style::CircleLayer> style;
    std::unique_ptr<RenderCircleLayer> layer;
    UniqueChangeRequestVec changes;
};

} // namespace

TEST_F(CircleLayerTest, PassesFollowRadiusColourAndOpacity) {
    // Nothing is drawn only when fill and stroke are both ruled out: radius and stroke width both
    // 0, both colours transparent, or both opacities 0. Radius 0 alone is enough because the
    // stroke width is 0 by default, and a stroke width of 2 brings the layer back. A transparent
    // fill alone still leaves the pass on, as the stroke colour is not transparent.
    const struct {
        PaintJSON paint;
        std::uint8_t passes;
    } cases[] = {
        {{}, 2},
        {{{"circle-radius", "0"}}, 0},
        {{{"circle-radius", "0"}, {"circle-stroke-width", "2"}}, 2},
        {{{"circle-radius", "0"}, {"circle-stroke-width", "0"}}, 0},
        {{{"circle-color", R"json("rgba(0,0,0,0)")json"}}, 2},
        {{{"circle-color", R"json("rgba(0,0,0,0)")json"},
          {"circle-stroke-color", R"json("rgba(0,0,0,0)")json"}},
         0},
        {{{"circle-opacity", "0"}, {"circle-stroke-opacity", "0"}}, 0},
    };
    for (const auto& c : cases) {
        makeLayer(c.paint);
        runFrame();
        EXPECT_EQ(layer->getEvaluatedProperties()->renderPasses, c.passes) << c.paint.size();
        EXPECT_EQ(group().getDrawableCount(), c.passes ? 1u : 0u) << c.paint.size();
    }
}

TEST_F(CircleLayerTest, BlocksCarryTheEvaluatedValuesAndTheExtrusionScale) {
    makeLayer({{"circle-radius", R"(["get", "r"])"}, {"circle-color", R"("#ff0000")"}});
    runFrame();
    // A constant property is passed as a uniform and a data-driven one as a vertex attribute. The
    // constant colour is therefore among the uniform names and has no attribute at 1, while the
    // radius is absent from the names and has an attribute at 2.
    EXPECT_EQ(shaders->lastUniforms.names.count("color"), 1u);
    EXPECT_EQ(shaders->lastUniforms.names.count("radius"), 0u);
    const auto found = drawables();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0]->getVertexAttributes()->get(1));
    ASSERT_TRUE(found[0]->getVertexAttributes()->get(2));
    const auto props =
        test::blockOf<CircleEvaluatedPropsUBO>(test::slotBytes(group().getUniformBuffers(), 3));
    EXPECT_EQ(props.u_color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_EQ(props.u_radius, 5.0f) << "a data-driven radius leaves the default in the block";
    EXPECT_EQ(props.u_scale_with_map, 1u);
    EXPECT_EQ(props.u_pitch_with_map, 0u);
    const auto block = test::blockOf<CircleDrawableUBO>(test::slotBytes(found[0]->getUniformBuffers(), 1));
    // Without map alignment the circle is extruded in screen space, so the scale is the frame's
    // plain conversion from pixels and does not depend on the tile.
    EXPECT_EQ(block.u_extrude_scale, frame.parameters->pixelsToGLUnits);

    makeLayer({{"circle-pitch-alignment", R"("map")"}});
    runFrame();
    const auto aligned =
        test::blockOf<CircleDrawableUBO>(test::slotBytes(drawables()[0]->getUniformBuffers(), 1));
    // Tile units per screen pixel. A tile is 8192 units wide and is drawn at 512 × 2^(3.5 - 3),
    // about 724 pixels, which gives about 11.3 units per pixel in both directions.
    const float units = 8192.0f / (512.0f * std::exp2(0.5f));
    EXPECT_FLOAT_EQ(aligned.u_extrude_scale[0], units);
    EXPECT_FLOAT_EQ(aligned.u_extrude_scale[1], units);
}

TEST_F(CircleLayerTest, DrawablesAreKeptForTheirBucketAndRebuiltForANewOne) {
    makeLayer({});
    runFrame();
    const auto first = drawables();
    runFrame();
    // Compares addresses, so drawables that were rebuilt with equal contents would not pass.
    EXPECT_EQ(drawables(), first);
    // Kept drawables read the render tile of the frame they draw in.
    source.relist();
    runFrame();
    EXPECT_EQ(drawables(), first);
    for (const auto* drawable : first) {
        // The drawables outlive the tile list they were made with, so their tile pointer has to be
        // renewed in each frame, or it would still lead to the list that relist replaced.
        EXPECT_EQ(drawable->tileData().renderTile, &source.getRenderTiles()->front());
    }
    // The new bucket has the same contents as the old one but is another object, and that is
    // enough to replace the drawable.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("circle", circleBucket(*style)));
    runFrame();
    // These are totals since the layer was made: one drawable for the first bucket and one for the
    // second, with the first removed.
    EXPECT_EQ(layer->getStatistics().drawablesAdded, 2u);
    EXPECT_EQ(layer->getStatistics().drawablesRemoved, 1u);
    const auto foreign = circleLayer({}, "other");
    // The render data answers to "circle" but its bucket was built for "other". The layer thus
    // gets a bucket without its own entry, and has to drop the old drawable instead of keeping it
    // or throwing.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("circle", circleBucket(*foreign)));
    EXPECT_NO_THROW(runFrame()) << "a bucket without the layer's binders";
    EXPECT_EQ(group().getDrawableCount(), 0u);
}

TEST_F(CircleLayerTest, AKeptDrawablesBlockFollowsTheViewAndANewDrawableGetsItsOwn) {
    makeLayer({});
    runFrame();
    const gfx::Drawable* drawable = drawables()[0];
    const auto first = test::slotBytes(drawable->getUniformBuffers(), 1);
    ASSERT_FALSE(first.empty());
    // Uses the tweaker's own matrix helper with no translation, so the comparison shows whether
    // the block was written for the given view, not whether the matrix arithmetic is right.
    const auto expectedMatrix = [&](const PaintParameters& parameters) {
        return LayerTweaker::toFloats(LayerTweaker::getTileMatrix(tileID.toUnwrapped(), parameters, {0, 0},
                                                                  style::TranslateAnchorType::Map, false,
                                                                  false, *drawable));
    };

    // The tweaker alone, as on a frame whose properties stay: the same view, then moved ones.
    layer->getLayerGroup()->runTweakers(*frame.parameters);
    EXPECT_EQ(test::slotBytes(drawable->getUniformBuffers(), 1), first);
    // Each view differs from the one before in one respect: first the centre, then the zoom, then
    // the bearing, which is in radians. A tweaker that overlooked one of them would leave the
    // former matrix in place.
    for (const auto& [center, zoom, bearing] :
         {std::tuple{LatLng(10, 20), 3.5, 0.0}, std::tuple{LatLng(10, 20), 4.0, 0.0},
          std::tuple{LatLng(10, 20), 4.0, 0.5}}) {
        // Works on a copy, so that the frame keeps its first view and can return to it after the
        // loop.
        TransformState moved = frame.state;
        moved.setLatLngZoom(center, zoom);
        moved.setBearing(bearing);
        const TransformParameters transform(moved);
        const PaintParameters parameters(frame.context(), 1.0f, frame.backend, MapMode::Continuous, 0,
                                         TimePoint(), transform, frame.staticData, 0);
        layer->getLayerGroup()->runTweakers(parameters);
        const auto block =
            test::blockOf<CircleDrawableUBO>(test::slotBytes(drawable->getUniformBuffers(), 1));
        EXPECT_EQ(block.u_matrix, expectedMatrix(parameters)) << zoom << " " << bearing;
    }
    layer->getLayerGroup()->runTweakers(*frame.parameters);
    EXPECT_EQ(test::slotBytes(drawable->getUniformBuffers(), 1), first) << "back at the first view";

    // A drawable built for a new bucket under an unchanged view is written all the same.
    source.setRenderData(0, std::make_unique<test::BucketRenderData>("circle", circleBucket(*style)));
    // Evaluation is left out, so neither the paint nor the view changes. If the tweaker skipped
    // its work whenever the view is the same, the new drawable would be left without a block.
    layer->prepare({&source, nullptr, nullptr, nullptr, frame.state});
    layer->update(frame.shaders(), frame.context(), frame.state, nullptr, frame.tree, changes);
    layer->getLayerGroup()->runTweakers(*frame.parameters);
    ASSERT_EQ(drawables().size(), 1u);
    ASSERT_EQ(layer->getStatistics().drawablesAdded, 2u);
    // The tile, paint and view are those of the first drawable, so the bytes must be equal
    // although the drawable is new.
    EXPECT_EQ(test::slotBytes(drawables()[0]->getUniformBuffers(), 1), first);
}

TEST_F(CircleLayerTest, HitTestReachesRadiusPlusStrokeInTileUnitsWhenAlignedWithTheMap) {
    makeLayer({{"circle-radius", "10"},
               {"circle-stroke-width", "5"},
               {"circle-pitch-alignment", R"("map")"},
               {"circle-translate", "[100, 0]"}});
    // The hit test is given no paint values and takes them from the layer's evaluated properties,
    // so a frame has to run first.
    runFrame();
    const auto feature = test::stubFeature(FeatureType::Point, {{{1000, 1000}}});
    // A closed square of 2 units with its top left corner at (x, y). The casts are needed because
    // adding to an int16 yields an int, which braces refuse to narrow.
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 2), y},
                                   {std::int16_t(x + 2), std::int16_t(y + 2)},
                                   {x, std::int16_t(y + 2)},
                                   {x, y}};
    };
    const mat4 tileMatrix = [] {
        mat4 m;
        matrix::identity(m);
        return m;
    }();
    const auto hits = [&](std::int16_t x) {
        // The last argument is the number of tile units per pixel, a round 2 chosen here and not
        // derived from the zoom. The box spans 999 to 1001 vertically, around the point's 1000, so
        // only the horizontal distance counts.
        return layer->hitTestFeature(box(x, 999), feature, frame.state, tileMatrix, {}, 3.5f, 2.0f);
    };
    // Translated by 100 pixels, 200 tile units, it is drawn at 1200; radius and stroke reach (10 + 5) × 2 =
    // 30 tile units.
    EXPECT_TRUE(hits(1200));
    // The near edge is 27 units from the drawn centre at 1200, inside the reach of 30. The box at
    // 1235 starts 35 units away and misses.
    EXPECT_TRUE(hits(1227));
    EXPECT_FALSE(hits(1235));
    EXPECT_FALSE(hits(1000)) << "where the point lies, but not where it is drawn";
}

TEST_F(CircleLayerTest, HitTestTurnsAViewportTranslationWithTheMap) {
    makeLayer({{"circle-radius", "10"},
               {"circle-pitch-alignment", R"("map")"},
               {"circle-translate", "[100, 0]"},
               {"circle-translate-anchor", R"("viewport")"}});
    runFrame();
    const auto feature = test::stubFeature(FeatureType::Point, {{{1000, 1000}}});
    const auto box = [](std::int16_t x, std::int16_t y) {
        return GeometryCoordinates{{x, y},
                                   {std::int16_t(x + 2), y},
                                   {std::int16_t(x + 2), std::int16_t(y + 2)},
                                   {x, std::int16_t(y + 2)},
                                   {x, y}};
    };
    mat4 tileMatrix;
    matrix::identity(tileMatrix);
    // At bearing 90 the right of the screen is the south of the map: drawn 200 tile units below.
    frame.state.setBearing(std::numbers::pi / 2);
    const auto hits = [&](std::int16_t x, std::int16_t y) {
        return layer->hitTestFeature(box(x, y), feature, frame.state, tileMatrix, {}, 3.5f, 2.0f);
    };
    // The translation of (100, 0) pixels turns into (0, 100), which is 200 tile units down, so the
    // box surrounds the drawn centre at (1000, 1200). The two misses are where the circle would be
    // if it were turned the wrong way, at (1000, 800), or not turned at all, at (1200, 1000). Both
    // are far beyond the reach of 10 × 2 = 20 units.
    EXPECT_TRUE(hits(999, 1199));
    EXPECT_FALSE(hits(999, 799));
    EXPECT_FALSE(hits(1199, 999));
}

TEST(CircleLayerFactory, MakesACircleRenderLayer) {
    style::CircleLayer layer("circle", "source");
    // Only the impl is passed on, so its type alone has to lead the manager to the circle class.
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    EXPECT_NE(dynamic_cast<RenderCircleLayer*>(render.get()), nullptr);
}
