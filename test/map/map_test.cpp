/*
 * Tests Map from both sides: its public operations on one, the renderer's callbacks on the other.
 * No renderer runs; tests call the RendererObserver that the map installed in its frontend, and
 * then compare the recorded observer calls and updates. A continuous map sends an update when its
 * state changes or a frame asks for another, while a static or tile map sends one only for a still
 * image request. Style loading feeds into the same path and can set the camera of a map that has
 * not been moved yet.
 */
#include "map/recording_frontend.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <vlr/map/map.hpp>
#include <vlr/map/map_observer.hpp>
#include <vlr/style/image.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_impl.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::RecordingFrontend;

namespace {

constexpr double pi = std::numbers::pi;

// Turns each callback into a string in one list, so a single comparison checks the calls, their
// order and their main arguments.
class RecordingObserver : public MapObserver {
public:
    void onCameraWillChange(CameraChangeMode mode) override {
        calls.push_back(mode == CameraChangeMode::Immediate ? "willChange immediate" : "willChange animated");
    }
    void onCameraDidChange(CameraChangeMode mode) override {
        calls.push_back(mode == CameraChangeMode::Immediate ? "didChange immediate" : "didChange animated");
    }
    void onWillStartLoadingMap() override { calls.push_back("willStartLoadingMap"); }
    void onDidFinishLoadingMap() override { calls.push_back("didFinishLoadingMap"); }
    void onDidFailLoadingMap(MapLoadFailure failure, const std::string& message) override {
        // The failure's number comes before its text: code 0 with message "x" is recorded as
        // "didFailLoadingMap 0 x".
        calls.push_back("didFailLoadingMap " + std::to_string(int(failure)) + " " + message);
    }
    void onWillStartRenderingFrame() override { calls.push_back("willStartRenderingFrame"); }
    void onDidFinishRenderingFrame(const RenderFrameStatus& status) override {
        calls.push_back(status.mode == RenderMode::Full ? "didFinishRenderingFrame full"
                                                        : "didFinishRenderingFrame partial");
    }
    void onWillStartRenderingMap() override { calls.push_back("willStartRenderingMap"); }
    void onDidFinishRenderingMap(RenderMode) override { calls.push_back("didFinishRenderingMap"); }
    void onDidFinishLoadingStyle() override { calls.push_back("didFinishLoadingStyle"); }
    void onDidBecomeIdle() override { calls.push_back("didBecomeIdle"); }
    void onStyleImageMissing(const std::string& id) override { calls.push_back("styleImageMissing " + id); }
    // Refuses removal just for the ids in keep, which is empty unless a test fills it.
    bool onCanRemoveUnusedStyleImage(const std::string& id) override { return !keep.contains(id); }

    std::vector<std::string> calls;
    std::set<std::string> keep;
};

MapOptions options(MapMode mode = MapMode::Continuous, Size size = {800, 600}) {
    return MapOptions().withMapMode(mode).withSize(size).withPixelRatio(2);
}

// Building the map already reports a camera change for its first resize. Both records are cleared
// so that a test counts only what it causes itself. The map is the last member and so is destroyed
// before the frontend and observer it refers to.
struct Fixture {
    explicit Fixture(MapMode mode = MapMode::Continuous)
        : map(frontend, observer, options(mode), ResourceOptions()) {
        observer.calls.clear();
        frontend.updates.clear();
    }

    // The map's own observer, as the renderer would call it. The frontend holds it only while the
    // map exists.
    RendererObserver& renderer() { return *frontend.observer; }

    RecordingFrontend frontend;
    RecordingObserver observer;
    Map map;
};

// A style with a camera of its own, no sprite and no source.
const char* const styleWithCamera = R"({
    "version": 8,
    "center": [30, 20],
    "zoom": 4,
    "bearing": 45,
    "pitch": 30,
    "layers": [{"id": "background", "type": "background"}]
})";

std::unique_ptr<style::Image> image(const std::string& id) {
    return std::make_unique<style::Image>(id, PremultipliedImage({2, 2}), 1.0f);
}

} // namespace

