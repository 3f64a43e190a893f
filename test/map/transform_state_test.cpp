/*
 * Checks the camera arithmetic that leads from geographic positions to screen points and back,
 * along with its limits, its matrices and its pixel alignment. Many tests place a camera with
 * makeState, convert a position with the state itself, and go back through screenToLatLng to
 * compare. Expected screen positions have y running upwards from the bottom edge. Tests of limits
 * build the state directly, because makeState switches constraints off. Angles are written in
 * degrees and turned into radians on their way into the state.
 */
#include <vlr/map/transform_state.hpp>
#include <vlr/util/projection.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace vlr;

namespace {

constexpr double pi = std::numbers::pi;

double radians(double degrees) {
    return degrees * pi / 180;
}

LatLng screenToLatLng(const TransformState& state, const ScreenCoordinate& point) {
    // Tile coordinates at zoom 0 span 0 to 1 across the world, so multiplying by 512 gives world
    // pixels at scale 1, the scale handed to unproject. A ground point of (0.5, 0.5) becomes (256,
    // 256), which is latitude 0, longitude 0.
    const TileCoordinate ground = state.screenCoordinateToTileCoordinate(point, 0);
    return Projection::unproject({ground.x * 512, ground.y * 512}, 1);
}

// Builds a camera that no constraint moves, so a test gets the centre and zoom it asked for. The
// pitch limit is set before the pitch, and at 85 degrees it leaves room for the steepest pitch
// used here, 60.
TransformState makeState(Size size, LatLng centre, double zoom, double bearing = 0, double pitch = 0,
                         ViewportMode viewport = ViewportMode::Default) {
    TransformState state(ConstrainMode::None, viewport);
    state.setSize(size);
    state.setMaxPitch(radians(85));
    state.setLatLngZoom(centre, zoom);
    state.setBearing(radians(bearing));
    state.setPitch(radians(pitch));
    return state;
}

} // namespace

TEST(TransformState, DefaultsAnswerZeroWithoutSize) {
    TransformState state;
    EXPECT_EQ(state.getZoom(), 0);
    EXPECT_EQ(state.getLatLng(), LatLng(0, 0));
    EXPECT_EQ(state.getBearing(), 0);
    EXPECT_EQ(state.getPitch(), 0);
    // The tangent of half the angle is 1/3, which puts the camera 1.5 viewport heights away from
    // the centre.
    EXPECT_DOUBLE_EQ(state.getFieldOfView(), 2 * std::atan(1.0 / 3));
    EXPECT_EQ(state.getSize(), Size{});
    EXPECT_FALSE(state.getLatLngBounds().valid());

    // Without a size there is no viewport to project into, so the conversions must answer with
    // zeros rather than divide by a zero width or height.
    EXPECT_EQ(state.latLngToScreenCoordinate(LatLng(10, 10)), ScreenCoordinate{});
    const TileCoordinate tile = state.screenCoordinateToTileCoordinate({5, 5}, 3);
    EXPECT_EQ(tile.x, 0);
    EXPECT_EQ(tile.y, 0);
    EXPECT_EQ(state.maxPitchScaleFactor(), 0);
    // Filled with a value that no zero or identity matrix holds throughout, so a write by
    // getProjMatrix would show. With an empty size the output must be left as it was.
    mat4 untouched;
    untouched.fill(7);
    state.getProjMatrix(untouched);
    for (double v : untouched) {
        EXPECT_EQ(v, 7);
    }
}

