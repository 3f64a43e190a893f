#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::renderPixels;

namespace {

constexpr double pi = std::numbers::pi;

void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// The demo terrain (scripts/make-demo-dem.py): in world units x east and y south, metres.
constexpr double X0 = 0.5;
constexpr double Y0 = 0.34375;
constexpr double period = 5.0 / 1024;
constexpr double amplitude = 12000;

// The height's change per pixel of a zoom-6 tile of 256 pixels, east and south.
std::array<double, 2> gradientPerPixel(double x, double y) {
    const double k = 2 * pi / period;
    const double sx = std::sin(k * (x - X0));
    const double cx = std::cos(k * (x - X0));
    const double sy = std::sin(k * (y - Y0));
    const double cy = std::cos(k * (y - Y0));
    const double pixels = 256.0 * 64;
    return {amplitude * k * cx * sy / pixels, amplitude * k * sx * cy / pixels};
}

double rowLatitude(double row, int z) {
    return std::atan(std::sinh(pi * (1 - 2 * row / std::exp2(z)))) * 180 / pi;
}

// The region of the demo terrain at zoom 5 is one tile of 512 pixels: tile 16/11, whose zoom-6
// tiles of 256 pixels each are drawn one to one.
constexpr double regionLeft = 16 * 512;
constexpr double regionTop = 11 * 512;

LatLng regionCentre() {
    const double size = 512 * 32;
    const double x = regionLeft + 256;
    const double y = regionTop + 256;
    return {std::atan(std::sinh(pi * (1 - 2 * y / size))) * 180 / pi, x / size * 360 - 180};
}

std::string terrainStyle(const std::string& encoding, const std::string& paint) {
    return R"json({"version": 8, "sources": {"terrain": {"type": "raster-dem", "url": "mbtiles://)json" +
           test::demoDataPath("terrain-" + encoding + ".mbtiles") +
           R"json(", "tileSize": 256, "encoding": ")json" + encoding + R"json("}},
        "layers": [{"id": "ground", "type": "background", "paint": {"background-color": "#808080"}},
                   {"id": "relief", "type": "hillshade", "source": "terrain", "paint": {)json" +
           paint + "}}]}";
}

PixelImage renderTerrain(const std::string& encoding, const std::string& paint = {}) {
    PixelMapOptions options;
    options.size = {512, 512};
    const auto render = renderPixels(terrainStyle(encoding, paint), {regionCentre(), 5}, options);
    EXPECT_TRUE(render.errors.empty()) << render.errors.front();
    return render.image;
}

// The grey the hillshade of the default paint gives a screen pixel, from the surface's analytic
// slope: the preparation's Sobel of a sine product is the analytic derivative times the
// kernel's gains, stored in 8 bits, then lit as the shading program lights it (intensity 0.5,
// the light from 335 degrees, white highlight, black shadow and accent), over the grey ground.
double expectedGrey(std::uint32_t px, std::uint32_t py) {
    const double x = (regionLeft + px + 0.5) / (512 * 32);
    const double y = (regionTop + py + 0.5) / (512 * 32);
    const double step = 2 * pi / (period * 256 * 64);
    const double gain = std::sin(step) / step * (1 + std::cos(step)) / 2;
    const auto gradient = gradientPerPixel(x, y);
    std::array<double, 2> deriv;
    for (std::size_t i = 0; i < 2; ++i) {
        const double d = 2 * gradient[i] * gain / std::exp2(19.2562 - 6);
        const double stored = std::round(std::clamp(d / 2 + 0.5, 0.0, 1.0) * 255) / 255;
        deriv[i] = stored * 2 - 1;
    }
    const double tileRow = std::floor(y * 64);
    const double v = y * 64 - tileRow;
    const double top = rowLatitude(tileRow, 6);
    const double bottom = rowLatitude(std::min(tileRow + 1, 63.0), 6);
    const double scaleFactor = std::cos(((top - bottom) * (1 - v) + bottom) * pi / 180);
    const double slope = std::atan(1.25 * std::hypot(deriv[0], deriv[1]) / scaleFactor);
    const double aspect = deriv[0] != 0 ? std::atan2(deriv[1], -deriv[0]) : pi / 2 * (deriv[1] > 0 ? 1 : -1);
    const double azimuth = 335 * pi / 180 + pi;
    const double accentAlpha = 1 - std::cos(slope);
    const double shade = std::abs(std::fmod((aspect + azimuth) / pi + 0.5, 2.0) - 1);
    const double shadeAlpha = std::sin(slope);
    // Premultiplied: grey shade * sin(slope) over the accent's black, over the ground.
    const double colour = shade * shadeAlpha;
    const double alpha = accentAlpha * (1 - shadeAlpha) + shadeAlpha;
    return (colour + (128.0 / 255) * (1 - alpha)) * 255;
}

int grey(const PixelImage& image, std::uint32_t x, std::uint32_t y) {
    return image.at(x, y)[0];
}

} // namespace