// One size has no width and the other no height; either alone is enough to refuse the map. The
// size has to be checked before the observer is installed, or the frontend would keep a pointer
// into an object whose constructor threw.
TEST(Map, AnEmptySizeMakesNoMap) {
    RecordingFrontend frontend;
    RecordingObserver observer;
    for (const Size size : {Size{0, 600}, Size{800, 0}}) {
        try {
            Map map(frontend, observer, options(MapMode::Continuous, size), ResourceOptions());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "failed to resize: size is empty");
        }
        // The frontend never holds the observer of a map that was not made.
        EXPECT_EQ(frontend.observer, nullptr);
        EXPECT_TRUE(observer.calls.empty());
    }
}

TEST(Map, ConstructionInstallsTheObserverAndReportsTheResize) {
    RecordingFrontend frontend;
    RecordingObserver observer;
    {
        Map map(frontend, observer, options(), ResourceOptions());
        EXPECT_NE(frontend.observer, nullptr);
        EXPECT_EQ(observer.calls, (std::vector<std::string>{"willChange immediate", "didChange immediate"}));
        EXPECT_EQ(map.getMapOptions().size(), (Size{800, 600}));
        EXPECT_EQ(map.getMapOptions().pixelRatio(), 2);
    }
    // The frontend outlives the map here, so the reset made by the end of the map's life can still
    // be counted.
    EXPECT_EQ(frontend.resets, 1);
}

TEST(Map, UpdateParametersCarryTheMapsState) {
    Fixture f;
    CameraOptions camera;
    camera.center = LatLng(10, 20);
    camera.zoom = 3;
    f.map.jumpTo(camera);
    // Centre and zoom are set in one jump and make one update, not one for each.
    ASSERT_EQ(f.frontend.updates.size(), 1u);
    // Refers into the update that the frontend keeps, so it holds only until the updates are
    // cleared.
    const UpdateParameters& parameters = f.frontend.last();
    EXPECT_EQ(parameters.mode, MapMode::Continuous);
    EXPECT_EQ(parameters.pixelRatio, 2);
    EXPECT_EQ(parameters.debugOptions, 0u);
    EXPECT_EQ(parameters.transformState.getZoom(), 3);
    // Nothing loaded yet.
    EXPECT_FALSE(parameters.spriteLoaded);
    EXPECT_FALSE(parameters.styleLoaded);
    EXPECT_EQ(parameters.parentPrefetchDepth, 4);
    EXPECT_FALSE(parameters.stillImageRequest);
    EXPECT_TRUE(parameters.crossSourceCollisions);
    EXPECT_EQ(parameters.detailMinRadius, 3.0);
    EXPECT_EQ(parameters.detailScale, 1.0);
    // The threshold is in radians: pi / 3 is 60 degrees.
    EXPECT_EQ(parameters.detailPitchThreshold, pi / 3);
    EXPECT_EQ(parameters.tileZoomShift, 0.0);
    // The largest time point is kept for still images; a continuous map sends a real time.
    EXPECT_NE(parameters.timePoint, TimePoint::max());
    EXPECT_FALSE(parameters.annotationManager.expired());
    // The lists are there even before a style has loaded, so a reader need not expect null.
    EXPECT_TRUE(parameters.layers);
    EXPECT_TRUE(parameters.sources);
    EXPECT_TRUE(parameters.images);
    EXPECT_TRUE(parameters.light);
}

TEST(Map, UpdateParametersShareTheStylesLists) {
    Fixture f;
    f.map.getStyle().loadJSON(R"({
        "version": 8,
        "glyphs": "file:///fonts/{fontstack}/{range}.pbf",
        "sources": {"tiles": {"type": "vector", "tiles": ["file:///tiles/{z}/{x}/{y}.pbf"]}},
        "layers": [
            {"id": "background", "type": "background"},
            {"id": "water", "type": "fill", "source": "tiles", "source-layer": "water"}
        ]
    })");
    ASSERT_FALSE(f.frontend.updates.empty());
    const UpdateParameters& parameters = f.frontend.last();
    EXPECT_EQ(parameters.glyphURL, "file:///fonts/{fontstack}/{range}.pbf");
    // The annotations' source and points layer join every style that loads.
    ASSERT_EQ(parameters.sources->size(), 2u);
    EXPECT_EQ(parameters.sources->front()->id, "org.vellora.annotations");
    // The style names one source and two layers; the annotations make that two and three. Their
    // points layer comes last, above the style's own.
    EXPECT_EQ(parameters.sources->back()->id, "tiles");
    ASSERT_EQ(parameters.layers->size(), 3u);
    EXPECT_EQ(parameters.layers->at(1)->id, "water");
    EXPECT_EQ(parameters.layers->at(2)->id, "org.vellora.annotations.points");
    // Naming no sprite counts as loaded once the loader has said so, or images would wait forever.
    EXPECT_EQ(parameters.spriteLoaded, f.map.getStyle().impl().isSpritesLoaded());
    EXPECT_TRUE(parameters.spriteLoaded);
    EXPECT_EQ(parameters.layers, f.map.getStyle().impl().getLayerImpls());
}