TEST(TransformState, CentreComesToTheViewportCentre) {
    struct Case {
        LatLng centre;
        double zoom, bearing, pitch;
        EdgeInsets insets;
        ViewportMode viewport;
    };
    const Case cases[] = {
        {{0, 0}, 0, 0, 0, {}, ViewportMode::Default},
        {{52.5, 13.4}, 12.5, 30, 45, {}, ViewportMode::Default},
        {{-33.9, 151.2}, 17, -120, 60, {}, ViewportMode::FlippedY},
        {{40, -74}, 10, 0, 20, {100, 50, 0, 150}, ViewportMode::Default},
    };
    for (const auto& c : cases) {
        TransformState state = makeState({800, 600}, c.centre, c.zoom, c.bearing, c.pitch, c.viewport);
        // The insets come after the camera is placed, so the state has to carry the centre over to
        // the middle of the area they leave free.
        state.setEdgeInsets(c.insets);
        // The insets measure y from the top, hence the 600 - free.y below. With no insets this is
        // (400, 300), and both directions agree.
        const ScreenCoordinate free = c.insets.getCenter(800, 600);
        const ScreenCoordinate screen = state.latLngToScreenCoordinate(c.centre);
        EXPECT_NEAR(screen.x, free.x, 1e-6);
        EXPECT_NEAR(screen.y, 600 - free.y, 1e-6); // y runs upwards
    }
}

