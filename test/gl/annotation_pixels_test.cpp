/*
 * Renders a small world map with annotations added just before the frame, then measures in the
 * pixels where each one landed. The expected place comes from a Web Mercator projection written
 * out here, so it does not rest on the map's own arithmetic. The measured place is the bounding
 * box of the pixels close to the annotation's colour. The two are compared to within a pixel,
 * since an edge seldom falls exactly between pixels.
 */
#include "support/pixel_map.hpp"

#include <vlr/annotation/annotation.hpp>
#include <vlr/map/map.hpp>
#include <vlr/style/image.hpp>
#include <vlr/util/image.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

// Saves the image only when the environment variable names a folder, so an ordinary run writes no
// files.
void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// The demo's countries in grey on white, so that the annotations' pure colours stand out.
std::string demoStyle() {
    // The raw string is closed and reopened around the archive's URL, which goes in unchanged and
    // so must need no JSON escaping.
    return R"json({"version": 8, "sources": {"ne": {"type": "vector", "url": ")json" +
           test::demoArchiveURL() +
           R"json("}}, "layers": [
        {"id": "background", "type": "background", "paint": {"background-color": "#ffffff"}},
        {"id": "land", "type": "fill", "source": "ne", "source-layer": "countries",
         "paint": {"fill-color": "#c0c0c0"}}]})json";
}

// Web Mercator, in pixels of a 512-pixel view centred on (0, 0) at the zoom.
struct ScreenPoint {
    double x;
    double y;
};
ScreenPoint project(double longitude, double latitude, double zoom) {
    // At zoom 1 the world is 1024 pixels wide. Longitude 20 lies 200 / 360 × 1024 ≈ 568.9 from its
    // left edge and, once the world's centre is moved from 512 to 256, at about 312.9 in the view.
    const double world = 512.0 * std::exp2(zoom);
    const double x = (longitude + 180.0) / 360.0 * world;
    const double sine = std::sin(latitude * std::numbers::pi / 180.0);
    // Screen y grows southward, so northern latitudes give smaller values; the equator gives
    // log(1) = 0 and y = 256 in the view. At a pole the result is infinite, so latitudes must stay
    // short of 90.
    const double y = (0.5 - 0.25 * std::log((1 + sine) / (1 - sine)) / std::numbers::pi) * world;
    return {x - world / 2 + 256.0, y - world / 2 + 256.0};
}

struct Box {
    // The starting values make the first matching pixel set all four sides through min and max.
    // With no match the count stays 0 and right lies left of left. The right and bottom sides are
    // the last matching pixels, not the ones after them.
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = -1;
    int bottom = -1;
    std::size_t count = 0;
};

// The extent of the pixels of that colour, each channel within 8.
Box extentOf(const PixelImage& image, const std::array<int, 3>& colour) {
    Box box;
    for (std::uint32_t y = 0; y < image.size.height; ++y) {
        for (std::uint32_t x = 0; x < image.size.width; ++x) {
            const auto p = image.at(x, y);
            bool match = true;
            for (std::size_t c = 0; c < 3; ++c) {
                // Edge pixels half blended with the background are left out: red over white gives
                // about 255, 128, 128, far beyond the tolerance.
                match = match && std::abs(int(p[c]) - colour[c]) <= 8;
            }
            if (match) {
                box.left = std::min(box.left, int(x));
                box.right = std::max(box.right, int(x));
                box.top = std::min(box.top, int(y));
                box.bottom = std::max(box.bottom, int(y));
                ++box.count;
            }
        }
    }
    return box;
}

} // namespace

