/*
 * These tests run a location indicator layer through evaluation and preparation without drawing,
 * then read back the geometry, textures and query features it computed. A test builds the layer
 * from JSON properties, runs a frame and compares the renderer's results with values worked out by
 * hand. Later frames reuse the same layer, so a test can tell what was kept from what was rebuilt.
 * The camera and the image manager are shared by the style side and the render side of each test,
 * and changing either takes effect at the next frame. The conversion from degrees to metres and
 * the layer registry are tested without the fixture.
 */
#include "style/model/layers/layer_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/layers/render_location_indicator_layer.hpp>
#include <vlr/sprite/image_manager.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::setJSON;

namespace {

using PaintJSON = std::map<std::string, std::string>;

// Fills every byte with 255, which is opaque white. The ratio divides the size on screen: 32
// pixels at ratio 2 are drawn 16 wide.
std::shared_ptr<const style::Image::Impl> solidImage(const std::string& id, std::uint32_t side,
                                                     float ratio = 1) {
    PremultipliedImage image({side, side});
    std::fill(image.data.get(), image.data.get() + image.bytes(), 255);
    return std::make_shared<const style::Image::Impl>(id, std::move(image), ratio);
}

class LocationIndicatorLayerTest : public ::testing::Test {
protected:
    // At zoom 3 the world is 512 * 2^3 = 4096 pixels wide, the number the expected positions rest
    // on. Both images come out 16 pixels wide on screen, "dot" at ratio 1 and "arrow" at ratio 2,
    // so a renderer that ignored the ratio would be noticed.
    LocationIndicatorLayerTest() {
        state.setSize({512, 512});
        state.setLatLngZoom({0, 0}, 3);
        images.addImage(solidImage("dot", 16));
        images.addImage(solidImage("arrow", 32, 2));
    }

    // The properties are set before the render layer is made, so its first frame already sees them
    // all. The map hands them over in order of name, not in the order a test lists them.
    void makeLayer(const PaintJSON& properties) {
        style = std::make_unique<style::LocationIndicatorLayer>("me");
        for (const auto& [name, value] : properties) {
            EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        }
        layer = std::make_unique<RenderLocationIndicatorLayer>(
            std::static_pointer_cast<const style::LocationIndicatorLayerImpl>(style->baseImpl));
    }

    // Changes one property on the living layer. The render layer is kept and given the style's
    // current impl, so its build counters and textures carry on; makeLayer would start them
    // afresh. The change shows only after the next runFrame.
    void set(const std::string& name, const std::string& value) {
        EXPECT_EQ(setJSON(*style, name, value), std::nullopt) << name;
        layer->baseImpl = style->baseImpl;
        layer->transition(TransitionParameters{});
    }

    // Evaluation comes first because preparation works with the evaluated properties. The layer is
    // reported as changed in every frame, even when nothing was set, so a rebuild that is skipped
    // is skipped by the renderer's own comparison. The layer has no source, hence the null first
    // parameter.
    void runFrame() {
        EvaluationParameters evaluation(static_cast<float>(state.getZoom()));
        evaluation.layerChanged = true;
        layer->evaluate(evaluation);
        layer->prepare({nullptr, &images, nullptr, nullptr, state});
    }

    const LocationIndicatorRenderer& indicator() const { return layer->indicator(); }

    TransformState state;
    ImageManager images;
    std::unique_ptr<style::LocationIndicatorLayer> style;
    std::unique_ptr<RenderLocationIndicatorLayer> layer;
};

} // namespace