TEST(TransformState, ScreenAndGeographicConversionsRoundTrip) {
    const double bearings[] = {0, 37, -135, 180};
    const double pitches[] = {0, 30, 60};
    const LatLng centres[] = {{0, 0}, {48.8566, 2.3522}, {-70, -170}};
    for (int zoom = 0; zoom <= 22; ++zoom) {
        for (const double bearing : bearings) {
            for (const double pitch : pitches) {
                for (const LatLng& centre : centres) {
                    for (const ViewportMode viewport : {ViewportMode::Default, ViewportMode::FlippedY}) {
                        SCOPED_TRACE(testing::Message()
                                     << "zoom " << zoom << " bearing " << bearing << " pitch " << pitch
                                     << " lat " << centre.latitude());
                        // At zoom 0 a small view keeps every point inside the Mercator square.
                        const Size size = zoom == 0 ? Size{128, 96} : Size{1024, 768};
                        // The loops build 23 * 4 * 3 * 3 * 2 = 1656 states, with up to nine points
                        // tried in each, so costly work added here multiplies quickly.
                        const TransformState state = makeState(size, centre, zoom, bearing, pitch, viewport);
                        for (const double fx : {0.1, 0.5, 0.9}) {
                            for (const double fy : {0.1, 0.5, 0.7}) {
                                const ScreenCoordinate point{fx * size.width, fy * size.height};
                                const LatLng latLng = screenToLatLng(state, point);
                                // Ground beyond the Mercator square projects onto its edge.
                                if (std::abs(latLng.latitude()) >= util::LATITUDE_MAX) {
                                    continue;
                                }
                                // The position must lead back to the pixel it came from. This is
                                // the stricter check at high zoom: at zoom 22 a thousandth of a
                                // pixel is about 1.7e-10 degrees.
                                const ScreenCoordinate back = state.latLngToScreenCoordinate(latLng);
                                EXPECT_NEAR(back.x, point.x, 1e-3);
                                EXPECT_NEAR(back.y, point.y, 1e-3);
                                // Going round once more compares in degrees, which is the stricter
                                // check at low zoom: at zoom 0 a pixel covers about 0.7 degrees,
                                // so 1e-9 degrees is a tiny fraction of one.
                                const LatLng again = screenToLatLng(state, back);
                                EXPECT_NEAR(again.latitude(), latLng.latitude(), 1e-9);
                                EXPECT_NEAR(again.longitude(), latLng.longitude(), 1e-9);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(TransformState, BearingTurnsEastUp) {
    // With a bearing of 90 degrees the camera faces east: east lies at the top.
    const TransformState state = makeState({512, 512}, {0, 0}, 4, 90);
    // At zoom 4 the world is 8192 pixels wide, so one degree of longitude is about 22.8 pixels.
    // The point should sit that far above the middle, with x unchanged.
    const ScreenCoordinate east = state.latLngToScreenCoordinate(LatLng(0, 1));
    EXPECT_NEAR(east.x, 256, 1e-6);
    EXPECT_GT(east.y, 256);
    // Pitched, the far side of the view is the top of the screen and shows more ground.
    const TransformState pitched = makeState({512, 512}, {0, 0}, 4, 0, 60);
    // Both points lie 12 pixels from their edge and the camera looks at the equator, so any
    // difference between the two latitudes comes from the perspective alone.
    const LatLng top = screenToLatLng(pitched, {256, 500});
    const LatLng bottom = screenToLatLng(pitched, {256, 12});
    EXPECT_GT(top.latitude(), 0);
    EXPECT_LT(bottom.latitude(), 0);
    EXPECT_GT(top.latitude(), -bottom.latitude());
}

TEST(TransformState, ConstrainHoldsTheWorldOnScreen) {
    struct Case {
        ConstrainMode mode;
        NorthOrientation orientation;
        double scale, x, y;
        // The world is 512 * scale pixels wide. The scale first rises until the world covers the
        // constrained sides, as 1024 / 512 = 2, and then each constrained offset is held to half
        // of what sticks out. At scale 4 that is (2048 - 1024) / 2 = 512 for the height and (2048
        // - 800) / 2 = 624 for the width. An unconstrained offset passes through, and None and
        // Screen change nothing here.
        double expectedScale, expectedX, expectedY;
    };
    // Viewport 800 wide and 1024 high.
    const Case cases[] = {
        {ConstrainMode::None, NorthOrientation::Upwards, 1, 5000, 5000, 1, 5000, 5000},
        {ConstrainMode::Screen, NorthOrientation::Upwards, 1, 5000, 5000, 1, 5000, 5000},
        {ConstrainMode::HeightOnly, NorthOrientation::Upwards, 1, 5000, 5000, 2, 5000, 0},
        {ConstrainMode::HeightOnly, NorthOrientation::Upwards, 4, 5000, -5000, 4, 5000, -512},
        {ConstrainMode::WidthAndHeight, NorthOrientation::Upwards, 4, 5000, 5000, 4, 624, 512},
        {ConstrainMode::WidthAndHeight, NorthOrientation::Upwards, 1, 5000, 5000, 2, 112, 0},
        // Turned a quarter, the width takes the height's role.
        {ConstrainMode::HeightOnly, NorthOrientation::Rightwards, 1, 0, 5000, 1.5625, 0, 0},
        {ConstrainMode::WidthAndHeight, NorthOrientation::Leftwards, 4, -5000, 5000, 4, -512, 624},
        {ConstrainMode::HeightOnly, NorthOrientation::Downwards, 1, 0, 0, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << int(c.orientation) << " " << c.scale);
        TransformState state(c.mode);
        state.setSize({800, 1024});
        // Size and orientation must both be set before constrain, since together they decide which
        // viewport side limits which offset. In a quarter turn the 800 side limits y, so the
        // smallest scale for HeightOnly is 800 / 512 = 1.5625.
        state.setNorthOrientation(c.orientation);
        // constrain writes its results into its arguments, so it works on copies of the case's
        // values.
        double scale = c.scale, x = c.x, y = c.y;
        state.constrain(scale, x, y);
        EXPECT_DOUBLE_EQ(scale, c.expectedScale);
        EXPECT_DOUBLE_EQ(x, c.expectedX);
        EXPECT_DOUBLE_EQ(y, c.expectedY);
    }
}

TEST(TransformState, MinZoomFollowsTheConstraint) {
    struct Case {
        ConstrainMode mode;
        Size size;
        // The zoom at which the world covers the constrained side, log2(side / 512): 1024 gives 1
        // and 2048 gives 2. A height of 400 would give a negative zoom and is held at 0.
        double minZoom;
    };
    const Case cases[] = {
        {ConstrainMode::None, {2048, 2048}, 0},      {ConstrainMode::HeightOnly, {300, 400}, 0},
        {ConstrainMode::HeightOnly, {300, 1024}, 1}, {ConstrainMode::WidthAndHeight, {300, 2048}, 2},
        {ConstrainMode::Screen, {300, 2048}, 0},
    };
    for (const auto& c : cases) {
        TransformState state(c.mode);
        state.setSize(c.size);
        EXPECT_DOUBLE_EQ(state.getMinZoom(), c.minZoom);
    }
}

TEST(TransformState, SetLatLngZoomClampsAndConstrains) {
    TransformState state;
    state.setSize({512, 512});
    // Mercator sends the pole to infinity, so the latitude has to be clamped before it is
    // projected. What comes back is the edge of the projection, just above 85 degrees.
    state.setLatLngZoom(LatLng(90, 0), 3);
    EXPECT_TRUE(std::isfinite(state.getY()));
    EXPECT_GT(state.getLatLng().latitude(), 85);

    state.setLatLngZoom(LatLng(10, 20), 30);
    EXPECT_EQ(state.getZoom(), 22);
    state.setLatLngZoom(LatLng(10, 20), -3);
    EXPECT_EQ(state.getZoom(), 0);
    // A zoom within rounding error of a whole number must give the exact scale. Taken literally,
    // this one would give about 8 - 5.5e-12 and fail the exact comparison.
    state.setLatLngZoom(LatLng(10, 20), 3 - 1e-12);
    EXPECT_EQ(state.getScale(), 8);
    EXPECT_NEAR(state.getLatLng().latitude(), 10, 1e-12);
    EXPECT_NEAR(state.getLatLng().longitude(), 20, 1e-12);

    // Bounds clamp latitude and longitude separately, so (10, 20) ends at the corner (5, 5).
    state.setLatLngBounds(LatLngBounds(LatLng(0, 0), LatLng(5, 5)));
    state.setLatLngZoom(LatLng(10, 20), 3);
    EXPECT_NEAR(state.getLatLng().latitude(), 5, 1e-12);
    EXPECT_NEAR(state.getLatLng().longitude(), 5, 1e-12);
}

TEST(TransformState, MoveLatLngBringsThePointUnderTheScreenPoint) {
    TransformState state = makeState({800, 600}, {30, 40}, 8, 20, 0);
    // The target starts roughly 140 pixels from the middle at zoom 8, while the screen point is
    // about 335 pixels from it, so the test cannot pass unless the map moves.
    const LatLng target(30.2, 40.3);
    const ScreenCoordinate point{100, 450};
    state.moveLatLng(target, point);
    const ScreenCoordinate screen = state.latLngToScreenCoordinate(target);
    EXPECT_NEAR(screen.x, point.x, 1e-3);
    EXPECT_NEAR(screen.y, point.y, 1e-3);
}

TEST(TransformState, MatrixForTile) {
    struct Case {
        UnwrappedTileID tile;
        double scale;
        // A tile's side is 512 * scale / 2^z pixels, and a wrap shifts x by 2^z whole tiles. For
        // the first case the side is 256 and x is 1 - 2 = -1, giving -256. For the last the side
        // is 512 and x is 3 + 4 = 7, giving 3584.
        double tx, ty, s;
    };
    const Case cases[] = {
        {{-1, {1, 1, 0}}, 1, -256, 0, 256.0 / 8192},
        {{0, {0, 0, 0}}, 1, 0, 0, 512.0 / 8192},
        {{1, {2, 3, 1}}, 4, (4 + 3) * 512, 512, 512.0 / 8192},
    };
    for (const auto& c : cases) {
        TransformState state;
        // No size is set, so these matrices must depend on the scale and the tile alone.
        state.setProperties({.scale = c.scale});
        const mat4 m = state.matrixFor(c.tile);
        // Matrices are stored by column: elements 12 and 13 hold the translation, 0 and 5 the
        // scale in x and y.
        EXPECT_DOUBLE_EQ(m[12], c.tx);
        EXPECT_DOUBLE_EQ(m[13], c.ty);
        EXPECT_DOUBLE_EQ(m[0], c.s);
        EXPECT_DOUBLE_EQ(m[5], c.s);
        EXPECT_EQ(m[10], 1);
    }
}

TEST(TransformState, OnlyProjectionFieldsMakeMatricesStale) {
    TransformState state = makeState({400, 300}, {10, 10}, 5);
    // Held by value, so later changes to the state cannot alter what it is compared with.
    const mat4 before = state.getProjectionMatrix();
    state.setProperties({.panning = true, .scaling = true, .rotating = true});
    state.setGestureInProgress(true);
    EXPECT_EQ(state.getProjectionMatrix(), before);
    EXPECT_TRUE(state.isPanning());

    // Insets move the point the camera looks through, so they must reach the projection, unlike
    // the gesture flags above.
    state.setProperties({.edgeInsets = EdgeInsets(10, 0, 0, 0)});
    EXPECT_NE(state.getProjectionMatrix(), before);

    // A copy carries the matrices and answers alike.
    const TransformState copy = state;
    EXPECT_EQ(copy.getProjectionMatrix(), state.getProjectionMatrix());
    EXPECT_EQ(copy.getInverseCoordinatePointMatrix(), state.getInverseCoordinatePointMatrix());
}

TEST(TransformState, SingularProjectionThrows) {
    TransformState state;
    state.setSize({512, 512});
    // At scale 0 the world has no size and heights collapse.
    state.setProperties({.scale = 0.0});
    // Caught by hand because the message is checked too: it tells which of the inversions failed.
    try {
        state.updateMatricesIfNeeded();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to invert projectionMatrix");
    }
    // The matrices stay stale: a sound scale recovers.
    state.setProperties({.scale = 2.0});
    EXPECT_NO_THROW(state.updateMatricesIfNeeded());
}

TEST(TransformState, NorthOrientationTurnsTheView) {
    struct Case {
        NorthOrientation orientation;
        // A unit vector, so the distance in pixels does not matter.
        double dx, dy; // screen direction of north, y upwards
    };
    const Case cases[] = {
        {NorthOrientation::Upwards, 0, 1},
        {NorthOrientation::Rightwards, 1, 0},
        {NorthOrientation::Downwards, 0, -1},
        {NorthOrientation::Leftwards, -1, 0},
    };
    for (const auto& c : cases) {
        TransformState state = makeState({600, 600}, {0, 0}, 6);
        state.setNorthOrientation(c.orientation);
        // At zoom 6 one degree is about 91 pixels. With north upwards the point lands near (300,
        // 391), and dividing its offset from the centre by its length gives (0, 1).
        const ScreenCoordinate north = state.latLngToScreenCoordinate(LatLng(1, 0));
        const double length = std::hypot(north.x - 300, north.y - 300);
        EXPECT_NEAR((north.x - 300) / length, c.dx, 1e-9) << int(c.orientation);
        EXPECT_NEAR((north.y - 300) / length, c.dy, 1e-9) << int(c.orientation);
    }
}

TEST(TransformState, MaxPitchScaleFactorGrowsWithPitch) {
    const TransformState flat = makeState({512, 512}, {0, 0}, 4);
    const TransformState pitched = makeState({512, 512}, {0, 0}, 4, 0, 60);
    // Seen straight down, the ground lies at one depth and the factor stays at 1. Tilted by 60
    // degrees, the far edge is much deeper than the centre, so the factor must grow.
    EXPECT_NEAR(flat.maxPitchScaleFactor(), 1, 1e-3);
    EXPECT_GT(pitched.maxPitchScaleFactor(), 1.5);
}

TEST(TransformState, ScreenConstraintKeepsBoundsInView) {
    TransformState state(ConstrainMode::Screen);
    state.setSize({512, 512});
    state.setLatLngBounds(LatLngBounds(LatLng(-10, -10), LatLng(10, 10)));

    // Far outside the bounds: the centre is moved back so the bounds fill the view's edge.
    CameraOptions camera;
    camera.center = LatLng(0, 60);
    double zoom = 5;
    state.constrainCameraToBounds(camera, zoom);
    ASSERT_TRUE(camera.center);
    EXPECT_EQ(zoom, 5);
    const double worldSize = 512 * 32;
    const double east = (10 + 180) / 360.0 * worldSize;
    // The eastern bound sits on the right edge, half a viewport from the centre. At zoom 5, 256
    // pixels are 5.625 degrees, so the longitude moves from 60 to 10 - 5.625 = 4.375.
    EXPECT_NEAR(Projection::project(*camera.center, 32).x, east - 256, 1e-6);
    EXPECT_NEAR(camera.center->latitude(), 0, 1e-9);

    // Too far out to fit: the zoom rises until the bounds fill the view.
    CameraOptions wide;
    // At zoom 1 the 20 degrees between the bounds cover only about 57 pixels. They fill the 512
    // pixel width at scale 18, a zoom of about 4.17.
    double lowZoom = 1;
    state.constrainCameraToBounds(wide, lowZoom);
    EXPECT_GT(lowZoom, 1);
    double scale = 2;
    LatLng centre;
    // Centred on the bounds already, only the scale changes.
    EXPECT_FALSE(state.constrainScreenScale(scale, centre));
    EXPECT_GT(scale, 2);
    // Off their middle, the narrower axis is centred on them.
    state.setLatLngZoom(LatLng(0, 5), 1);
    // Reset because the call before raised it in place.
    scale = 2;
    EXPECT_TRUE(state.constrainScreenScale(scale, centre));
    EXPECT_GT(scale, 2);
    EXPECT_NEAR(centre.longitude(), 0, 1e-9);

    // Inside the bounds nothing changes.
    CameraOptions inside;
    inside.center = LatLng(1, 1);
    // At zoom 8 half the view is about 0.7 degrees, so a view centred on (1, 1) stays well within
    // the 10 degree bounds.
    double closeZoom = 8;
    state.constrainCameraToBounds(inside, closeZoom);
    EXPECT_EQ(inside.center, LatLng(1, 1));
    EXPECT_EQ(closeZoom, 8);

    TransformState free;
    double freeScale = 2;
    // With neither a size nor bounds there is nothing to fit, so no new centre is reported.
    EXPECT_FALSE(free.constrainScreenScale(freeScale, centre));
}

TEST(TransformState, AlignedProjectionPutsWholePixelsOnWholePixels) {
    struct Case {
        Size size;
        LatLng centre;
    };
    const Case cases[] = {
        {{800, 600}, {12.3456, 7.891}},
        {{801, 601}, {12.3456, 7.891}}, // odd sizes centre between pixels
        {{640, 481}, {-45.6789, -123.456}},
    };
    for (const auto& c : cases) {
        // The zoom is fractional, so the centre falls between world pixels. Bearing and pitch stay
        // 0, where one world pixel is one screen pixel and alignment can hold across the view.
        const TransformState state = makeState(c.size, c.centre, 11.37);
        mat4 aligned;
        state.getProjMatrix(aligned, 1, true);
        const Point<double> centre = Projection::project(state.getLatLng(), state.getScale());
        for (const double offset : {0.0, 17.0, -42.0}) {
            // A whole world pixel near the centre, on the ground. The offsets check that alignment
            // holds away from the centre as well.
            vec4 p{std::round(centre.x) + offset, std::round(centre.y) - offset, 0, 1};
            matrix::transformMat4(p, p, aligned);
            // Dividing by w gives clip coordinates from -1 to 1, which are then stretched over the
            // viewport. For a width of 801, clip 0 lands on 400.5, so an odd size needs a half
            // pixel shift to pass.
            const double sx = (p[0] / p[3] + 1) / 2 * c.size.width;
            const double sy = (p[1] / p[3] + 1) / 2 * c.size.height;
            EXPECT_NEAR(sx, std::round(sx), 1e-6) << c.size.width;
            EXPECT_NEAR(sy, std::round(sy), 1e-6) << c.size.height;
        }
    }
}
