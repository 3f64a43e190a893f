/*
 * Checks the base layer tweaker and the crossfade calculation by comparing them with values worked
 * out in the tests. The tweaker tests use a small real drawable, whose origin, tile id and owner
 * they change step by step, so the order of the statements matters. The crossfade test needs no
 * frame, just a zoom history and a time.
 */
#include "renderer/layers/layer_test_frame.hpp"

#include <vlr/gfx/drawable.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/renderer/crossfade.hpp>
#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/style/evaluation_parameters.hpp>

#include <gtest/gtest.h>

#include <chrono>

using namespace vlr;
using namespace std::chrono_literals;

namespace {

// A concrete tweaker whose apply does nothing, so the ownership and update flag seen in the tests
// come from the base class alone.
class NoTweaker final : public LayerTweaker {
public:
    using LayerTweaker::LayerTweaker;
    void apply(LayerGroupBase&, const PaintParameters&) override {}
};

// One triangle from three vertices. The builder must be flushed before its drawables are taken, or
// the list would have no front.
gfx::UniqueDrawable drawableOf(gfx::Context& context) {
    auto builder = context.createDrawableBuilder("test");
    builder->addVertices({{0, 0}, {1, 0}, {0, 1}}, 0, 3);
    builder->flush(context);
    return std::move(builder->takeDrawables().front());
}

// Gives a * b, so b acts on a point first and a second.
mat4 product(const mat4& a, const mat4& b) {
    mat4 result;
    matrix::multiply(result, a, b);
    return result;
}

} // namespace

TEST(LayerTweaker, TileMatrixTakesTheProjectionTheFlagsChooseAndTheOrigin) {
    test::LayerTestFrame frame(3.5, {10, 20});
    frame.state.setPitch(0.5);
    // Built after the pitch is set, so the expected matrices come from the pitched view.
    const TransformParameters pitched(frame.state);
    PaintParameters parameters(frame.backend.getContext(), 1.0f, frame.backend, MapMode::Continuous, 0,
                               TimePoint(), pitched, frame.staticData, 0);
    auto drawable = drawableOf(frame.context());
    const UnwrappedTileID id(3, 4, 3);
    const mat4 tile = frame.state.matrixFor(id);

    struct Case {
        bool nearClipped;
        bool aligned;
        const mat4& projection;
    };
    // The aligned projection wins over the near clipped one: with both flags set the aligned
    // matrix is expected.
    const Case cases[] = {{false, false, pitched.projMatrix},
                          {true, false, pitched.nearClippedProjMatrix},
                          {false, true, pitched.alignedProjMatrix},
                          {true, true, pitched.alignedProjMatrix}};
    for (const Case& c : cases) {
        EXPECT_EQ(LayerTweaker::getTileMatrix(id, parameters, {0, 0}, style::TranslateAnchorType::Map,
                                              c.nearClipped, false, *drawable, c.aligned),
                  product(c.projection, tile))
            << c.nearClipped << c.aligned;
    }

    // The origin is applied inside the tile's own space, before the tile matrix and the
    // projection. Swapping the factors would move the drawable by a different amount.
    drawable->setOrigin(std::make_pair(100.0, -50.0));
    mat4 moved;
    matrix::translate(moved, tile, 100.0, -50.0, 0);
    EXPECT_EQ(LayerTweaker::getTileMatrix(id, parameters, {0, 0}, style::TranslateAnchorType::Map, false,
                                          false, *drawable),
              product(pitched.projMatrix, moved));

    const mat4 translated = LayerTweaker::getTileMatrix(
        id, parameters, {5, 0}, style::TranslateAnchorType::Map, false, false, *drawable);
    // Checks merely that a translation of 5 changes the matrix, not by how much.
    EXPECT_NE(translated, product(pitched.projMatrix, moved));
}

TEST(LayerTweaker, OwnsDrawablesWithATileAndNoOtherOwner) {
    test::LayerTestFrame frame(1);
    const auto tweaker = std::make_shared<NoTweaker>("layer");
    // Same layer id as the first tweaker: ownership has to follow the object, not the name.
    const auto other = std::make_shared<NoTweaker>("layer");
    auto drawable = drawableOf(frame.context());
    EXPECT_FALSE(tweaker->ownsTileDrawable(*drawable)) << "no tile";
    drawable->setTileID(OverscaledTileID(1, 0, 0));
    EXPECT_TRUE(tweaker->ownsTileDrawable(*drawable));
    drawable->setLayerTweaker(other);
    EXPECT_FALSE(tweaker->ownsTileDrawable(*drawable));
    drawable->setLayerTweaker(tweaker);
    EXPECT_TRUE(tweaker->ownsTileDrawable(*drawable));

    // The flag starts out set, and updateProperties sets it again even when given null.
    EXPECT_TRUE(tweaker->propertiesUpdated());
    tweaker->setPropertiesUpdated(false);
    tweaker->updateProperties(nullptr);
    EXPECT_TRUE(tweaker->propertiesUpdated());
}

TEST(Crossfade, FadesTowardTheImageOfTheZoomBeingApproached) {
    struct Case {
        float zoom;
        float lastIntegerZoom;
        Duration sinceInteger;
        Duration fade;
        CrossfadeParameters expected;
    };
    const Case cases[] = {
        // Settled on the integer zoom last reached.
        {3.0f, 3.0f, 0ms, 0ms, {0.5f, 1.0f, 1.0f}},
        // Zooming in, no fade duration: at once the nearer image.
        {3.25f, 3.0f, 0ms, 0ms, {2.0f, 1.0f, 1.0f}},
        // Zooming in, a quarter of the way through a 300 ms fade.
        {3.5f, 3.0f, 75ms, 300ms, {2.0f, 1.0f, 0.5f + 0.5f * 0.25f}},
        // Zooming out past the integer zoom, half way.
        {2.5f, 3.0f, 150ms, 300ms, {0.5f, 1.0f, 1.0f - 0.5f * 0.5f}},
        // Long after the fade.
        {2.5f, 3.0f, 2s, 300ms, {0.5f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        ZoomHistory history;
        // The last integer zoom decides the direction: a zoom above it expects a fromScale of 2,
        // one at or below it 0.5.
        history.lastIntegerZoom = c.lastIntegerZoom;
        history.lastIntegerZoomTime = TimePoint(10s);
        // For 75 ms of a 300 ms fade the progress is 0.25, and at zoom 3.5 t runs from 0.5 to 1,
        // giving 0.625. Zooming out to 2.5 at half way gives 1 - 0.5 * 0.5 = 0.75. Progress stops
        // at 1, so 2 s yields t = 1.
        const EvaluationParameters parameters(c.zoom, TimePoint(10s) + c.sinceInteger, history, c.fade);
        const CrossfadeParameters result = crossfadeParameters(parameters);
        EXPECT_FLOAT_EQ(result.fromScale, c.expected.fromScale) << c.zoom;
        EXPECT_FLOAT_EQ(result.toScale, c.expected.toScale) << c.zoom;
        EXPECT_FLOAT_EQ(result.t, c.expected.t) << c.zoom;
    }
}
