#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelMapOptions;
using vlr::test::renderPixels;

namespace {

// A fill over the whole world, so that every tile of the source is used by a rendered layer.
const std::string worldStyle = R"({"version": 8, "sources": {"world": {"type": "geojson", "data": {
  "type": "Feature", "properties": {}, "geometry": {"type": "Polygon",
    "coordinates": [[[-179, -84], [179, -84], [179, 84], [-179, 84], [-179, -84]]]}}}},
 "layers": [
  {"id": "bg", "type": "background", "paint": {"background-color": "#ffffff"}},
  {"id": "world", "type": "fill", "source": "world",
   "paint": {"fill-color": "#ffffff", "fill-antialias": false}}]})";

using RGBA = std::array<std::uint8_t, 4>;
constexpr RGBA white{255, 255, 255, 255};
constexpr RGBA red{255, 0, 0, 255};

void dump(const test::PixelImage& image, const char* name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name);
    }
}

} // namespace

TEST(TileDebugPixels, BordersOutlineEveryRenderedTile) {
    // At zoom 2 the world is 2048 pixels across and its tiles 512. A view whose top-left corner
    // lies on the world pixel (400, 400) shows parts of the tiles that meet on its columns and
    // rows 112 and 624; 1024 pixels show 3 × 3 tiles. The lines are 4 pixels wide, times the
    // pixel ratio.
    const double corner = 400 + 512;
    struct Case {
        float ratio;
        std::uint32_t size; // logical pixels
    };
    for (const Case& c : {Case{1, 1024}, Case{2, 512}}) {
        SCOPED_TRACE(c.ratio);
        PixelMapOptions options;
        options.size = {c.size, c.size};
        options.pixelRatio = c.ratio;
        options.debugOptions = 0x2;
        // The view's centre is half the logical size from its corner.
        const double centre = corner - 512 + c.size / 2.0;
        const double centreLon = centre / 2048 * 360 - 180;
        const double centreLat =
            std::atan(std::sinh(std::numbers::pi * (1 - 2 * centre / 2048))) * 180 / std::numbers::pi;
        const auto render = renderPixels(worldStyle, {{centreLat, centreLon}, 2}, options);
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        const auto& image = render.image;
        const auto device = static_cast<std::uint32_t>(c.size * c.ratio);
        ASSERT_EQ(image.size.width, device);
        dump(image, c.ratio == 1 ? "tile-borders.png" : "tile-borders-2x.png");
        const auto half = static_cast<std::uint32_t>(2 * c.ratio);
        std::vector<std::uint32_t> edges;
        std::vector<std::uint32_t> inside{0, device - 1};
        for (const std::uint32_t seam : {112u, 624u}) {
            const auto at = static_cast<std::uint32_t>(seam * c.ratio);
            if (at >= device) {
                continue;
            }
            for (std::uint32_t k = at - half; k < at + half; ++k) {
                edges.push_back(k);
            }
            inside.push_back(at - half - 2);
            inside.push_back(at + half + 1);
        }
        ASSERT_FALSE(edges.empty());
        for (std::uint32_t along = 20; along < device; along += 97) {
            for (const std::uint32_t edge : edges) {
                EXPECT_EQ(image.at(edge, along), red) << "column " << edge << " at row " << along;
                EXPECT_EQ(image.at(along, edge), red) << "row " << edge << " at column " << along;
            }
        }
        for (const std::uint32_t x : inside) {
            for (const std::uint32_t y : inside) {
                EXPECT_EQ(image.at(x, y), white) << x << ", " << y;
            }
        }
    }
}

TEST(TileDebugPixels, StatusTextSitsAtTheTopLeftOfEachTileWithoutBorders) {
    PixelMapOptions options;
    options.debugOptions = 0x4;
    const auto render = renderPixels(worldStyle, {{0, 0}, 2}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    const auto& image = render.image;
    dump(image, "tile-status.png");
    // The text runs from tile unit 50 on a baseline at 200 with strokes up to 125 units above it:
    // pixels 3 to some 150 across and 4 to 15 down from the tile's corner (16 units a pixel).
    // The white outline under it does not show on white; the black text does. Only the tile
    // whose corner is at 256, 256 has its corner in view.
    std::size_t dark = 0;
    for (std::uint32_t y = 256; y < 276; ++y) {
        for (std::uint32_t x = 256; x < 500; ++x) {
            const RGBA p = image.at(x, y);
            dark += (p[0] < 128 && p[1] < 128 && p[2] < 128) ? 1 : 0;
            EXPECT_NE(p, red) << "no borders";
        }
    }
    EXPECT_GT(dark, 50u);
    std::size_t darkElsewhere = 0;
    for (std::uint32_t y = 100; y < 240; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x) {
            const RGBA p = image.at(x, y);
            darkElsewhere += (p[0] < 128 && p[1] < 128 && p[2] < 128) ? 1 : 0;
        }
    }
    EXPECT_EQ(darkElsewhere, 0u) << "no text below the first line";
}

TEST(TileDebugPixels, NoDebugOptionsDrawNothingOfIt) {
    const auto render = renderPixels(worldStyle, {{0, 0}, 2});
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    for (const std::uint32_t v : {0u, 256u, 511u}) {
        EXPECT_EQ(render.image.at(v, 100), white);
        EXPECT_EQ(render.image.at(100, v), white);
    }
}
