#include "support/pixel_map.hpp"
#include "support/tile_archive.hpp"
#include "support/vector_tile_writer.hpp"

#include <vlr/style/image.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelImage;
using vlr::test::PixelRender;

namespace {

// The view: 512 x 512 logical pixels around (0, 0), so that its centre is the world's, where the
// tiles of every zoom meet, and (0, 0) of the view lies W / 2 - 256 pixels into a world W wide.
constexpr double viewSize = 512;

// The shapes, in logical pixels from the world's centre at every zoom: a square across the tiles'
// seam and a horizontal line, west to east, in the tile north-west of it. The line's centre lies
// half a pixel into a row, and its start on a pixel's edge, so that the pattern's rows and columns
// are sampled at their texels' centres.
constexpr double squareHalf = 64;
constexpr double lineY = -95.5;
constexpr double lineStartX = -160;
constexpr double lineEndX = -48;
constexpr double lineWidth = 5;

void dump(const PixelImage& image, const std::string& name) {
    if (const char* folder = std::getenv("VELLORA_PIXEL_DUMP")) {
        image.save(std::string(folder) + "/" + name + ".png");
    }
}

// A pattern whose every pixel differs from the others, opaque; `blue` tells patterns apart.
PremultipliedImage patternPixels(Size size, std::uint8_t blue) {
    PremultipliedImage image(size);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        for (std::uint32_t x = 0; x < size.width; ++x) {
            std::uint8_t* pixel = image.data.get() + (std::size_t{y} * size.width + x) * 4;
            pixel[0] = static_cast<std::uint8_t>(20 + x * 200 / (size.width - 1));
            pixel[1] = static_cast<std::uint8_t>(20 + y * 200 / (size.height - 1));
            pixel[2] = blue;
            pixel[3] = 255;
        }
    }
    return image;
}

std::array<std::uint8_t, 4> pixelOf(const style::Image& image, std::int64_t x, std::int64_t y) {
    const PremultipliedImage& pixels = image.getImage();
    const auto w = static_cast<std::int64_t>(pixels.size.width);
    const auto h = static_cast<std::int64_t>(pixels.size.height);
    const std::size_t i = (static_cast<std::size_t>(((y % h) + h) % h) * pixels.size.width +
                           static_cast<std::size_t>(((x % w) + w) % w)) *
                          4;
    return {pixels.data[i], pixels.data[i + 1], pixels.data[i + 2], pixels.data[i + 3]};
}

// The zoom-1 and zoom-2 tiles the shapes touch, in tile units; each tile holds the shapes with
// what of them lies within a buffer of 64 pixels around it.
std::map<CanonicalTileID, std::string> shapeTiles() {
    std::map<CanonicalTileID, std::string> tiles;
    for (std::uint8_t z = 1; z <= 2; ++z) {
        const double centre = 256.0 * (1 << z);
        const std::uint32_t count = 1u << z;
        for (std::uint32_t tx = 0; tx < count; ++tx) {
            for (std::uint32_t ty = 0; ty < count; ++ty) {
                const double left = tx * 512.0 - 64;
                const double top = ty * 512.0 - 64;
                const double right = left + 640;
                const double bottom = top + 640;
                const auto units = [](double pixels, double origin) {
                    return static_cast<std::int32_t>(std::lround((pixels - origin - 64) * 16));
                };
                test::LayerFields squares;
                squares.name = "squares";
                const double x0 = std::max(centre - squareHalf, left);
                const double x1 = std::min(centre + squareHalf, right);
                const double y0 = std::max(centre - squareHalf, top);
                const double y1 = std::min(centre + squareHalf, bottom);
                if (x0 < x1 && y0 < y1) {
                    const std::int32_t ux0 = units(x0, left);
                    const std::int32_t ux1 = units(x1, left);
                    const std::int32_t uy0 = units(y0, top);
                    const std::int32_t uy1 = units(y1, top);
                    // Clockwise on the screen: an outer ring.
                    squares.features.push_back(
                        {std::nullopt,
                         {},
                         3,
                         {test::command(1, 1), test::zz(ux0), test::zz(uy0), test::command(2, 3),
                          test::zz(ux1 - ux0), test::zz(0), test::zz(0), test::zz(uy1 - uy0),
                          test::zz(ux0 - ux1), test::zz(0), test::command(7, 1)}});
                }
                test::LayerFields lines;
                lines.name = "lines";
                const double ly = centre + lineY;
                if (centre + lineStartX >= left + 64 && centre + lineEndX <= right - 64 && ly >= top + 64 &&
                    ly < bottom - 64) {
                    const std::int32_t lx0 = units(centre + lineStartX, left);
                    const std::int32_t lx1 = units(centre + lineEndX, left);
                    lines.features.push_back({std::nullopt,
                                              {},
                                              2,
                                              {test::command(1, 1), test::zz(lx0), test::zz(units(ly, top)),
                                               test::command(2, 1), test::zz(lx1 - lx0), test::zz(0)}});
                }
                if (!squares.features.empty() || !lines.features.empty()) {
                    tiles.emplace(CanonicalTileID(z, tx, ty), *test::tile({squares, lines}));
                }
            }
        }
    }
    return tiles;
}