TEST(Map, TheAnnotationManagerHandleExpiresWithTheMap) {
    RecordingFrontend frontend;
    RecordingObserver observer;
    util::WeakPtr<AnnotationManager> handle;
    {
        Map map(frontend, observer, options(), ResourceOptions());
        // Asks for an update, as the handle can be had only from one.
        map.triggerRepaint();
        handle = frontend.last().annotationManager;
        EXPECT_FALSE(handle.expired());
    }
    // The frontend still keeps the update with its handle, but the handle does not keep the
    // manager alive. A render that comes late finds it expired instead of using a destroyed
    // manager.
    EXPECT_TRUE(handle.expired());
}

TEST(Map, SetSizeWithTheCurrentSizeSendsNothing) {
    Fixture f;
    // This is the size the fixture built the map with, so there is neither an update nor a camera
    // change to report.
    f.map.setSize({800, 600});
    EXPECT_TRUE(f.frontend.updates.empty());
    EXPECT_TRUE(f.observer.calls.empty());
    f.map.setSize({1024, 768});
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    EXPECT_EQ(f.frontend.last().transformState.getSize(), (Size{1024, 768}));
    // An empty size is refused later on just as it is in the constructor.
    EXPECT_THROW(f.map.setSize({0, 768}), std::runtime_error);
}

// In the Mercator projection the pole lies at infinity, so a latitude of 90 taken as it stands
// would spoil the camera and each pixel computed from it. The map has to stop short of the pole;
// the test only asks for a finite latitude above 80.
TEST(Map, ALatitudeOf90StaysFinite) {
    Fixture f;
    CameraOptions camera;
    camera.center = LatLng(90, 0);
    camera.zoom = 2;
    f.map.jumpTo(camera);
    const CameraOptions now = f.map.getCameraOptions();
    EXPECT_TRUE(std::isfinite(now.center->latitude()));
    EXPECT_GT(now.center->latitude(), 80);
    EXPECT_TRUE(std::isfinite(f.map.pixelForLatLng(LatLng(0, 0)).y));
}

TEST(Map, CameraOperations) {
    Fixture f;
    CameraOptions camera;
    camera.zoom = 3;
    f.map.jumpTo(camera);
    // A scale of 2 adds log2(2) = 1 to the zoom, from 3 to 4.
    f.map.scaleBy(2);
    EXPECT_EQ(f.map.getCameraOptions().zoom, 4);
    // The amount is subtracted, so -30 tilts the map from 0 to 30 degrees.
    f.map.pitchBy(-30);
    EXPECT_NEAR(*f.map.getCameraOptions().pitch, 30, 1e-9);
    // Seen from the viewport's centre at 400, 300 the pointer moves from straight right to
    // straight down, a quarter turn clockwise. The map turns with it, which lowers the bearing by
    // 90.
    f.map.rotateBy({700, 300}, {400, 600});
    EXPECT_NEAR(*f.map.getCameraOptions().bearing, -90, 1e-9);
    // One update for each of the four operations.
    EXPECT_EQ(f.frontend.updates.size(), 4u);

    const BoundOptions bounds = f.map.getBounds();
    EXPECT_EQ(bounds.maxZoom, 22);
    EXPECT_EQ(bounds.minZoom, 0);
    EXPECT_NEAR(*bounds.maxPitch, 60, 1e-9);
    EXPECT_EQ(bounds.minPitch, 0);
}

