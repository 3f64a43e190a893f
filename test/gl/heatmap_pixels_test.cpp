/*
 * Checks rendered heatmaps pixel by pixel against densities worked out on the CPU from the same
 * points. A GDAL reference run lists the points in view pixels, texelDensities sums their kernels
 * on a half-resolution grid, and sample reads that grid back as a view pixel would. The first test
 * looks only at the extremes, full density and untouched ground, while the second compares the
 * density itself through a grey ramp. Both rest on one geometry: a square view holding the world
 * once at zoom 1, so the constants, the bounds given to GDAL and the camera must change together.
 */
#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelMapOptions;
using vlr::test::PixelRender;
using vlr::test::renderPixels;

namespace {

// Writes the image only when the environment variable names a folder, so an ordinary run leaves no
// files behind.
void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// The whole world at zoom 1.
constexpr std::uint32_t side = 1024;
// Half the side of the Web Mercator square in metres; as plus and minus bounds it makes GDAL's
// pixels line up with the view's.
constexpr double worldHalf = 20037508.342789244;
// Radius and intensity are repeated as literals in both tests' styles; a change here without one
// there makes the expected densities wrong.
constexpr double radius = 20;
constexpr double intensity = 1.5;
// One over the square root of two pi. Times the intensity it gives a lone point a peak of about
// 0.598, so two points on the same spot already pass full density, at about 1.197.
constexpr double gaussCoefficient = 0.3989422804014327;

struct ViewPoint {
    double x;
    double y;
};

// GDAL's reading of the archive's places at zoom 1, in pixels of the view.
std::vector<ViewPoint> placesByGdal(std::string& error) {
    // Removed with its contents when the function returns, so the points have to be read into
    // memory before then.
    QTemporaryDir folder;
    const std::string points = folder.filePath("places.txt").toStdString();
    const std::string h = std::to_string(worldHalf);
    // The error is handed back rather than asserted here; callers check that it is empty before
    // relying on the points.
    error = test::runGdalReference(
        {test::demoMBTilesPath(), "--zoom", "1", "--layer", "countries", "--bounds", "-" + h, "-" + h, h, h,
         "--size", std::to_string(side), std::to_string(side), "--output",
         folder.filePath("unused.png").toStdString(), "--points-layer", "places", "--points-output", points});
    std::vector<ViewPoint> result;
    std::ifstream in(points);
    // Reads pairs until one fails to parse; a file that can't be opened therefore gives an empty
    // list.
    for (ViewPoint p{}; in >> p.x >> p.y;) {
        result.push_back(p);
    }
    return result;
}

// A point's kernel reaches as far as it stays above 1 / 255 / 16 of full density: a square of
// this half side around it.
double kernelReach() {
    const double zero = 1.0 / 255.0 / 16.0;
    // Solves intensity * coefficient * exp(-d² / 2) = zero for d in standard deviations, then
    // scales by radius / 3 to pixels. With the constants above d is about 3.95, which makes the
    // reach about 26.3 pixels, beyond the radius of 20.
    return std::sqrt(-2.0 * std::log(zero / intensity / gaussCoefficient)) / 3.0 * radius;
}

// The density at the centres of the half-resolution texture's texels, (2i + 1, 2j + 1) in view
// pixels, added up over the kernels of the points, each a Gaussian of the radius over three
// standard deviations.
constexpr std::uint32_t half = side / 2;
std::vector<double> texelDensities(const std::vector<ViewPoint>& points) {
    const double reach = kernelReach();
    // Stored row by row, texel (i, j) at j * half + i. Sums are not capped at 1, since the
    // saturation check needs to know how far past full density a texel lies.
    std::vector<double> result(half * half, 0.0);
    for (const ViewPoint& p : points) {
        for (std::uint32_t j = 0; j < half; ++j) {
            const double dy = 2.0 * j + 1 - p.y;
            if (std::abs(dy) > reach) {
                continue;
            }
            for (std::uint32_t i = 0; i < half; ++i) {
                const double dx = 2.0 * i + 1 - p.x;
                if (std::abs(dx) > reach) {
                    continue;
                }
                // The factor 4.5 is 3² / 2, from a standard deviation of a third of the radius: at
                // 20 pixels from a point the kernel has fallen to exp(-4.5), about 1.1 percent of
                // its peak.
                result[j * half + i] +=
                    intensity * gaussCoefficient * std::exp(-4.5 * (dx * dx + dy * dy) / (radius * radius));
            }
        }
    }
    return result;
}

// What the view pixel samples of those texels, linearly between the four nearest, each held at
// full density at most as the texture holds it; and the smallest of the four unheld.
struct Sample {
    double density;
    double least;
};
Sample sample(const std::vector<double>& texels, std::uint32_t x, std::uint32_t y) {
    // Texel i is centred on view coordinate 2i + 1. Pixel 1 has its centre at 1.5, so u is 0.25:
    // three quarters of texel 0 and one quarter of texel 1.
    const double u = (x + 0.5) / 2 - 0.5;
    const double v = (y + 0.5) / 2 - 0.5;
    // Clamping repeats the border texel. For pixel 0, u is -0.25 and both indices become 0; for
    // pixel 1023, u is 511.25 and both become 511.
    const auto clampIndex = [](double i) { return std::clamp(static_cast<int>(i), 0, int(half) - 1); };
    const int i0 = clampIndex(std::floor(u));
    const int i1 = clampIndex(std::floor(u) + 1);
    const int j0 = clampIndex(std::floor(v));
    const int j1 = clampIndex(std::floor(v) + 1);
    const double fu = u - std::floor(u);
    const double fv = v - std::floor(v);
    const auto at = [&](int i, int j) { return texels[j * half + i]; };
    // The cap comes before the blending: texels of 3 and 0 mixed equally give 0.5, whereas capping
    // afterwards would give 1.
    const auto held = [&](int i, int j) { return std::min(at(i, j), 1.0); };
    const double top = held(i0, j0) * (1 - fu) + held(i1, j0) * fu;
    const double bottom = held(i0, j1) * (1 - fu) + held(i1, j1) * fu;
    return {top * (1 - fv) + bottom * fv, std::min({at(i0, j0), at(i1, j0), at(i0, j1), at(i1, j1)})};
}

// Whether any point's kernel square, widened by the margin, covers the pixel.
bool nearAnyPoint(const std::vector<ViewPoint>& points, std::uint32_t x, std::uint32_t y, double margin) {
    // The margin allows for the texture's coarseness: linear sampling can pick up a texel centred
    // 1.5 pixels away from the pixel's centre on either axis.
    const double reach = kernelReach() + margin;
    for (const ViewPoint& p : points) {
        if (std::abs(x + 0.5 - p.x) <= reach && std::abs(y + 0.5 - p.y) <= reach) {
            return true;
        }
    }
    return false;
}

// Web Mercator in view pixels, y growing southward. Longitude -10, latitude 60 lands near (483.6,
// 297.4). The poles have no finite y.
ViewPoint project(double longitude, double latitude) {
    const double sine = std::sin(latitude * std::numbers::pi / 180.0);
    return {(longitude + 180.0) / 360.0 * side,
            (0.5 - 0.25 * std::log((1 + sine) / (1 - sine)) / std::numbers::pi) * side};
}

// Every channel, alpha included, has to be within the tolerance by itself; differences are not
// added up.
bool near(const std::array<std::uint8_t, 4>& actual, const std::array<int, 4>& expected, int tolerance) {
    for (std::size_t c = 0; c < 4; ++c) {
        if (std::abs(int(actual[c]) - expected[c]) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(HeatmapPixels, EuropesPlacesReachTheRampsTopWhileEmptyOceanStaysTransparent) {
    std::string error;
    const std::vector<ViewPoint> places = placesByGdal(error);
    ASSERT_EQ(error, "");
    // Guards against a nearly empty reading, with which the comparisons below would prove little.
    ASSERT_GT(places.size(), 100u);
    const std::vector<double> texels = texelDensities(places);

    const std::string style = R"json({"version": 8, "sources": {"ne": {"type": "vector", "url": ")json" +
                              test::demoArchiveURL() + R"json("}}, "layers": [
        {"id": "heat", "type": "heatmap", "source": "ne", "source-layer": "places",
         "paint": {"heatmap-radius": 20, "heatmap-intensity": 1.5}}]})json";
    PixelMapOptions options;
    options.size = {side, side};
    const PixelRender render = renderPixels(style, {{0, 0}, 1, 0}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    ASSERT_EQ(render.image.size, (Size{side, side}));
    dump(render.image, "heatmap-places");

    // The default ramp's last pixel: red, a trace of yellow left.
    const std::array<int, 4> top{255, 3, 0, 255};
    // Pixels fall into three groups: surely saturated, surely empty, and the slopes between, which
    // are not judged here. The total of each judged group is kept beside its failures.
    std::size_t saturated = 0;
    std::size_t saturatedOff = 0;
    std::size_t empty = 0;
    std::size_t emptyOff = 0;
    std::string first;
    // North-west and south-east corners of a box around Europe, roughly x 483.6 to 597.3 and y
    // 297.4 to 405.6; the northern corner has the smaller y.
    const ViewPoint europe0 = project(-10, 60);
    const ViewPoint europe1 = project(30, 35);
    std::size_t saturatedInEurope = 0;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const auto pixel = render.image.at(x, y);
            // Past full density wherever the pixel samples the target, which adds the kernels up in
            // steps of 1 / 255.
            if (sample(texels, x, y).least >= 1.05) {
                ++saturated;
                if (x >= europe0.x && x <= europe1.x && y >= europe0.y && y <= europe1.y) {
                    ++saturatedInEurope;
                }
                if (!near(pixel, top, 3)) {
                    // Only the first mismatch in row order is described, which keeps the failure
                    // message short.
                    if (saturatedOff++ == 0) {
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " +
                                std::to_string(pixel[2]) + ", " + std::to_string(pixel[3]);
                    }
                }
            } else if (!nearAnyPoint(places, x, y, 3)) {
                ++empty;
                if (pixel != std::array<std::uint8_t, 4>{0, 0, 0, 0}) {
                    ++emptyOff;
                }
            }
        }
    }
    // Without these minimum counts, the checks for zero mismatches would also pass if no pixel had
    // been judged at all.
    EXPECT_GT(saturatedInEurope, 100u) << "Europe's cluster is at full density";
    EXPECT_EQ(saturatedOff, 0u) << "of " << saturated << ", first " << first;
    EXPECT_GT(empty, side * side / 2) << "most of the world is far from any place";
    EXPECT_EQ(emptyOff, 0u) << "of " << empty;

    // The South Pacific, far from every place.
    const ViewPoint ocean = project(-130, -40);
    // Confirms the premise before the pixel is read; the coordinates, about (142.2, 636.3), are
    // truncated to pixel (142, 636).
    ASSERT_FALSE(nearAnyPoint(places, ocean.x, ocean.y, 3));
    EXPECT_EQ(render.image.at(ocean.x, ocean.y), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(HeatmapPixels, ALinearRampShowsTheDensityOfTheKernelsAddedUp) {
    std::string error;
    const std::vector<ViewPoint> places = placesByGdal(error);
    ASSERT_EQ(error, "");
    const std::vector<double> texels = texelDensities(places);

    // Grey levels of the density, opaque everywhere.
    const std::string style = R"json({"version": 8, "sources": {"ne": {"type": "vector", "url": ")json" +
                              test::demoArchiveURL() + R"json("}}, "layers": [
        {"id": "heat", "type": "heatmap", "source": "ne", "source-layer": "places",
         "paint": {"heatmap-radius": 20, "heatmap-intensity": 1.5, "heatmap-color":
           ["interpolate", ["linear"], ["heatmap-density"], 0, "rgba(0, 0, 0, 1)", 1, "rgba(255, 255, 255, 1)"]}}]})json";
    PixelMapOptions options;
    options.size = {side, side};
    const PixelRender render = renderPixels(style, {{0, 0}, 1, 0}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "heatmap-density");
    double worst = 0;
    double sum = 0;
    std::string where;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // The ramp runs from black to white, so red alone carries the density: 0.5 is expected
            // as 127.5. The expectation stays unrounded, so even an exact render can be off by
            // half a level.
            const double expected = sample(texels, x, y).density * 255;
            const double off = std::abs(render.image.at(x, y)[0] - expected);
            sum += off;
            if (off > worst) {
                worst = off;
                where = std::to_string(x) + ", " + std::to_string(y) + ": " +
                        std::to_string(render.image.at(x, y)[0]) + " for " + std::to_string(expected);
            }
        }
    }
    // Two limits work together: the worst pixel may stray by less than 6 levels of 255, while the
    // mean under 0.3 catches a slight shift spread over the whole image.
    EXPECT_LT(worst, 6) << where;
    EXPECT_LT(sum / (side * side), 0.3);
}
