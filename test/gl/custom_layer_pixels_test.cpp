/*
 * Lets a host draw with raw OpenGL between two style layers and checks that its pixels land in the
 * right place in the stack. withHost adds a custom layer that owns a ClearingHost, the engine
 * calls the host's render during the frame, and the host clears a scissored box to blue. The layer
 * owns the host, so the tests see it only through the shared HostRecord. A second run has the host
 * throw halfway through its GL calls, and the layers around it must still be drawn.
 */
#include <vlr/map/map.hpp>
#include <vlr/style/layers/custom_layer.hpp>
#include <vlr/style/style.hpp>

#include "support/log_lines.hpp"
#include "support/pixel_map.hpp"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelMapOptions;
using vlr::test::renderPixels;

namespace {

struct HostRecord {
    std::atomic<int> initialized{0};
    std::atomic<int> rendered{0};
    std::atomic<int> deinitialized{0};
    std::atomic<int> lost{0};
    // Starts at a zoom that no render reports, so reading 0 afterwards shows that render stored
    // it.
    std::atomic<double> zoom{-1};
};

// Clears a rectangle of the framebuffer (bottom-left origin) in its own colour with raw GL.
class ClearingHost final : public style::CustomLayerHost {
public:
    ClearingHost(std::shared_ptr<HostRecord> record_, bool throws_)
        : record(std::move(record_))
        , throws(throws_) {}

    void initialize() override { ++record->initialized; }
    void render(const style::CustomLayerFrameParameters& parameters) override {
        ++record->rendered;
        record->zoom = parameters.zoom;
        // Needs a context that is current on the calling thread, since currentContext returns null
        // otherwise. The host draws with the engine's context and creates none of its own.
        QOpenGLExtraFunctions* gl = QOpenGLContext::currentContext()->extraFunctions();
        gl->glEnable(GL_SCISSOR_TEST);
        gl->glScissor(100, 100, 200, 200);
        // The clear colour stays changed when render returns; on the normal path only the scissor
        // test is switched back.
        gl->glClearColor(0, 0, 1, 1);
        if (throws) {
            // Leaves the scissor test on behind the engine's back.
            throw std::runtime_error("host failure");
        }
        // glClear obeys the scissor box, so just those 200 × 200 pixels turn blue, whatever was
        // drawn there before.
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glDisable(GL_SCISSOR_TEST);
    }
    void contextLost() override { ++record->lost; }
    void deinitialize() override { ++record->deinitialized; }

    std::shared_ptr<HostRecord> record;
    bool throws;
};

// A red square below the custom layer and a green one above it, on white.
const std::string shapesStyle = R"({"version": 8, "sources": {"shapes": {"type": "geojson", "data": {
  "type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"kind": "below"}, "geometry": {"type": "Polygon",
    "coordinates": [[[-120, -70], [120, -70], [120, 70], [-120, 70], [-120, -70]]]}},
  {"type": "Feature", "properties": {"kind": "above"}, "geometry": {"type": "Polygon",
    "coordinates": [[[-10, -10], [10, -10], [10, 10], [-10, 10], [-10, -10]]]}}]}}},
 "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "below", "type": "fill", "source": "shapes", "filter": ["==", ["get", "kind"], "below"],
   "paint": {"fill-color": "#ff0000", "fill-antialias": false}},
  {"id": "above", "type": "fill", "source": "shapes", "filter": ["==", ["get", "kind"], "above"],
   "paint": {"fill-color": "#00ff00", "fill-antialias": false}}]})";

// The host is created when the callback runs and is moved into the layer. The callback keeps a
// reference to the record, which is what the test reads later.
PixelMapOptions withHost(std::shared_ptr<HostRecord> record, bool throws) {
    PixelMapOptions options;
    options.beforeRender = [record, throws](Map& map) {
        map.getStyle().addLayer(
            std::make_unique<style::CustomLayer>("custom", std::make_unique<ClearingHost>(record, throws)),
            "above");
    };
    return options;
}

using RGBA = std::array<std::uint8_t, 4>;
constexpr RGBA white{255, 255, 255, 255};
constexpr RGBA red{255, 0, 0, 255};
constexpr RGBA green{0, 255, 0, 255};
constexpr RGBA blue{0, 0, 255, 255};

} // namespace

TEST(CustomLayerPixels, TheHostsClearLandsBetweenTheLayersBelowAndAbove) {
    auto record = std::make_shared<HostRecord>();
    const auto render = renderPixels(shapesStyle, {{0, 0}, 0}, withHost(record, false));
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    const auto& image = render.image;
    // The pixel positions below hold only for an image of this width.
    ASSERT_EQ(image.size.width, 512u);
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/custom-layer.png");
    }
    // The scissor box is x 100-300 and, counted from the top, rows 212-412; the red square
    // x 85-427 and rows 115-397.
    EXPECT_EQ(image.at(110, 390), blue) << "the host's clear over the red square";
    EXPECT_EQ(image.at(290, 220), blue);
    EXPECT_EQ(image.at(256, 256), green) << "the layer above draws over the host";
    // Row 200 lies above the box, which starts at row 212, and also above the green square, which
    // starts near row 242.
    EXPECT_EQ(image.at(256, 200), red) << "the red square outside the host's box";
    EXPECT_EQ(image.at(95, 300), red);
    EXPECT_EQ(image.at(20, 20), white);
    // Row 405 is past the red square's last row, 397, but still inside the box, which ends at 412.
    EXPECT_EQ(image.at(200, 405), blue) << "the host clears the background below the red square too";
    EXPECT_EQ(record->initialized, 1);
    EXPECT_GE(record->rendered, 1);
    EXPECT_DOUBLE_EQ(record->zoom, 0);
    EXPECT_EQ(record->deinitialized, 1) << "torn down with the map";
    // An ordinary teardown goes through deinitialize alone; contextLost must not be called for it.
    EXPECT_EQ(record->lost, 0);
}

TEST(CustomLayerPixels, AHostThatThrowsIsSkippedAndTheFrameGoesOn) {
    test::LogLines log;
    auto record = std::make_shared<HostRecord>();
    const auto render = renderPixels(shapesStyle, {{0, 0}, 0}, withHost(record, true));
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    const auto& image = render.image;
    // The host throws before its glClear, so the red square beneath must be untouched.
    EXPECT_EQ(image.at(110, 390), red) << "nothing of the host's";
    EXPECT_EQ(image.at(256, 256), green) << "the layer above still draws";
    EXPECT_EQ(image.at(20, 20), white);
    EXPECT_GE(record->rendered, 1);
    // The line must have arrived before it is counted, and it must appear once even if render was
    // called several times.
    ASSERT_TRUE(log.waitFor("host failure"));
    EXPECT_EQ(log.with("host failure").size(), 1u);
}
