/*
 * Checks two parts of RenderTile. The first computes how a pixel translation shifts a tile's
 * matrix when it is anchored to the map or to the viewport at several bearings. The second
 * prepares one tile repeatedly and compares debug bucket pointers, since the bucket is to be
 * reused until the tile's state or the debug options change.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/buckets/debug_bucket.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/renderer/sources/render_source.hpp>
#include <vlr/renderer/transform_parameters.hpp>
#include <vlr/util/mat4.hpp>

#include "renderer/stub_tile.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

using namespace vlr;

TEST(RenderTile, TranslationTurnsWithTheMapOrStaysOnTheViewport) {
    constexpr double pi = std::numbers::pi;
    // One bearing and anchor with the shift expected in tile units, where x grows to the east and
    // y to the south.
    struct Case {
        // Degrees, clockwise: at 90 east is up and a step right on screen goes south.
        double bearing;
        style::TranslateAnchorType anchor;
        double x;
        double y;
    };
    // (4, 0) pixels at zoom 14 on a zoom-14 tile: 64 tile units.
    const Case cases[] = {
        {0, style::TranslateAnchorType::Map, 64, 0},
        {0, style::TranslateAnchorType::Viewport, 64, 0},
        {90, style::TranslateAnchorType::Map, 64, 0},
        {90, style::TranslateAnchorType::Viewport, 0, 64},
        // The state's rotation angle π/2.
        {-90, style::TranslateAnchorType::Viewport, 0, -64},
        {180, style::TranslateAnchorType::Viewport, -64, 0},
    };
    const UnwrappedTileID id(14, 8000, 5000);
    mat4 identity;
    matrix::identity(identity);
    for (const Case& c : cases) {
        TransformState state;
        state.setSize({512, 512});
        state.setLatLngZoom(LatLng(40, 20), 14);
        // The table is in degrees, while the state takes radians.
        state.setBearing(c.bearing * pi / 180);
        // Starting from the identity matrix leaves nothing but the translation in elements 12 and
        // 13. A map anchor gives (64, 0) at any bearing; with a viewport anchor at 90 degrees the
        // same step to the right becomes (0, 64).
        const mat4 moved = RenderTile::translatedMatrix(id, identity, {4, 0}, c.anchor, state, false);
        EXPECT_NEAR(moved[12], c.x, 1e-9) << c.bearing << " " << int(c.anchor);
        EXPECT_NEAR(moved[13], c.y, 1e-9) << c.bearing << " " << int(c.anchor);
    }
}

TEST(RenderTile, KeepsItsDebugBucketWhileItMatchesTheTileAndTheOptions) {
    TransformState state;
    state.setSize({512, 512});
    state.setLatLngZoom(LatLng(0, 0), 1);
    const TransformParameters transform(state);
    test::StubTile tile(OverscaledTileID(1, 0, 0), nullptr, "streets");
    tile.setRenderable(true);
    RenderTile renderTile(UnwrappedTileID(1, 0, 0), tile);
    // Returns the bucket as a bare pointer, used to tell whether prepare kept the old one. The
    // render tile owns it and may replace it on the next call.
    const auto prepare = [&](MapDebugOptions options) {
        renderTile.prepare(SourcePrepareParameters{transform, options, nullptr, "streets"});
        return renderTile.debugBucket.get();
    };
    const DebugBucket* first = prepare(0x4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "streets");
    EXPECT_TRUE(first->renderable);
    // The tile is renderable but not loaded yet. Both flags are copied into the bucket, so a
    // bucket made now is out of date once setLoaded has run.
    EXPECT_FALSE(first->complete);
    EXPECT_EQ(prepare(0x4), first) << "nothing changed";
    tile.setLoaded();
    const DebugBucket* loaded = prepare(0x4);
    EXPECT_NE(loaded, first) << "the tile completed";
    EXPECT_TRUE(loaded->complete);
    EXPECT_NE(prepare(0x4 | 0x2), loaded) << "other options";
    const DebugBucket* options = renderTile.debugBucket.get();
    tile.modified = Timestamp(std::chrono::seconds(10));
    // 0x6 equals the 0x4 | 0x2 of the previous call, so the options are unchanged and the
    // modification time alone forces a new bucket.
    EXPECT_NE(prepare(0x6), options) << "a modification time";
    EXPECT_EQ(prepare(0), nullptr) << "debugging off";
}