// One pattern of each kind for each of the two zooms, at the pixel ratio drawn: the images of a
// 2x sheet have twice the pixels, every one of them distinct.
struct Patterns {
    explicit Patterns(float ratio) {
        const auto scaled = [ratio](std::uint32_t v) { return static_cast<std::uint32_t>(v * ratio); };
        const auto add = [&](const std::string& id, Size size, std::uint8_t blue) {
            images.emplace(
                id, style::Image(id, patternPixels({scaled(size.width), scaled(size.height)}, blue), ratio));
        };
        // Widths that do not divide a tile's 512 pixels, so that a seam would show.
        add("background-1", {6, 5}, 40);
        add("background-2", {5, 6}, 60);
        add("fill-1", {7, 4}, 80);
        add("fill-2", {4, 7}, 100);
        add("line-1", {8, 5}, 120);
        add("line-2", {6, 5}, 140);
    }
    std::vector<style::Image> all() const {
        std::vector<style::Image> list;
        for (const auto& [id, image] : images) {
            list.push_back(image);
        }
        return list;
    }
    std::map<std::string, style::Image> images;
};

std::string patternStyle(const std::string& url) {
    return R"json({"version": 8, "sources": {"s": {"type": "vector", "url": ")json" + url + R"json("}},
        "layers": [
          {"id": "background", "type": "background",
           "paint": {"background-pattern": ["step", ["zoom"], "background-1", 2, "background-2"]}},
          {"id": "square", "type": "fill", "source": "s", "source-layer": "squares",
           "paint": {"fill-pattern": ["step", ["zoom"], "fill-1", 2, "fill-2"], "fill-antialias": false}},
          {"id": "line", "type": "line", "source": "s", "source-layer": "lines",
           "paint": {"line-pattern": ["step", ["zoom"], "line-1", 2, "line-2"], "line-width": 5}}]})json";
}

struct Mismatches {
    std::size_t compared = 0;
    std::size_t wrong = 0;
    std::string first;

    void check(const PixelImage& image, std::uint32_t x, std::uint32_t y,
               const std::array<std::uint8_t, 4>& expected, int tolerance = 3) {
        ++compared;
        const auto actual = image.at(x, y);
        for (std::size_t c = 0; c < 4; ++c) {
            if (std::abs(int(actual[c]) - int(expected[c])) > tolerance) {
                if (wrong++ == 0) {
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + text(actual) +
                            " instead of " + text(expected);
                }
                return;
            }
        }
    }
    static std::string text(const std::array<std::uint8_t, 4>& p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    }
};

} // namespace