// Longitude 170 seen from -170 is 340 degrees to the east, but also 20 to the west across the
// antimeridian. The nearer copy is taken: x is 400 - 227.6, about 172.4, where the other would lie
// near 4268.
TEST(Map, PixelForLatLngTakesTheWorldCopyNearTheCentre) {
    Fixture f;
    CameraOptions camera;
    camera.center = LatLng(0, -170);
    camera.zoom = 3;
    f.map.jumpTo(camera);
    const ScreenCoordinate point = f.map.pixelForLatLng(LatLng(0, 170));
    // 20 degrees west of the centre, in a world 4096 pixels wide.
    EXPECT_NEAR(point.x, 400 - 20 * 4096.0 / 360, 1e-4);
    EXPECT_NEAR(point.y, 300, 1e-4);
    // The way back gives 170 and not -190, so the longitude is wrapped into the usual range.
    const LatLng back = f.map.latLngForPixel(point);
    EXPECT_NEAR(back.longitude(), 170, 1e-9);
}

TEST(Map, CameraForLatLngs) {
    Fixture f;
    CameraOptions camera;
    camera.zoom = 2;
    f.map.jumpTo(camera);

    // None.
    EXPECT_EQ(f.map.cameraForLatLngs({}, EdgeInsets()), CameraOptions());

    // One point: that point at the largest zoom.
    const CameraOptions one = f.map.cameraForLatLngs({LatLng(10, 20)}, EdgeInsets());
    EXPECT_NEAR(one.center->latitude(), 10, 1e-6);
    EXPECT_NEAR(one.center->longitude(), 20, 1e-6);
    EXPECT_EQ(one.zoom, 22);
    // The call named no bearing or pitch, so the result leaves them unset and a jump to it keeps
    // the current ones.
    EXPECT_FALSE(one.bearing);
    EXPECT_FALSE(one.pitch);
    EXPECT_FALSE(one.anchor);

    // A box fills the padded viewport in its narrower direction.
    const std::vector<LatLng> box{LatLng(-10, -20), LatLng(10, 20)};
    // Ten pixels on each side leave 780 by 580 of the 800 by 600 viewport. The box is about twice
    // as wide as it is high, so the width sets the zoom: it comes to 780, and the height to about
    // 392.
    const CameraOptions fit = f.map.cameraForLatLngs(box, EdgeInsets(10, 10, 10, 10));
    ASSERT_TRUE(fit.zoom);
    // The camera is applied and the corners measured in pixels, which checks the zoom by its
    // effect and not by repeating the formula.
    f.map.jumpTo(fit);
    const ScreenCoordinate southwest = f.map.pixelForLatLng(box[0]);
    const ScreenCoordinate northeast = f.map.pixelForLatLng(box[1]);
    const double width = northeast.x - southwest.x;
    const double height = southwest.y - northeast.y;
    EXPECT_TRUE(std::abs(width - 780) < 1e-6 || std::abs(height - 580) < 1e-6) << width << " " << height;
    EXPECT_LE(width, 780 + 1e-6);
    EXPECT_LE(height, 580 + 1e-6);

    // Padding beyond the viewport keeps the zoom and says why, once.
    test::LogLines lines;
    const double zoom = *f.map.getCameraOptions().zoom;
    // Left and right padding of 500 each take 1000 pixels from a width of 800, so no zoom can fit
    // the box.
    const CameraOptions padded = f.map.cameraForLatLngs(box, EdgeInsets(0, 500, 0, 500));
    EXPECT_EQ(padded.zoom, zoom);
    EXPECT_EQ(lines.with("Unable to calculate appropriate zoom level for bounds").size(), 1u);
    EXPECT_EQ(*f.map.getCameraOptions().zoom, zoom);
}

// Fitting a box to another bearing needs a turned view, but the map's own camera must not turn for
// it, not even briefly: the observer would hear of a change nobody asked for. With a bearing
// given, the result carries the pitch too, here the current 0.
TEST(Map, CameraForLatLngsWithABearingLeavesTheCameraAlone) {
    Fixture f;
    const CameraOptions before = f.map.getCameraOptions();
    const CameraOptions turned = f.map.cameraForLatLngBounds(LatLngBounds(LatLng(-10, -20), LatLng(10, 20)),
                                                             EdgeInsets(), 90.0, std::nullopt);
    EXPECT_NEAR(*turned.bearing, 90, 1e-9);
    EXPECT_EQ(*turned.pitch, 0);
    EXPECT_TRUE(turned.zoom);
    EXPECT_EQ(f.map.getCameraOptions(), before);
    EXPECT_TRUE(f.observer.calls.empty());
}

