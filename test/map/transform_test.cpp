/*
 * Puts a Transform through jumps, eases, flights, gestures and resizes, then checks the resulting
 * camera state and the notifications its observer received. Many tests start from Fixture, which
 * gives the map an 800 by 600 viewport and empties the recorded calls, so that what follows
 * belongs to the change under test. Animated tests do not sleep: they start a transition and hand
 * chosen time points to updateTransitions, which moves the camera to where it would be at that
 * time. Reading the clock before the change gives those time points a known relation to the start
 * of the transition.
 */
#include <vlr/map/transform.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;

namespace {

constexpr double pi = std::numbers::pi;

// Each notification becomes a short string, so one vector comparison checks the number, the order
// and the mode of the calls together.
class RecordingObserver : public TransformObserver {
public:
    void onCameraWillChange(MapObserver::CameraChangeMode mode) override {
        calls.push_back(mode == MapObserver::CameraChangeMode::Animated ? "will animated" : "will immediate");
    }
    void onCameraIsChanging() override { calls.push_back("changing"); }
    void onCameraDidChange(MapObserver::CameraChangeMode mode) override {
        calls.push_back(mode == MapObserver::CameraChangeMode::Animated ? "did animated" : "did immediate");
    }

    std::vector<std::string> calls;
};

// The state holds radians while CameraOptions takes degrees. The result is not wrapped and can be
// negative, so tests that look at a compass range pass it through normalised first.
double bearingDegrees(const Transform& transform) {
    return transform.getState().getBearing() * 180 / pi;
}

// An angle in degrees moved into [0, 360).
double normalised(double degrees) {
    // fmod keeps the sign of its input: -10 stays -10 in the inner call, becomes 350 after the
    // addition, and the outer call leaves it. For 10 the sum is 370, which the outer call takes
    // back to 10.
    return std::fmod(std::fmod(degrees, 360) + 360, 360);
}

struct Fixture {
    // The observer is declared ahead of the transform because members are built in declaration
    // order and the transform is constructed from it. Destruction runs in reverse, so the observer
    // also outlives the transform.
    RecordingObserver observer;
    Transform transform{observer};

    Fixture() {
        transform.resize({800, 600});
        // The first resize is itself reported as an immediate change, which would otherwise lead
        // every recorded sequence.
        observer.calls.clear();
    }
};

} // namespace

TEST(Transform, JumpReportsOneImmediateChange) {
    Fixture f;
    CameraOptions camera;
    camera.center = LatLng(10, 20);
    camera.zoom = 4;
    camera.bearing = 30;
    camera.pitch = 20;
    f.transform.jumpTo(camera);

    // A jump has no frames, so no "changing" may stand between the two calls.
    EXPECT_EQ(f.observer.calls, (std::vector<std::string>{"will immediate", "did immediate"}));
    const CameraOptions now = f.transform.getCameraOptions();
    EXPECT_NEAR(now.center->latitude(), 10, 1e-9);
    EXPECT_NEAR(now.center->longitude(), 20, 1e-9);
    // Zoom has to come back exactly, while centre, bearing and pitch may pick up rounding from
    // conversions such as degrees to radians and back.
    EXPECT_EQ(now.zoom, 4);
    EXPECT_NEAR(*now.bearing, 30, 1e-9);
    EXPECT_NEAR(*now.pitch, 20, 1e-9);
    EXPECT_FALSE(now.anchor);
    EXPECT_FALSE(f.transform.inTransition());
    EXPECT_FALSE(f.transform.getState().isPanning());
}