TEST(LocationIndicatorRenderer, MetresPerDegreeFollowTheEllipsoid) {
    struct Case {
        double latitude;
        double latitudeMetres;
        double longitudeMetres;
    };
    // The meridian's radius of curvature a(1 - e²) / (1 - e² sin²φ)^(3/2) and the parallel's
    // a cos φ / (1 - e² sin²φ)^(1/2), per degree, with a = 6378137 and e² = 0.00669438.
    const double a = 6378137.0 * std::numbers::pi / 180.0;
    // Here a is already metres per degree at the equator, about 111319.49, so the lambdas need no
    // further conversion from radians.
    const double e2 = 0.00669437999014;
    const auto meridian = [&](double phi) {
        const double s = std::sin(phi * std::numbers::pi / 180);
        return a * (1 - e2) / std::pow(1 - e2 * s * s, 1.5);
    };
    const auto parallel = [&](double phi) {
        const double s = std::sin(phi * std::numbers::pi / 180);
        return a * std::cos(phi * std::numbers::pi / 180) / std::sqrt(1 - e2 * s * s);
    };
    // At the equator the sine is 0 and the meridian's formula shrinks to a(1 - e²), about 110574
    // metres; that row is written as literals and so does not lean on the lambdas. The southern
    // row shows that the sign of the latitude makes no difference.
    const Case cases[] = {
        {0, 111319.49079327357 * 0.9933056200098587, 111319.49079327357},
        {60, meridian(60), parallel(60)},
        {-45, meridian(-45), parallel(-45)},
    };
    for (const auto& c : cases) {
        const auto metres = LocationIndicatorRenderer::metresPerDegree(c.latitude);
        // The tolerance is relative: about 0.1 metres on a degree of 111 km.
        EXPECT_NEAR(metres[0], c.latitudeMetres, 1e-6 * c.latitudeMetres) << c.latitude;
        EXPECT_NEAR(metres[1], c.longitudeMetres, 1e-6 * c.longitudeMetres) << c.latitude;
    }
    // The sphere would give exactly half, 55659.7 metres. The ellipsoid gives about 55800, some
    // 140 more, which the tolerance of 200 lets through.
    EXPECT_NEAR(LocationIndicatorRenderer::metresPerDegree(60)[1], 111319.49079327357 / 2, 200.0)
        << "about half the equator's at 60°";
}

// The centre is at -179° and the indicator at 179°. The short way is 2° to the west, so the
// indicator must be placed at -181°, not 358° away to the east.
TEST_F(LocationIndicatorLayerTest, AnIndicatorAcrossTheAntimeridianIsDrawnNextToTheCentre) {
    state.setLatLngZoom({0, -179}, 3);
    makeLayer({{"location", "[0, 179, 0]"}});
    runFrame();
    const double world = 512.0 * 8;
    const auto position = indicator().worldPosition(0, 179);
    // That is -4096 / 360, about -11.4 pixels: left of the world's own range, in the neighbouring
    // copy.
    EXPECT_NEAR(position[0], (-181.0 + 180.0) * world / 360.0, 1e-9);
    EXPECT_NEAR(position[1], world / 2, 1e-9);
    // Element 12 is the x of the matrix's translation column, where a position in the wrong copy
    // of the world would show. The expected value is the projection times a translation to the
    // world position, in that order.
    EXPECT_NEAR(
        indicator().positionMatrix()[12],
        [&] {
            mat4 projection;
            state.getProjMatrix(projection, 1, false);
            mat4 translation;
            matrix::identity(translation);
            matrix::translate(translation, translation, position[0], position[1], 0);
            mat4 expected;
            matrix::multiply(expected, projection, translation);
            return expected[12];
        }(),
        1e-9);
}

TEST_F(LocationIndicatorLayerTest, OnlyWhatChangedIsRebuilt) {
    makeLayer({{"location", "[10, 20, 0]"}, {"accuracy-radius", "1000"}, {"bearing-image", R"("arrow")"}});
    runFrame();
    // The first frame builds both. From here on the counters only grow, so each later expectation
    // is the total so far.
    EXPECT_EQ(indicator().circleBuilds(), 1u);
    EXPECT_EQ(indicator().quadBuilds(), 1u);
    runFrame();
    EXPECT_EQ(indicator().circleBuilds(), 1u) << "nothing changed";
    EXPECT_EQ(indicator().quadBuilds(), 1u);

    // This is a copy of the quad, not a reference, so it still holds the old corners after the
    // rebuild.
    const auto before = indicator().quad(LocationIndicatorRenderer::Bearing);
    set("bearing", "90");
    runFrame();
    EXPECT_EQ(indicator().circleBuilds(), 1u);
    EXPECT_EQ(indicator().quadBuilds(), 2u);
    EXPECT_NE(indicator().quad(LocationIndicatorRenderer::Bearing), before);

    set("accuracy-radius", "2000");
    runFrame();
    EXPECT_EQ(indicator().circleBuilds(), 2u);
    EXPECT_EQ(indicator().quadBuilds(), 2u);

    // Going from zoom 3 to 4 doubles the world from 4096 to 8192 pixels. Both geometries are
    // measured in world pixels, so neither can be kept.
    state.setLatLngZoom({5, 5}, 4);
    runFrame();
    EXPECT_EQ(indicator().circleBuilds(), 3u) << "the view moved";
    EXPECT_EQ(indicator().quadBuilds(), 3u);
}