// Misuse is not thrown at the caller but handed to the callback before renderStillImage returns,
// so the message can be read right after the call.
TEST(Map, StillImageMisuseAnswersThroughTheCallback) {
    {
        Fixture f(MapMode::Continuous);
        std::string message;
        f.map.renderStillImage([&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const util::MisuseException& e) {
                message = e.what();
            }
        });
        EXPECT_EQ(message, "Map is not in static or tile image render modes");
    }
    {
        Fixture f(MapMode::Static);
        int firstAnswers = 0;
        f.map.renderStillImage([&](std::exception_ptr) { firstAnswers++; });
        std::string message;
        f.map.renderStillImage([&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const util::MisuseException& e) {
                message = e.what();
            }
        });
        EXPECT_EQ(message, "Map is currently rendering an image");
        // The refused second request must not disturb the first: that one is still unanswered, and
        // the last update still carries a request.
        EXPECT_EQ(firstAnswers, 0);
        EXPECT_TRUE(f.frontend.last().stillImageRequest);
    }
    {
        Fixture f(MapMode::Tile);
        test::LogLines lines;
        // With no callback there is nobody to answer, so the error can only go to the log, and no
        // update is sent.
        f.map.renderStillImage({});
        EXPECT_TRUE(lines.contains("StillImageCallback not set"));
        EXPECT_TRUE(f.frontend.updates.empty());
    }
}

TEST(Map, StillModeSendsOnlyForARequestAtTheLastTimePoint) {
    Fixture f(MapMode::Static);
    CameraOptions camera;
    camera.zoom = 3;
    f.map.jumpTo(camera);
    f.map.triggerRepaint();
    EXPECT_TRUE(f.frontend.updates.empty());
    // The jump was reported as a camera change even though no update went out. Clearing it lets
    // the check further down look for frame calls alone.
    f.observer.calls.clear();

    int answers = 0;
    std::exception_ptr answer;
    f.map.renderStillImage([&](std::exception_ptr error) {
        answers++;
        answer = error;
    });
    ASSERT_EQ(f.frontend.updates.size(), 1u);
    // The largest time point puts each transition at its end, so a still image never shows one
    // half done.
    EXPECT_EQ(f.frontend.last().timePoint, TimePoint::max());
    EXPECT_TRUE(f.frontend.last().stillImageRequest);
    // The jump made earlier sent nothing, but its zoom is in the request's update.
    EXPECT_EQ(f.frontend.last().transformState.getZoom(), 3);

    // Partial frames do not end it; the first full one does, and the map hears of no frame.
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Partial, false, false, {});
    EXPECT_EQ(answers, 0);
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Full, false, false, {});
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(f.observer.calls.empty());

    // A resource error ends the next request with that error.
    f.map.renderStillImage([&](std::exception_ptr error) {
        answers++;
        answer = error;
    });
    f.renderer().onResourceError(std::make_exception_ptr(std::runtime_error("tile failed")));
    EXPECT_EQ(answers, 2);
    EXPECT_NE(answer, nullptr);
    f.map.triggerRepaint();
    // Two requests made two updates. The request that failed is over as well, so a repaint again
    // sends nothing.
    EXPECT_EQ(f.frontend.updates.size(), 2u);
}

// Runs through the renderer's callbacks for the map and its frames in tile mode; none may reach
// the map's observer.
TEST(Map, StillModeStaysSilentAboutFrames) {
    Fixture f(MapMode::Tile);
    f.renderer().onWillStartRenderingMap();
    f.renderer().onWillStartRenderingFrame();
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Full, false, false, {});
    f.renderer().onDidFinishRenderingMap();
    EXPECT_TRUE(f.observer.calls.empty());
}