TEST(Transform, NonFiniteCameraValuesRunOnlyTheFinishCallback) {
    struct Case {
        const char* name;
        CameraOptions camera;
    };
    // Each camera carries one bad field and leaves the others unset, so a failure points at the
    // handling of that field.
    CameraOptions zoom, bearing, pitch, infinite;
    zoom.zoom = NAN;
    bearing.bearing = NAN;
    pitch.pitch = NAN;
    infinite.bearing = INFINITY;
    const Case cases[] = {{"zoom", zoom}, {"bearing", bearing}, {"pitch", pitch}, {"infinite", infinite}};
    for (const auto& c : cases) {
        for (const bool fly : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fly ? " fly" : " ease"));
            Fixture f;
            // This is a copy, so it keeps the old values whatever the calls below do to the
            // transform.
            const TransformState before = f.transform.getState();
            int finished = 0;
            AnimationOptions animation;
            animation.transitionFinishFn = [&] { finished++; };
            if (fly) {
                f.transform.flyTo(c.camera, animation);
            } else {
                f.transform.easeTo(c.camera, animation);
            }
            // No frame is run here, so the finish callback must have been called inside easeTo or
            // flyTo. Callers waiting for the end of a change would otherwise hang on a refused
            // one.
            EXPECT_EQ(finished, 1);
            EXPECT_TRUE(f.observer.calls.empty());
            // Equality also rules out a stored NaN, since NaN compares unequal to everything.
            EXPECT_EQ(f.transform.getState().getZoom(), before.getZoom());
            EXPECT_EQ(f.transform.getState().getBearing(), before.getBearing());
            EXPECT_EQ(f.transform.getState().getPitch(), before.getPitch());
        }
    }
}

TEST(Transform, InfiniteZoomAndPitchAreClamped) {
    for (const bool screen : {false, true}) {
        SCOPED_TRACE(screen ? "screen constraint" : "no constraint");
        TransformState state(screen ? ConstrainMode::Screen : ConstrainMode::None);
        // The bounds give the screen constraint something to fit the view into; the same state
        // without a constraint serves as the plain case.
        state.setLatLngBounds(LatLngBounds(LatLng(-10, -10), LatLng(10, 10)));
        Transform transform(NullTransformObserver::instance(), state);
        transform.resize({800, 600});
        CameraOptions camera;
        camera.zoom = INFINITY;
        camera.pitch = INFINITY;
        transform.jumpTo(camera);
        // An infinity still orders correctly against a limit, so clamping gives the upper bound. A
        // bearing has no such bound, which is why an infinite one is dropped in the test above.
        EXPECT_EQ(transform.getState().getZoom(), 22);
        EXPECT_EQ(transform.getState().getPitch(), transform.getState().getMaxPitch());
        camera.zoom = -INFINITY;
        transform.jumpTo(camera);
        // The screen constraint raises the smallest zoom until the bounds fill the view.
        EXPECT_TRUE(std::isfinite(transform.getState().getZoom()));
        if (!screen) {
            // With no constraint the lower limit is plain zoom 0.
            EXPECT_EQ(transform.getState().getZoom(), 0);
        }
    }
}

TEST(Transform, NaNZoomIsDroppedUnderTheScreenConstraint) {
    TransformState state(ConstrainMode::Screen);
    state.setLatLngBounds(LatLngBounds(LatLng(-10, -10), LatLng(10, 10)));
    RecordingObserver observer;
    Transform transform(observer, state);
    transform.resize({800, 600});
    CameraOptions camera;
    camera.zoom = NAN;
    EXPECT_NO_THROW(transform.jumpTo(camera));
    // Zoom 0 is where the state stood before the jump. NaN compares false against both ends of a
    // range, so clamping alone would not stop it.
    EXPECT_EQ(transform.getState().getZoom(), 0);
}