TEST(PatternPixels, BackgroundFillAndLinePatternsShowTheirImagesAtTwoZoomsAndRatios) {
    const test::TileArchive archive(shapeTiles());
    ASSERT_EQ(archive.error(), "");

    for (const float ratio : {1.0f, 2.0f}) {
        const Patterns patterns(ratio);
        for (const int zoom : {1, 2}) {
            const std::string name =
                "patterns-z" + std::to_string(zoom) + "@" + std::to_string(int(ratio)) + "x";
            SCOPED_TRACE(name);
            test::PixelMapOptions options;
            options.pixelRatio = ratio;
            options.images = patterns.all();
            const PixelRender render =
                test::renderPixels(patternStyle(archive.url()), {{0, 0}, double(zoom), 0}, options);
            ASSERT_TRUE(render.errors.empty()) << render.errors.front();
            const PixelImage& image = render.image;
            dump(image, name);
            const std::string suffix = "-" + std::to_string(zoom);
            const style::Image& background = patterns.images.at("background" + suffix);
            const style::Image& fill = patterns.images.at("fill" + suffix);
            const style::Image& line = patterns.images.at("line" + suffix);

            // Device pixels of the view from the world's origin, and of the shapes from the view's.
            const auto offset = static_cast<std::int64_t>((256.0 * (1 << zoom) - viewSize / 2) * ratio);
            const double centre = viewSize / 2 * ratio;
            const auto device = [&](double logical) { return centre + logical * ratio; };
            const double squareLow = device(-squareHalf);
            const double squareHigh = device(squareHalf);
            const double lineTop = device(lineY - lineWidth / 2);
            const double lineBottom = device(lineY + lineWidth / 2);
            const double lineLeft = device(lineStartX);
            const double lineRight = device(lineEndX);

            // Background and fill repeat from the world's origin, one texel a device pixel.
            Mismatches backgroundOff;
            Mismatches fillOff;
            Mismatches seamOff;
            const double margin = 3 * ratio;
            for (std::uint32_t y = 0; y < image.size.height; ++y) {
                for (std::uint32_t x = 0; x < image.size.width; ++x) {
                    const double px = x + 0.5;
                    const double py = y + 0.5;
                    const bool inSquare = px > squareLow + margin && px < squareHigh - margin &&
                                          py > squareLow + margin && py < squareHigh - margin;
                    const bool nearSquare = px > squareLow - margin && px < squareHigh + margin &&
                                            py > squareLow - margin && py < squareHigh + margin;
                    const bool nearLine = px > lineLeft - margin && px < lineRight + margin &&
                                          py > lineTop - margin && py < lineBottom + margin;
                    const std::int64_t wx = x + offset;
                    const std::int64_t wy = y + offset;
                    if (inSquare) {
                        fillOff.check(image, x, y, pixelOf(fill, wx, wy));
                    } else if (!nearSquare && !nearLine) {
                        backgroundOff.check(image, x, y, pixelOf(background, wx, wy));
                    } else {
                        continue;
                    }
                    // The tiles meet in the view's centre.
                    if (std::abs(px - centre) < 2 * ratio || std::abs(py - centre) < 2 * ratio) {
                        seamOff.check(image, x, y, pixelOf(inSquare ? fill : background, wx, wy));
                    }
                }
            }
            EXPECT_EQ(backgroundOff.wrong, 0u)
                << "of " << backgroundOff.compared << ", first " << backgroundOff.first;
            EXPECT_EQ(fillOff.wrong, 0u) << "of " << fillOff.compared << ", first " << fillOff.first;
            EXPECT_EQ(seamOff.wrong, 0u)
                << "across the tile seam, of " << seamOff.compared << ", first " << seamOff.first;
            EXPECT_GT(fillOff.compared, 10000u * ratio * ratio);
            EXPECT_GT(seamOff.compared, 1000u * ratio);

            // The line runs the pattern's columns from its start and its rows across it: going
            // east, the image's first row lies on its right, the south side.
            Mismatches lineOff;
            const std::int64_t rows = line.getImage().size.height;
            const double lineCentre = (lineTop + lineBottom) / 2;
            for (std::uint32_t y = static_cast<std::uint32_t>(lineTop) + 1; y + 1 < lineBottom; ++y) {
                for (std::uint32_t x = static_cast<std::uint32_t>(lineLeft) + 2; x + 2 < lineRight; ++x) {
                    const auto row =
                        static_cast<std::int64_t>(std::floor(rows / 2.0 + lineCentre - (y + 0.5)));
                    lineOff.check(image, x, y,
                                  pixelOf(line,
                                          static_cast<std::int64_t>(x) - static_cast<std::int64_t>(lineLeft),
                                          row));
                }
            }
            EXPECT_EQ(lineOff.wrong, 0u) << "of " << lineOff.compared << ", first " << lineOff.first;
            EXPECT_GT(lineOff.compared, 300u * ratio * ratio);
        }
    }
}