// What follows a frame depends on three things: whether it was full, whether it wants a repaint,
// and whether a transition is running. A repaint or a transition brings another update; only a
// full frame with neither makes the map idle.
TEST(Map, FramesInContinuousMode) {
    Fixture f;
    f.renderer().onWillStartRenderingMap();
    f.renderer().onWillStartRenderingFrame();
    // Partial, nothing wanted: neither an update nor idle.
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Partial, false, false, {});
    EXPECT_TRUE(f.frontend.updates.empty());
    // A repaint wanted: an update.
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Partial, true, false, {});
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    // Full and nothing wanted: idle.
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Full, false, false, {});
    EXPECT_EQ(f.observer.calls,
              (std::vector<std::string>{"willStartRenderingMap", "willStartRenderingFrame",
                                        "didFinishRenderingFrame partial", "didFinishRenderingFrame partial",
                                        "didFinishRenderingFrame full", "didBecomeIdle"}));
    EXPECT_TRUE(f.map.isFullyLoaded() == f.map.getStyle().isLoaded());

    // A running transition keeps the frames coming and the map busy.
    f.observer.calls.clear();
    f.frontend.updates.clear();
    // An hour is far longer than the test takes, so the transition is sure to be running when the
    // next frame ends.
    f.map.scaleBy(4, std::nullopt, AnimationOptions(std::chrono::hours(1)));
    // Starting the transition sends an update too; clearing it leaves only the one caused by the
    // frame.
    f.frontend.updates.clear();
    f.renderer().onDidFinishRenderingFrame(RendererObserver::RenderMode::Full, false, false, {});
    EXPECT_EQ(f.frontend.updates.size(), 1u);
    EXPECT_EQ(std::count(f.observer.calls.begin(), f.observer.calls.end(), "didBecomeIdle"), 0);
}

// The style gives its centre as longitude, then latitude, so [30, 20] becomes latitude 20 and
// longitude 30.
TEST(Map, AFreshMapAdoptsTheFirstStylesCameraOnce) {
    Fixture f;
    f.map.getStyle().loadJSON(styleWithCamera);
    CameraOptions camera = f.map.getCameraOptions();
    EXPECT_NEAR(camera.center->latitude(), 20, 1e-9);
    EXPECT_NEAR(camera.center->longitude(), 30, 1e-9);
    EXPECT_EQ(camera.zoom, 4);
    EXPECT_NEAR(*camera.bearing, 45, 1e-9);
    EXPECT_NEAR(*camera.pitch, 30, 1e-9);
    ASSERT_FALSE(f.frontend.updates.empty());
    // The adopted camera must also reach the renderer, not only the map's getters.
    EXPECT_EQ(f.frontend.last().transformState.getZoom(), 4);
    // The style's layer and the annotations' points layer.
    EXPECT_EQ(f.frontend.last().layers->size(), 2u);
    EXPECT_EQ(f.observer.calls.front(), "willStartLoadingMap");
    EXPECT_EQ(f.observer.calls.back(), "didFinishLoadingStyle");

    // A second style keeps the camera.
    f.map.getStyle().loadJSON(R"({"version": 8, "center": [-50, -10], "zoom": 7, "layers": []})");
    camera = f.map.getCameraOptions();
    EXPECT_EQ(camera.zoom, 4);
    EXPECT_NEAR(camera.center->longitude(), 30, 1e-9);
}

// A jump made before the first style counts as the user's choice. The style's camera is then left
// out as a whole: even the bearing, which the jump did not set, stays at 0 instead of 45.
TEST(Map, ACameraOperationKeepsTheStylesCameraOut) {
    Fixture f;
    CameraOptions camera;
    camera.center = LatLng(-5, -6);
    camera.zoom = 2;
    f.map.jumpTo(camera);
    f.map.getStyle().loadJSON(styleWithCamera);
    const CameraOptions now = f.map.getCameraOptions();
    EXPECT_EQ(now.zoom, 2);
    EXPECT_NEAR(now.center->longitude(), -6, 1e-9);
    EXPECT_EQ(*now.bearing, 0);
}

