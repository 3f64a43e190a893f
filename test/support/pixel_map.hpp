#pragma once

#include <vlr/gfx/types.hpp>
#include <vlr/map/mode.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/geo.hpp>
#include <vlr/util/size.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vlr {
class Map;
} // namespace vlr

namespace vlr::test {

// RGBA bytes, top row first, with premultiplied alpha as the framebuffer holds them.
struct PixelImage {
    Size size;
    std::vector<std::uint8_t> rgba;

    bool isEmpty() const { return rgba.empty(); }
    // Out-of-range points answer transparent black.
    std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const;
    // A PNG (whose alpha is straight), to look at a rendering or a reference; false when it
    // cannot be written.
    bool save(const std::string& path) const;
    // Any image Qt reads, premultiplied; empty when it cannot be read.
    static PixelImage load(const std::string& path);
};

struct PixelCamera {
    LatLng center;
    double zoom = 0;
    double bearing = 0;
    // Degrees.
    double pitch = 0;
};

struct PixelMapOptions {
    // In logical pixels; the image has the size times the pixel ratio.
    Size size{512, 512};
    float pixelRatio = 1.0f;
    gfx::ContextMode contextMode = gfx::ContextMode::Unique;
    // Every frame carries these debug flags, and with the overdraw inspector's bit every program
    // compiles with OVERDRAW_INSPECTOR: the map itself sets neither.
    MapDebugOptions debugOptions = 0;
    // Before the first frame, the host's framebuffer colour (the only colour the shared context
    // mode leaves where nothing is drawn).
    std::array<float, 4> hostClearColor{0, 0, 0, 0};
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Added to the style once its document is loaded, as the Qt API adds images.
    std::vector<style::Image> images;
    // Runs once the style has loaded, before the still image is asked for (to add annotations).
    std::function<void(Map&)> beforeRender;
};

struct PixelRender {
    // Empty unless the still image finished.
    PixelImage image;
    // The still image's error and the map's loading failures, in order; empty on success.
    std::vector<std::string> errors;
};

// Renders one still image of a style document through an engine map in static mode, the test
// renderer frontend and a renderer on the test GL backend, waiting (on the calling thread, which
// must be the Qt application's, under a display) until the map answers or the timeout passes.
PixelRender renderPixels(const std::string& styleJSON, const PixelCamera& camera,
                         const PixelMapOptions& options = {});

// "mbtiles://" and the absolute path of the demo archive: layers "countries" (with "continent")
// and "places".
std::string demoArchiveURL();

// Runs test/support/gdal_reference.py with the arguments; answers the empty text on success,
// else the exit status and the script's error output.
std::string runGdalReference(const std::vector<std::string>& arguments);

} // namespace vlr::test