// From 170 to -170 the short way is 20 degrees over the antimeridian; plain interpolation of the
// two numbers would sweep 340 degrees through 0.
TEST(Transform, EaseAcrossTheAntimeridianTakesTheShortWay) {
    Fixture f;
    CameraOptions start;
    start.center = LatLng(0, 170);
    start.zoom = 3;
    f.transform.jumpTo(start);
    f.observer.calls.clear();

    CameraOptions target;
    target.center = LatLng(0, -170);
    // Read before easeTo, so the transition starts at this time or slightly later and a step is at
    // most that far into it.
    const auto before = std::chrono::steady_clock::now();
    f.transform.easeTo(target, AnimationOptions(1s));
    ASSERT_TRUE(f.transform.inTransition());
    for (const auto step : {100ms, 300ms, 500ms, 800ms}) {
        f.transform.updateTransitions(before + step);
        const double longitude = f.transform.getState().getLatLng(true).longitude();
        // A camera on the long way would show longitudes between -170 and 170 in some of these
        // frames.
        EXPECT_TRUE(longitude >= 170 || longitude <= -170) << longitude;
    }
    f.transform.updateTransitions(before + 2s);
    EXPECT_FALSE(f.transform.inTransition());
    // The expected value is -170 and not 190, so getLatLng(true) has to give the wrapped
    // longitude.
    EXPECT_NEAR(f.transform.getState().getLatLng(true).longitude(), -170, 1e-9);
    // The calls in between depend on how many frames were run, so just the two ends are compared.
    EXPECT_EQ(f.observer.calls.front(), "will animated");
    EXPECT_EQ(f.observer.calls.back(), "did animated");
}

TEST(Transform, BearingFrom350To10PassesNorth) {
    Fixture f;
    CameraOptions start;
    start.bearing = 350;
    f.transform.jumpTo(start);

    CameraOptions target;
    target.bearing = 10;
    const auto before = std::chrono::steady_clock::now();
    f.transform.easeTo(target, AnimationOptions(1s));
    for (const auto step : {50ms, 200ms, 400ms, 700ms}) {
        f.transform.updateTransitions(before + step);
        const double bearing = normalised(bearingDegrees(f.transform));
        // The turn goes up 20 degrees through 360. The small allowance covers rounding at either
        // end, where a value such as 349.9999999999 would otherwise fail.
        EXPECT_TRUE(bearing >= 350 - 1e-9 || bearing <= 10 + 1e-9) << bearing;
    }
    f.transform.updateTransitions(before + 2s);
    EXPECT_NEAR(normalised(bearingDegrees(f.transform)), 10, 1e-9);
}

TEST(Transform, RotateNearTheCentreIsSeenFromFartherAway) {
    Fixture f;
    // The pivot is the viewport's centre (400, 300); both points lie 50 pixels from it.
    f.transform.rotateBy({450, 300}, {400, 350});
    // The numbers match a pivot moved back to (250, 300), 200 pixels from the first point. The
    // points are then (200, 0) and (150, 50) from it, with cross product 200 * 50 = 10000 and dot
    // product 200 * 150 = 30000. Measured from the real centre, the same drag would turn the map
    // by 90 degrees.
    const double turn = std::atan2(10000, 30000) * 180 / pi;
    EXPECT_NEAR(turn, 18.4349, 1e-4);
    // Screen y grows downwards, so the drag from right to bottom is clockwise, and it lowers the
    // bearing.
    EXPECT_NEAR(bearingDegrees(f.transform), -turn, 1e-9);

    // Far enough out, the turn is the angle between the points.
    Fixture g;
    // These points are 300 pixels from the centre, at (300, 0) and (0, 300), which is a quarter
    // turn with the pivot left where it is.
    g.transform.rotateBy({700, 300}, {400, 600});
    EXPECT_NEAR(bearingDegrees(g.transform), -90, 1e-9);
}

