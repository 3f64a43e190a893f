/*
 * Renders a location indicator at (0, 0) over a white background and probes single pixels for the
 * size of its accuracy circle and the place of its image. The style has no sources; the green
 * image reaches the layer through the options, under the id "dot" that `top-image` names. The
 * expected radii are computed here from the ellipsoid and the Mercator projection.
 */
#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

using Pixel = std::array<std::uint8_t, 4>;
const Pixel white{255, 255, 255, 255};
const Pixel red{255, 0, 0, 255};
const Pixel green{0, 255, 0, 255};

// The colour is copied unchanged into a premultiplied image, which is right for opaque colours; a
// translucent one would have to be premultiplied by the caller.
style::Image solid(const std::string& id, std::uint32_t side, const Pixel& colour) {
    PremultipliedImage image({side, side});
    for (std::size_t i = 0; i < image.bytes(); i += 4) {
        std::copy(colour.begin(), colour.end(), image.data.get() + i);
    }
    return style::Image(id, std::move(image), 1.0f);
}

} // namespace

TEST(LocationIndicatorPixels, TheCircleHasItsRadiusInPixelsAndTheImageSitsOnThePosition) {
    const double radius = 1000000;
    const std::string style = R"({"version": 8, "sources": {}, "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "me", "type": "location-indicator", "layout": {"top-image": "dot"}, "paint": {
    "location": [0, 0, 0], "accuracy-radius": )" +
                              std::to_string(radius) + R"(,
    "accuracy-radius-color": "#ff0000", "accuracy-radius-border-color": "#ff0000"}}]})";
    PixelMapOptions options;
    options.images.push_back(solid("dot", 16, green));
    const PixelRender result = renderPixels(style, {{0, 0}, 3}, options);
    ASSERT_TRUE(result.errors.empty()) << result.errors.front();
    const PixelImage& image = result.image;
    dump(image, "location-indicator");
    ASSERT_EQ(image.size, (Size{512, 512}));

    // On the WGS84 ellipsoid at the equator a degree of longitude is a·π/180 metres, a degree of
    // latitude a·(1 - e²)·π/180; at zoom 3 the world is 4096 pixels round.
    const double degree = 6378137.0 * std::numbers::pi / 180.0;
    const double pixelsPerDegree = 4096.0 / 360.0;
    // About 8.98 degrees, or 102.2 pixels.
    const double east = radius / degree * pixelsPerDegree;
    const double northDegrees = radius / (degree * (1 - 0.00669437999014));
    // About 9.04 degrees of latitude, which Mercator stretches to 103.3 pixels, so the circle is
    // slightly taller than wide.
    const double north = std::log(std::tan(std::numbers::pi / 4 + northDegrees * std::numbers::pi / 360)) *
                         180 / std::numbers::pi * pixelsPerDegree;
    const auto at = [&](double x, double y) {
        return image.at(static_cast<std::uint32_t>(std::floor(256 + x)),
                        static_cast<std::uint32_t>(std::floor(256 + y)));
    };
    // Probing two pixels to either side of the edge avoids its antialiasing and allows exact
    // comparison.
    for (const int sign : {-1, 1}) {
        EXPECT_EQ(at(sign * (east - 2), 0), red) << sign * east;
        EXPECT_EQ(at(sign * (east + 2), 0), white) << sign * east;
        EXPECT_EQ(at(0, sign * (north - 2)), red) << sign * north;
        EXPECT_EQ(at(0, sign * (north + 2)), white) << sign * north;
        // The 16-pixel image, centred on the position, over the disc.
        EXPECT_EQ(at(sign * 7.5, sign * 7.5), green);
        // With the line above, both signs together reach the image's four corner pixels, at
        // columns and rows 248 and 263.
        EXPECT_EQ(at(sign * 7.5, -sign * 7.5), green);
        EXPECT_EQ(at(sign * 9.5, 0), red);
        EXPECT_EQ(at(0, sign * 9.5), red);
    }
}