TEST_F(LocationIndicatorLayerTest, TheCircleSpansTheRadiusAndTheImagesTheirSizeAndBearing) {
    makeLayer({{"location", "[0, 0, 0]"},
               {"accuracy-radius", "100000"},
               {"bearing-image", R"("arrow")"},
               {"shadow-image", R"("dot")"},
               {"top-image", R"("dot")"},
               {"top-image-size", "2"},
               {"bearing", "45"}});
    runFrame();
    // Zoom 3: 4096 world pixels round the equator.
    const double pixelsPerDegree = 4096.0 / 360.0;
    // The array holds x, y pairs relative to the indicator: the centre first, then the ring from
    // index 2.
    const auto& circle = indicator().circle();
    EXPECT_EQ(circle[0], 0.0f);
    EXPECT_EQ(circle[1], 0.0f);
    // The first ring point lies north of the centre (y up the screen is negative).
    EXPECT_NEAR(circle[2], 0.0, 1e-3);
    // 100000 / 110574.3 * 11.378 is about 10.29 pixels.
    EXPECT_NEAR(-circle[3], 100000 / (111319.49079327357 * 0.9933056200098587) * pixelsPerDegree, 0.01);
    // A quarter of the way round, it lies east.
    EXPECT_NEAR(circle[2 + 2 * 18], 100000 / 111319.49079327357 * pixelsPerDegree, 0.05);

    // Both "dot" slots share one texture: the empty name's is the bearing image's never.
    EXPECT_EQ(indicator().texture(LocationIndicatorRenderer::Shadow),
              indicator().texture(LocationIndicatorRenderer::Top));
    // Three slots are filled from two names, so there are two textures.
    EXPECT_EQ(indicator().textureCount(), 2u);

    // At pitch 0 a pixel is a world pixel: half-diagonals are half the image's size times √2.
    const auto corner = [&](LocationIndicatorRenderer::Slot slot, std::size_t k) {
        const auto& quad = indicator().quad(slot);
        // The distance from the indicator to a corner does not depend on the bearing, so the same
        // helper serves turned and unturned images.
        return std::hypot(quad[2 * k], quad[2 * k + 1]);
    };
    EXPECT_NEAR(corner(LocationIndicatorRenderer::Shadow, 0), 8 * std::numbers::sqrt2, 1e-3);
    // The size factor 2 makes the 16 pixel image 32 wide, so its half is 16.
    EXPECT_NEAR(corner(LocationIndicatorRenderer::Top, 0), 16 * std::numbers::sqrt2, 1e-3);
    // 32 pixels at pixel ratio 2.
    EXPECT_NEAR(corner(LocationIndicatorRenderer::Bearing, 0), 8 * std::numbers::sqrt2, 1e-3);
    // Turned by 45°, the bearing image's first corner (225° + 45°) points west.
    const auto& bearing = indicator().quad(LocationIndicatorRenderer::Bearing);
    EXPECT_NEAR(bearing[0], -8 * std::numbers::sqrt2, 1e-3);
    EXPECT_NEAR(bearing[1], 0, 1e-3);
    // Without pitch the images share their centre.
    for (const auto slot : {LocationIndicatorRenderer::Shadow, LocationIndicatorRenderer::Top}) {
        const auto& quad = indicator().quad(slot);
        // Corners 0 and 2 lie opposite each other, so their sum is twice the quad's centre.
        EXPECT_NEAR(quad[0] + quad[4], 0, 1e-3);
        EXPECT_NEAR(quad[1] + quad[5], 0, 1e-3);
    }
}