TEST(Transform, PureZoomFlyLastsByThePathLength) {
    Fixture f;
    CameraOptions start;
    start.center = LatLng(20, 30);
    start.zoom = 4;
    f.transform.jumpTo(start);

    CameraOptions target;
    target.zoom = 5;
    const auto before = std::chrono::steady_clock::now();
    f.transform.flyTo(target);
    const auto after = std::chrono::steady_clock::now();
    // One zoom level doubles the scale, so the path length comes from ln 2: 0.69315 / 1.42 =
    // 0.48813, and divided by 1.2 that is 0.40678 seconds.
    const double seconds = std::log(2.0) / 1.42 / 1.2;
    EXPECT_NEAR(seconds, 0.40678, 1e-5);
    const auto duration = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));

    ASSERT_TRUE(f.transform.inTransition());
    // The transition began somewhere between before and after. Counting from before lands ahead of
    // its end and counting from after lands past it, however long flyTo took; the 2 microseconds
    // absorb rounding of the duration.
    f.transform.updateTransitions(before + duration - 2us);
    EXPECT_TRUE(f.transform.inTransition());
    // The centre does not move on a pure zoom.
    EXPECT_NEAR(f.transform.getState().getLatLng().latitude(), 20, 1e-9);
    EXPECT_NEAR(f.transform.getState().getLatLng().longitude(), 30, 1e-9);
    EXPECT_GT(f.transform.getState().getZoom(), 4);
    f.transform.updateTransitions(after + duration + 2us);
    EXPECT_FALSE(f.transform.inTransition());
    EXPECT_EQ(f.transform.getState().getZoom(), 5);
}

TEST(Transform, StillFrameTimeCompletesATransition) {
    // The second lasts longer than the clock's range from now.
    for (const Duration duration : {Duration(10s), Duration::max()}) {
        Fixture f;
        CameraOptions target;
        target.zoom = 3;
        int finished = 0;
        AnimationOptions animation(duration);
        animation.transitionFinishFn = [&] { finished++; };
        f.transform.easeTo(target, animation);
        ASSERT_TRUE(f.transform.inTransition());
        // The time left on the clock is shorter than Duration::max(), so comparing elapsed time
        // with the duration would leave the second case unfinished. The largest time point must
        // therefore complete a transition by itself.
        f.transform.updateTransitions(TimePoint::max());
        EXPECT_FALSE(f.transform.inTransition());
        EXPECT_EQ(f.transform.getState().getZoom(), 3);
        EXPECT_EQ(finished, 1);
    }
}

TEST(Transform, ANewChangeFinishesTheRunningOne) {
    Fixture f;
    int firstFinished = 0;
    AnimationOptions first(1s);
    first.transitionFinishFn = [&] { firstFinished++; };
    CameraOptions zoomIn;
    zoomIn.zoom = 4;
    f.transform.easeTo(zoomIn, first);
    ASSERT_TRUE(f.transform.inTransition());

    CameraOptions turn;
    turn.bearing = 45;
    f.transform.jumpTo(turn);
    // The first change ends inside jumpTo, without a frame being run, and its callback must run
    // once.
    EXPECT_EQ(firstFinished, 1);
    EXPECT_FALSE(f.transform.inTransition());
    // The running change closes before the new one opens, so an observer sees matched pairs and
    // not nested ones.
    EXPECT_EQ(f.observer.calls,
              (std::vector<std::string>{"will animated", "did animated", "will immediate", "did immediate"}));
}

TEST(Transform, AFrameCallbackMayStartANewChange) {
    Fixture f;
    bool started = false;
    AnimationOptions first(1s);
    CameraOptions second;
    second.zoom = 2;
    first.transitionFrameFn = [&](double) {
        // The guard starts the second change once, even if the callback is called again while the
        // first change is being ended.
        if (!started) {
            started = true;
            f.transform.easeTo(second, AnimationOptions(10s));
        }
    };
    CameraOptions target;
    target.zoom = 6;
    const auto before = std::chrono::steady_clock::now();
    f.transform.easeTo(target, first);
    // At 100 ms the first change is still running, so its replacement arrives from within
    // updateTransitions, while that call is handling the old transition.
    f.transform.updateTransitions(before + 100ms);
    ASSERT_TRUE(started);
    ASSERT_TRUE(f.transform.inTransition());
    // The new change runs to its own end; the old one is not resumed.
    f.transform.updateTransitions(TimePoint::max());
    EXPECT_FALSE(f.transform.inTransition());
    // Zoom 2 is the second target; 6 would mean that the first change had carried on and
    // overwritten it.
    EXPECT_EQ(f.transform.getState().getZoom(), 2);
}