TEST(HillshadePixels, TheShadeFollowsTheAnalyticSlopesIllumination) {
    const PixelImage image = renderTerrain("terrarium");
    ASSERT_FALSE(image.isEmpty());
    dump(image, "hillshade-terrarium");
    std::size_t compared = 0;
    std::size_t off = 0;
    double worst = 0;
    std::string worstAt;
    // The region's outer ring has no neighbour tiles: its edge slopes are one-sided.
    for (std::uint32_t y = 1; y < 511; ++y) {
        for (std::uint32_t x = 1; x < 511; ++x) {
            ++compared;
            const double difference = std::abs(grey(image, x, y) - expectedGrey(x, y));
            if (difference > worst) {
                worst = difference;
                worstAt = std::to_string(x) + ", " + std::to_string(y);
            }
            // The slopes pass through 8 bits in the prepared texture: a step of its rounding.
            off += difference > 4 ? 1 : 0;
        }
    }
    EXPECT_EQ(off, 0u) << "of " << compared << "; the worst " << worst << " at " << worstAt;
}

TEST(HillshadePixels, SlopesFacingTheLightAreLighterThanThoseFacingAway) {
    const PixelImage image = renderTerrain("terrarium");
    ASSERT_FALSE(image.isEmpty());
    // The light comes from 335 degrees (north-north-west). Pixels of the steepest slopes: those
    // rising towards the light (the ground falls away from it) against those facing away.
    const double towards[2] = {std::sin(335 * pi / 180), -std::cos(335 * pi / 180)};
    std::size_t lit = 0;
    std::size_t dark = 0;
    double litSum = 0;
    double darkSum = 0;
    for (std::uint32_t y = 8; y < 504; y += 3) {
        for (std::uint32_t x = 8; x < 504; x += 3) {
            const auto g =
                gradientPerPixel((regionLeft + x + 0.5) / (512 * 32), (regionTop + y + 0.5) / (512 * 32));
            const double length = std::hypot(g[0], g[1]);
            if (length < 0.8 * amplitude * 2 * pi / period / (256 * 64)) {
                continue;
            }
            // The slope faces where the ground falls: against the gradient.
            const double facing = -(g[0] * towards[0] + g[1] * towards[1]) / length;
            if (facing > 0.9) {
                litSum += grey(image, x, y);
                ++lit;
            } else if (facing < -0.9) {
                darkSum += grey(image, x, y);
                ++dark;
            }
        }
    }
    ASSERT_GT(lit, 50u);
    ASSERT_GT(dark, 50u);
    EXPECT_GT(litSum / lit, darkSum / dark + 40) << litSum / lit << " against " << darkSum / dark;
}

TEST(HillshadePixels, TileEdgesLeaveNoSeam) {
    // At zoom 5 the region's four zoom-6 tiles are drawn one to one, their edges along
    // x = 255 | 256 and y = 255 | 256. On the smooth surface the step between two pixels is the
    // mean of the steps beside it, but for the 8-bit rounding of the slopes; a border without
    // the neighbour's samples halves the slope at the tile's edge, a step several times larger.
    // Across the edges the steps keep within 2 of the steps beside them as often as they do
    // between any other columns or rows, and never by more than anywhere else.
    const PixelImage image = renderTerrain("caskel");
    ASSERT_FALSE(image.isEmpty());
    dump(image, "hillshade-caskel");
    struct Line {
        double worst = 0;
        std::size_t beyond = 0;
    };
    const auto line = [&](std::uint32_t k, bool vertical) {
        Line result;
        const auto at = [&](std::uint32_t i, std::uint32_t j) {
            return vertical ? grey(image, j, i) : grey(image, i, j);
        };
        for (std::uint32_t i = 2; i < 510; ++i) {
            const double across = at(i, k) - at(i, k - 1);
            const double beside = (at(i, k - 1) - at(i, k - 2) + at(i, k + 1) - at(i, k)) / 2.0;
            const double off = std::abs(across - beside);
            result.worst = std::max(result.worst, off);
            result.beyond += off > 2 ? 1 : 0;
        }
        return result;
    };
    for (const bool vertical : {true, false}) {
        Line elsewhere;
        for (std::uint32_t k = 3; k < 509; ++k) {
            // The lines beside the edges see its step too.
            if (k < 254 || k > 258) {
                const Line other = line(k, vertical);
                elsewhere.worst = std::max(elsewhere.worst, other.worst);
                elsewhere.beyond = std::max(elsewhere.beyond, other.beyond);
            }
        }
        const Line seam = line(256, vertical);
        EXPECT_LE(seam.worst, elsewhere.worst) << (vertical ? "columns" : "rows");
        EXPECT_LE(seam.beyond, elsewhere.beyond) << (vertical ? "columns" : "rows");
        EXPECT_LE(elsewhere.worst, 6) << "the surface is smooth";
    }
}

TEST(HillshadePixels, BothEncodingsOfOneTerrainShadeAlike) {
    const PixelImage terrarium = renderTerrain("terrarium");
    const PixelImage caskel = renderTerrain("caskel");
    ASSERT_EQ(terrarium.size, caskel.size);
    std::size_t off = 0;
    for (std::size_t i = 0; i < terrarium.rgba.size(); ++i) {
        // The two round the heights to other steps (0.1 m and 1 m): a step of the slopes' 8 bits.
        off += std::abs(int(terrarium.rgba[i]) - int(caskel.rgba[i])) > 3 ? 1 : 0;
    }
    EXPECT_EQ(off, 0u);
}