// With the style's camera left out, no camera change follows the load to send an update. The load
// has to send one itself with the style marked as loaded, or the renderer would be left with the
// earlier, unloaded state.
TEST(Map, AStyleWithNothingToFetchReachesTheRendererAsLoadedAfterACameraOperation) {
    Fixture f;
    CameraOptions camera;
    camera.zoom = 2;
    f.map.jumpTo(camera);
    f.frontend.updates.clear();
    f.map.getStyle().loadJSON(styleWithCamera);
    ASSERT_FALSE(f.frontend.updates.empty());
    EXPECT_TRUE(f.frontend.updates.back()->styleLoaded);
}

TEST(Map, LoadingEndsWithTheFirstFullMapRender) {
    Fixture f;
    // No style is loading yet, so a finished render has no loading to end and is not reported.
    f.renderer().onDidFinishRenderingMap();
    EXPECT_TRUE(f.observer.calls.empty());

    f.map.getStyle().loadJSON(styleWithCamera);
    f.observer.calls.clear();
    f.renderer().onDidFinishRenderingMap();
    // The second call adds nothing: the end of loading is reported once for a load, however often
    // the map is rendered in full.
    f.renderer().onDidFinishRenderingMap();
    EXPECT_EQ(f.observer.calls, (std::vector<std::string>{"didFinishRenderingMap", "didFinishLoadingMap"}));
}

TEST(Map, StyleFailuresCarryTheirCode) {
    Fixture f;
    f.map.getStyle().loadJSON("{");
    ASSERT_FALSE(f.observer.calls.empty());
    // rfind with position 0 tests how the text starts, which leaves the parser's own wording after
    // the prefix open.
    EXPECT_EQ(f.observer.calls.back().rfind("didFailLoadingMap 0 Failed to parse style: ", 0), 0u)
        << f.observer.calls.back();

    f.map.getStyle().loadURL("file:///nonexistent/vellora/style.json");
    // Unlike JSON handed over as text, a URL is answered later by the file source, so the failure
    // has to be waited for.
    ASSERT_TRUE(test::waitFor([&] { return f.observer.calls.back().rfind("didFailLoadingMap", 0) == 0; }));
    EXPECT_EQ(f.observer.calls.back().rfind("didFailLoadingMap 1 loading style failed: ", 0), 0u)
        << f.observer.calls.back();
}

// A style that has already failed can't give a proper still image, so the request is answered
// within the call with the style's own exception and nothing is sent to the renderer.
TEST(Map, AStillRenderReportsTheStylesError) {
    Fixture f(MapMode::Static);
    f.map.getStyle().loadJSON(
        R"({"version": 8, "sprite": "file:///nonexistent/vellora/sprite", "layers": []})");
    // The sprite is fetched after loadJSON has returned; asking for the image sooner would find no
    // error yet.
    ASSERT_TRUE(test::waitFor([&] { return f.map.getStyle().getLastError() != nullptr; }));
    std::exception_ptr answer;
    f.map.renderStillImage([&](std::exception_ptr error) { answer = error; });
    EXPECT_EQ(answer, f.map.getStyle().getLastError());
    EXPECT_TRUE(f.frontend.updates.empty());
}

TEST(Map, MissingAndUnusedStyleImages) {
    Fixture f;
    f.map.getStyle().addImage(image("a"));
    f.map.getStyle().addImage(image("b"));
    f.map.getStyle().addImage(image("c"));
    f.observer.calls.clear();
    f.frontend.updates.clear();

    int done = 0;
    // The style already has "a", so the observer is not asked for it. "z" is truly missing and is
    // reported, and its callback runs although the observer adds nothing, or the renderer would
    // wait for an image that never comes. Both cases send an update.
    f.renderer().onStyleImageMissing("a", [&] { done++; });
    f.renderer().onStyleImageMissing("z", [&] { done++; });
    EXPECT_EQ(done, 2);
    EXPECT_EQ(f.observer.calls, (std::vector<std::string>{"styleImageMissing z"}));
    EXPECT_EQ(f.frontend.updates.size(), 2u);

    // The renderer offers three images for removal; the observer holds on to "b", so only "a" and
    // "c" leave the style.
    f.observer.keep = {"b"};
    f.renderer().onRemoveUnusedStyleImages({"a", "b", "c"});
    EXPECT_FALSE(f.map.getStyle().getImage("a"));
    EXPECT_TRUE(f.map.getStyle().getImage("b"));
    EXPECT_FALSE(f.map.getStyle().getImage("c"));
}