TEST(AnnotationPixels, FillAndLineAnnotationsAreDrawnWhereTheyWerePlaced) {
    constexpr double zoom = 1;
    PixelMapOptions options;
    options.beforeRender = [](Map& map) {
        FillAnnotation fill{Polygon<double>{{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}}};
        fill.color = Color(1, 0, 0, 1);
        // The outline has the fill's colour, so that the edge is measured as part of the square.
        fill.outlineColor = Color(1, 0, 0, 1);
        map.addAnnotation(fill);
        LineAnnotation line{LineString<double>{{-60, 50}, {60, 50}}};
        line.color = Color(0, 0, 1, 1);
        line.width = 6.0f;
        map.addAnnotation(line);
    };
    // The projection above holds for this camera alone, centred on (0, 0) in a 512-pixel view, so
    // the two have to change together.
    const PixelRender render = renderPixels(demoStyle(), {{0, 0}, zoom, 0}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "annotations");

    // The square, in Mercator, covers the pixels whose centres lie within its projected corners.
    const ScreenPoint southwest = project(-20, -20, zoom);
    const ScreenPoint northeast = project(20, 20, zoom);
    const Box red = extentOf(render.image, {255, 0, 0});
    EXPECT_NEAR(red.left, southwest.x, 1.0);
    // One is added because the box ends on the last red pixel: a square from 199.1 to 312.9 fills
    // pixels 199 to 312, and 312 + 1 is its outer edge.
    EXPECT_NEAR(red.right + 1, northeast.x, 1.0);
    EXPECT_NEAR(red.top, northeast.y, 1.0);
    EXPECT_NEAR(red.bottom + 1, southwest.y, 1.0);
    // About 113.8 × 116.2, or 13,200 pixels. An outline one pixel wide would have only some 460,
    // far outside the 2 percent allowed.
    const double area = (northeast.x - southwest.x) * (southwest.y - northeast.y);
    EXPECT_NEAR(double(red.count), area, area * 0.02) << "filled, not just outlined";

    // The line: 6 pixels about latitude 50, ending at its end points (butt caps).
    const ScreenPoint west = project(-60, 50, zoom);
    const ScreenPoint east = project(60, 50, zoom);
    const Box blue = extentOf(render.image, {0, 0, 255});
    EXPECT_NEAR(blue.left, west.x, 1.0);
    EXPECT_NEAR(blue.right + 1, east.x, 1.0);
    // Both ends share a latitude, so the line is level and west.y is its middle along the whole
    // length, with half of the 6 pixels on each side.
    EXPECT_NEAR(blue.top, west.y - 3, 1.0);
    EXPECT_NEAR(blue.bottom + 1, west.y + 3, 1.0);

    // The demo's land is still drawn beneath and around them.
    EXPECT_GT(extentOf(render.image, {192, 192, 192}).count, 1000u);
}

namespace {

// A 16-pixel square of one colour, as the application hands the map an icon.
std::unique_ptr<style::Image> squareIcon(const std::string& name, const std::array<std::uint8_t, 3>& colour) {
    PremultipliedImage image({16, 16});
    // Each step covers one pixel of four bytes. With alpha at 255 the colour bytes are the same
    // premultiplied or not, so they can be stored as given.
    for (std::size_t i = 0; i < image.bytes(); i += 4) {
        image.data[i] = colour[0];
        image.data[i + 1] = colour[1];
        image.data[i + 2] = colour[2];
        image.data[i + 3] = 255;
    }
    return std::make_unique<style::Image>(name, std::move(image), 1.0f);
}

} // namespace

TEST(AnnotationPixels, ASymbolAnnotationShowsItsIconAtItsPointAndMovesWithIt) {
    constexpr double zoom = 1;
    const Point<double> first{30, 10};
    const Point<double> moved{-60, -30};
    const auto render = [&](bool move) {
        PixelMapOptions options;
        options.beforeRender = [&](Map& map) {
            map.addAnnotationImage(squareIcon("pin", {0, 200, 0}));
            const AnnotationID id = map.addAnnotation(SymbolAnnotation{first, "pin"});
            if (move) {
                // The update passes a whole annotation under the same id, so the icon has to be
                // named again. It comes before the frame is rendered; an icon left at the first
                // point would stretch the green box over both places and fail the size checks.
                map.updateAnnotation(id, SymbolAnnotation{moved, "pin"});
            }
        };
        return renderPixels(demoStyle(), {{0, 0}, zoom, 0}, options);
    };

    for (const bool move : {false, true}) {
        const PixelRender result = render(move);
        ASSERT_TRUE(result.errors.empty()) << result.errors.front();
        dump(result.image, move ? "symbol-annotation-moved" : "symbol-annotation");
        const Point<double>& at = move ? moved : first;
        const ScreenPoint centre = project(at.x, at.y, zoom);
        // The icon's own pixels, 16 × 16, centred on the point.
        const Box green = extentOf(result.image, {0, 200, 0});
        // The mean of the two outer edges: pixels 8 to 23, for example, have edges 8 and 24 and
        // their centre at 16.
        EXPECT_NEAR((green.left + green.right + 1) / 2.0, centre.x, 1.0) << move;
        EXPECT_NEAR((green.top + green.bottom + 1) / 2.0, centre.y, 1.0) << move;
        EXPECT_NEAR(green.right + 1 - green.left, 16, 1) << move;
        EXPECT_NEAR(green.bottom + 1 - green.top, 16, 1) << move;
        // A point between pixels can blend the icon's border away from the pure colour, so one
        // pixel on each side may be missing from the count.
        EXPECT_GE(green.count, 14u * 14u) << move;
    }
}