TEST_F(LocationIndicatorLayerTest, WithPitchTheShadowAndTheTopMoveApartUpTheScreen) {
    // The pitch is set in radians.
    state.setPitch(45 * std::numbers::pi / 180);
    makeLayer({{"location", "[0, 0, 0]"},
               {"shadow-image", R"("dot")"},
               {"top-image", R"("dot")"},
               {"image-tilt-displacement", "10"}});
    runFrame();
    const auto& shadow = indicator().quad(LocationIndicatorRenderer::Shadow);
    const auto& top = indicator().quad(LocationIndicatorRenderer::Top);
    // The mean of two opposite corners is the centre, whatever the quad's size.
    const float shadowCentre = (shadow[1] + shadow[5]) / 2;
    const float topCentre = (top[1] + top[5]) / 2;
    // Looking north, up the screen is north: the top image moves north (-y), the shadow south.
    EXPECT_LT(topCentre, -1.0f);
    // Only the direction and a shift of more than one pixel are asked for, not the exact
    // displacement.
    EXPECT_GT(shadowCentre, 1.0f);
    EXPECT_NEAR((shadow[0] + shadow[4]) / 2, 0, 1e-3);
}

// The indicator is 0.0005° from the pole, about 56 metres, so a circle of 100 metres reaches
// across it. The Mercator projection has no finite y at the pole itself, so the ring would hold
// infinite or NaN values unless latitudes are limited.
TEST_F(LocationIndicatorLayerTest, AnIndicatorAtThePoleStaysOnTheGlobe) {
    makeLayer({{"location", "[89.9995, 0, 0]"}, {"accuracy-radius", "100"}});
    EXPECT_NO_THROW(runFrame());
    EXPECT_TRUE(layer->drawsThisFrame());
    for (const float value : indicator().circle()) {
        EXPECT_TRUE(std::isfinite(value));
    }
}

TEST_F(LocationIndicatorLayerTest, AnInvalidLocationDrawsNothingWithOneLogLine) {
    makeLayer({{"accuracy-radius", "100"}});
    // The style's conversion refuses it; the layer's own setter does not.
    style->setLocation(style::PropertyValue<style::DoubleTriple>(style::DoubleTriple{100, 0, 0}));
    // The two steps of set() are done by hand, because set() goes through the JSON conversion that
    // would refuse this value.
    layer->baseImpl = style->baseImpl;
    layer->transition(TransitionParameters{});
    test::LogLines log;
    // Two failing frames in a row, which together may log only one line.
    EXPECT_NO_THROW(runFrame());
    EXPECT_NO_THROW(runFrame());
    EXPECT_FALSE(layer->drawsThisFrame());
    EXPECT_TRUE(log.waitFor("latitude must be between -90 and 90"));
    // Counted after waiting for the line, so that it has had time to arrive.
    EXPECT_EQ(log.with("is not drawn").size(), 1u);

    set("location", "[10, 0, 0]");
    // A good frame ends the run of failures. Without it the next failure would belong to the same
    // run and add no line.
    runFrame();
    EXPECT_TRUE(layer->drawsThisFrame());
    style->setLocation(style::PropertyValue<style::DoubleTriple>(style::DoubleTriple{0, NAN, 0}));
    layer->baseImpl = style->baseImpl;
    layer->transition(TransitionParameters{});
    EXPECT_NO_THROW(runFrame());
    EXPECT_FALSE(layer->drawsThisFrame());
    EXPECT_TRUE(log.waitFor("longitude must not be NaN"));
    EXPECT_EQ(log.with("is not drawn").size(), 2u) << "one line for each run of failing frames";
}

