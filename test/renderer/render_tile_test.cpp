#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/render_tile.hpp>
#include <vlr/util/mat4.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vlr;

TEST(RenderTile, TranslationTurnsWithTheMapOrStaysOnTheViewport) {
    constexpr double pi = std::numbers::pi;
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
        state.setBearing(c.bearing * pi / 180);
        const mat4 moved = RenderTile::translatedMatrix(id, identity, {4, 0}, c.anchor, state, false);
        EXPECT_NEAR(moved[12], c.x, 1e-9) << c.bearing << " " << int(c.anchor);
        EXPECT_NEAR(moved[13], c.y, 1e-9) << c.bearing << " " << int(c.anchor);
    }
}