TEST(Transform, ResizeRefusesAnEmptySizeAndIgnoresTheSameSize) {
    Fixture f;
    for (const Size size : {Size{0, 600}, Size{800, 0}}) {
        try {
            f.transform.resize(size);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "failed to resize: size is empty");
        }
    }
    // The refused sizes must leave the earlier one in place.
    EXPECT_EQ(f.transform.getState().getSize(), (Size{800, 600}));
    f.transform.resize({800, 600});
    EXPECT_TRUE(f.observer.calls.empty());
    f.transform.resize({1024, 768});
    EXPECT_EQ(f.observer.calls, (std::vector<std::string>{"will immediate", "did immediate"}));
}

TEST(Transform, HeightConstraintHoldsTheScale) {
    RecordingObserver observer;
    Transform transform(observer, ConstrainMode::HeightOnly);
    transform.resize({800, 1024});
    // The world is 512 pixels high at scale 1, so covering a height of 1024 needs a scale of at
    // least 2.
    EXPECT_GE(transform.getState().getScale(), 2);
    CameraOptions camera;
    // Zoom 0 asks for scale 1, too small for this viewport, and latitude 80 pulls the view towards
    // the top edge of the world.
    camera.zoom = 0;
    camera.center = LatLng(80, 0);
    transform.jumpTo(camera);
    EXPECT_GE(transform.getState().getScale(), 2);
    // The world still covers the viewport vertically.
    EXPECT_LE(std::abs(transform.getState().getY()), (transform.getState().getScale() * 512 - 1024) / 2);
}

TEST(Transform, MoveByBringsTheOffsetPointToTheCentre) {
    Fixture f;
    CameraOptions start;
    start.zoom = 2;
    f.transform.jumpTo(start);
    // Moving the map content by (100, 100) brings the point at (300, 200) to (400, 300), the
    // centre of the viewport. It must be read before the move.
    const LatLng target = f.transform.screenCoordinateToLatLng({300, 200});
    f.transform.moveBy({100, 100});
    EXPECT_NEAR(f.transform.getState().getLatLng().latitude(), target.latitude(), 1e-9);
    EXPECT_NEAR(f.transform.getState().getLatLng().longitude(), target.longitude(), 1e-9);
}

TEST(Transform, AnchorStaysUnderItsPoint) {
    Fixture f;
    CameraOptions start;
    start.zoom = 3;
    f.transform.jumpTo(start);
    // The anchor lies off the centre, at (200, -150) from it. Two zoom levels scale by 4, so
    // without the anchor that place would drift to (800, -600).
    const ScreenCoordinate anchor{600, 150};
    const LatLng under = f.transform.screenCoordinateToLatLng(anchor);
    CameraOptions zoomIn;
    zoomIn.zoom = 5;
    zoomIn.anchor = anchor;
    f.transform.jumpTo(zoomIn);
    const LatLng after = f.transform.screenCoordinateToLatLng(anchor);
    EXPECT_NEAR(after.latitude(), under.latitude(), 1e-9);
    EXPECT_NEAR(after.longitude(), under.longitude(), 1e-9);
}

TEST(Transform, NegativeDurationIsImmediate) {
    Fixture f;
    CameraOptions target;
    target.zoom = 3;
    f.transform.easeTo(target, AnimationOptions(-1s));
    // No frame was run, so the target must have been applied inside easeTo.
    EXPECT_FALSE(f.transform.inTransition());
    EXPECT_EQ(f.transform.getState().getZoom(), 3);
}