TEST_F(LocationIndicatorLayerTest, ANewImageUnderTheSameNameIsTakenUp) {
    makeLayer({{"location", "[0, 0, 0]"}, {"top-image", R"("dot")"}});
    runFrame();
    const auto& texture = indicator().texture(LocationIndicatorRenderer::Top);
    ASSERT_TRUE(texture);
    // Kept from before the update, to be compared with the image the slot holds afterwards.
    const auto first = texture->image;
    EXPECT_EQ(texture->width, 16);
    // No property changes here: the name stays "dot", so the layer has to notice the new image
    // behind it.
    images.updateImage(solidImage("dot", 24));
    runFrame();
    EXPECT_NE(texture->image, first);
    EXPECT_EQ(texture->width, 24);
    EXPECT_TRUE(texture->dirty);
    // The quad follows too: half of 24 is 12, where the first image had 8.
    EXPECT_NEAR(std::hypot(indicator().quad(LocationIndicatorRenderer::Top)[0],
                           indicator().quad(LocationIndicatorRenderer::Top)[1]),
                12 * std::numbers::sqrt2, 1e-3);
}

TEST_F(LocationIndicatorLayerTest, QueriesSeeTheIndicatorAsTheBearingImagesOutline) {
    makeLayer({{"location", "[10, 20, 0]"}, {"bearing-image", R"("arrow")"}});
    runFrame();
    std::vector<DynamicFeature> features;
    layer->collectDynamicFeatures(features);
    ASSERT_EQ(features.size(), 1u);
    // The pair is copied out of the vector, so both stay usable when a later call makes the vector
    // grow.
    const auto [feature, rings] = features[0];
    EXPECT_EQ(feature->sourceLayer, "me");
    ASSERT_TRUE(feature->geometry.is<Point<double>>());
    // The location property gives the latitude first, the point its x, the longitude, first: [10,
    // 20] becomes (20, 10).
    EXPECT_EQ(feature->geometry.get<Point<double>>(), (Point<double>{20, 10}));
    EXPECT_TRUE(feature->properties.empty());

    // 32 pixels at pixel ratio 2 centred on the indicator's world position: a closed square of
    // side 16, corners from 225° round.
    const auto centre = indicator().worldPosition(10, 20);
    // With y growing downwards, (-8, 8) is the south-west corner, at 225°. The fifth point repeats
    // the first to close the ring.
    const double corners[][2] = {{-8, 8}, {-8, -8}, {8, -8}, {8, 8}, {-8, 8}};
    ASSERT_EQ(rings->size(), 1u);
    ASSERT_EQ(rings->front().size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(rings->front()[k].x, centre[0] + corners[k][0], 1.0) << k;
        EXPECT_NEAR(rings->front()[k].y, centre[1] + corners[k][1], 1.0) << k;
    }

    // Every frame appends it again; a move shows after the next preparation.
    layer->collectDynamicFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    // Without a new preparation the second entry refers to the same rings as the first.
    EXPECT_EQ(features[1].second, rings);
    set("location", "[0, 0, 0]");
    runFrame();
    // Collecting appends, so the old entries have to be cleared for the count to mean anything.
    features.clear();
    layer->collectDynamicFeatures(features);
    ASSERT_EQ(features.size(), 1u);
    // The first corner lies 8 pixels west of the new centre: 2048 - 8 = 2040.
    EXPECT_NEAR(features[0].second->front()[0].x, indicator().worldPosition(0, 0)[0] - 8, 1.0);

    // An indicator that is no coordinate this frame is not there to be found.
    style->setLocation(style::PropertyValue<style::DoubleTriple>(style::DoubleTriple{100, 0, 0}));
    layer->baseImpl = style->baseImpl;
    layer->transition(TransitionParameters{});
    test::LogLines log;
    runFrame();
    features.clear();
    layer->collectDynamicFeatures(features);
    EXPECT_TRUE(features.empty());
}

// The registry gets only the impl, so the type of the render layer has to follow from that alone.
TEST(LocationIndicatorLayerFactory, MakesALocationIndicatorRenderLayer) {
    style::LocationIndicatorLayer layer("me");
    const auto render = LayerManager::get().createRenderLayer(layer.baseImpl);
    EXPECT_NE(dynamic_cast<RenderLocationIndicatorLayer*>(render.get()), nullptr);
}
