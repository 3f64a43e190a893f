#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"
#include "support/tile_archive.hpp"
#include "support/vector_tile_writer.hpp"

#include <vlr/style/image.hpp>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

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
// seam and a horizontal line, west to east, in the tile north-west of it. The line starts on a
// pixel's edge, and its centre lies on a row's edge for a pattern of even height and half a pixel
// into a row for an odd one, so that the pattern's columns and rows are sampled at their texels'
// centres.
constexpr double squareHalf = 64;
constexpr double lineStartX = -160;
constexpr double lineEndX = -48;

double lineYFor(double lineWidth) {
    return static_cast<int>(lineWidth) % 2 == 0 ? -96 : -95.5;
}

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

using Pixel = std::array<std::uint8_t, 4>;

// The pattern's pixel at (x, y), repeated in both directions.
Pixel pixelOf(const PremultipliedImage& pixels, std::int64_t x, std::int64_t y) {
    const auto w = static_cast<std::int64_t>(pixels.size.width);
    const auto h = static_cast<std::int64_t>(pixels.size.height);
    const std::size_t i = (static_cast<std::size_t>(((y % h) + h) % h) * pixels.size.width +
                           static_cast<std::size_t>(((x % w) + w) % w)) *
                          4;
    return {pixels.data[i], pixels.data[i + 1], pixels.data[i + 2], pixels.data[i + 3]};
}

// Premultiplied source over destination, as the layers blend.
Pixel over(const Pixel& source, const Pixel& destination) {
    Pixel result;
    for (std::size_t c = 0; c < 4; ++c) {
        result[c] =
            static_cast<std::uint8_t>(std::lround(source[c] + destination[c] * (1.0 - source[3] / 255.0)));
    }
    return result;
}

// The zoom-1 and zoom-2 tiles the shapes touch, in tile units; each tile holds the shapes with
// what of them lies within a buffer of 64 pixels around it. Each shape names, in its "pattern"
// property, the image it takes at the tile's zoom: the square the second of the zoom's names, the
// line the third.
std::map<CanonicalTileID, std::string> shapeTiles(double lineY,
                                                  const std::map<int, std::array<std::string, 3>>& byZoom) {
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
                squares.keys = {"pattern"};
                squares.values = {test::stringValue(byZoom.at(z)[1])};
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
                         {0, 0},
                         3,
                         {test::command(1, 1), test::zz(ux0), test::zz(uy0), test::command(2, 3),
                          test::zz(ux1 - ux0), test::zz(0), test::zz(0), test::zz(uy1 - uy0),
                          test::zz(ux0 - ux1), test::zz(0), test::command(7, 1)}});
                }
                test::LayerFields lines;
                lines.name = "lines";
                lines.keys = {"pattern"};
                lines.values = {test::stringValue(byZoom.at(z)[2])};
                const double ly = centre + lineY;
                if (centre + lineStartX >= left + 64 && centre + lineEndX <= right - 64 && ly >= top + 64 &&
                    ly < bottom - 64) {
                    const std::int32_t lx0 = units(centre + lineStartX, left);
                    const std::int32_t lx1 = units(centre + lineEndX, left);
                    lines.features.push_back({std::nullopt,
                                              {0, 0},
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

// The patterns a render draws with, by image id at one pixel ratio, and how the style gets them.
struct PatternSet {
    std::string name;
    std::map<std::string, PremultipliedImage> pixels;
    // Added to the style as images, or named by the style's sprite.
    std::vector<style::Image> images;
    std::string sprite;
    // Per zoom (1, 2): the background's, the square's and the line's image.
    std::map<int, std::array<std::string, 3>> byZoom;
    // The line patterns' height in logical pixels.
    double lineWidth = 0;
};

// Every pixel distinct and widths that do not divide a tile's 512 pixels, so that a seam would
// show; the images of a 2x sheet have twice the pixels each way.
PatternSet distinctPatterns(float ratio) {
    PatternSet set;
    set.name = "distinct";
    const auto scaled = [ratio](std::uint32_t v) { return static_cast<std::uint32_t>(v * ratio); };
    const auto add = [&](const std::string& id, Size size, std::uint8_t blue) {
        PremultipliedImage image = patternPixels({scaled(size.width), scaled(size.height)}, blue);
        set.images.emplace_back(id, image.clone(), ratio);
        set.pixels.emplace(id, std::move(image));
    };
    add("background-1", {6, 5}, 40);
    add("background-2", {5, 6}, 60);
    add("fill-1", {7, 4}, 80);
    add("fill-2", {4, 7}, 100);
    add("line-1", {8, 5}, 120);
    add("line-2", {6, 5}, 140);
    set.byZoom = {{1, {"background-1", "fill-1", "line-1"}}, {2, {"background-2", "fill-2", "line-2"}}};
    set.lineWidth = 5;
    return set;
}

// The demo sprite's three patterns, each of the layers taking another one at each zoom, their
// pixels cut from the sheet (read by Qt) where its index says.
PatternSet demoPatterns(float ratio) {
    PatternSet set;
    set.name = "demo";
    const std::string base = test::demoSpritePath() + (ratio > 1 ? "@2x" : "");
    set.sprite = "file://" + test::demoSpritePath();
    const PixelImage sheet = PixelImage::load(base + ".png");
    QFile indexFile(QString::fromStdString(base + ".json"));
    if (sheet.isEmpty() || !indexFile.open(QIODevice::ReadOnly)) {
        return set;
    }
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    for (const char* id : {"hatch", "dots", "check"}) {
        const QJsonObject entry = index.value(id).toObject();
        const Size size{static_cast<std::uint32_t>(entry.value("width").toInt()),
                        static_cast<std::uint32_t>(entry.value("height").toInt())};
        const auto x0 = static_cast<std::uint32_t>(entry.value("x").toInt());
        const auto y0 = static_cast<std::uint32_t>(entry.value("y").toInt());
        PremultipliedImage image(size);
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const Pixel p = sheet.at(x0 + x, y0 + y);
                std::copy(p.begin(), p.end(), image.data.get() + (std::size_t{y} * size.width + x) * 4);
            }
        }
        set.pixels.emplace(id, std::move(image));
    }
    // The background takes an opaque one at both zooms; the hatch has clear bands.
    set.byZoom = {{1, {"check", "dots", "hatch"}}, {2, {"dots", "hatch", "check"}}};
    set.lineWidth = 8;
    return set;
}

// With `dataDriven` the square and the line take their images from their features.
std::string patternStyle(const std::string& url, const PatternSet& set, bool dataDriven) {
    const auto step = [&](std::size_t layer) -> std::string {
        if (dataDriven && layer > 0) {
            return R"(["get", "pattern"])";
        }
        return R"(["step", ["zoom"], ")" + set.byZoom.at(1)[layer] + R"(", 2, ")" + set.byZoom.at(2)[layer] +
               R"("])";
    };
    return R"json({"version": 8, )json" +
           (set.sprite.empty() ? "" : R"("sprite": ")" + set.sprite + R"(", )") +
           R"json("sources": {"s": {"type": "vector", "url": ")json" + url + R"json("}},
        "layers": [
          {"id": "background", "type": "background", "paint": {"background-pattern": )json" +
           step(0) + R"json(}},
          {"id": "square", "type": "fill", "source": "s", "source-layer": "squares",
           "paint": {"fill-pattern": )json" +
           step(1) + R"json(, "fill-antialias": false}},
          {"id": "line", "type": "line", "source": "s", "source-layer": "lines",
           "paint": {"line-pattern": )json" +
           step(2) + R"json(, "line-width": )json" + std::to_string(int(set.lineWidth)) + "}}]}";
}

struct Mismatches {
    std::size_t compared = 0;
    std::size_t wrong = 0;
    std::string first;

    void check(const PixelImage& image, std::uint32_t x, std::uint32_t y, const Pixel& expected,
               int tolerance = 3) {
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
    static std::string text(const Pixel& p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
               std::to_string(p[3]);
    }
};

} // namespace

TEST(PatternPixels, BackgroundFillAndLinePatternsShowTheirImagesAtTwoZoomsAndRatios) {
    for (const float ratio : {1.0f, 2.0f}) {
        for (const PatternSet& set : {demoPatterns(ratio), distinctPatterns(ratio)}) {
            for (const bool dataDriven : {false, true}) {
                ASSERT_EQ(set.pixels.size(), set.name == "demo" ? 3u : 6u) << set.name;
                const double lineWidth = set.lineWidth;
                const double lineY = lineYFor(lineWidth);
                const test::TileArchive archive(shapeTiles(lineY, set.byZoom));
                ASSERT_EQ(archive.error(), "");
                for (const int zoom : {1, 2}) {
                    const std::string name = set.name + (dataDriven ? "-data-driven" : "") + "-patterns-z" +
                                             std::to_string(zoom) + "@" + std::to_string(int(ratio)) + "x";
                    SCOPED_TRACE(name);
                    test::PixelMapOptions options;
                    options.pixelRatio = ratio;
                    options.images = set.images;
                    const PixelRender render = test::renderPixels(
                        patternStyle(archive.url(), set, dataDriven), {{0, 0}, double(zoom), 0}, options);
                    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
                    const PixelImage& image = render.image;
                    dump(image, name);
                    const auto& [backgroundID, fillID, lineID] = set.byZoom.at(zoom);
                    const PremultipliedImage& background = set.pixels.at(backgroundID);
                    const PremultipliedImage& fill = set.pixels.at(fillID);
                    const PremultipliedImage& line = set.pixels.at(lineID);

                    // Device pixels of the view from the world's origin, and of the shapes from the
                    // view's.
                    const auto offset =
                        static_cast<std::int64_t>((256.0 * (1 << zoom) - viewSize / 2) * ratio);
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
                            const Pixel under = pixelOf(background, wx, wy);
                            Pixel expected;
                            if (inSquare) {
                                expected = over(pixelOf(fill, wx, wy), under);
                                fillOff.check(image, x, y, expected);
                            } else if (!nearSquare && !nearLine) {
                                expected = under;
                                backgroundOff.check(image, x, y, expected);
                            } else {
                                continue;
                            }
                            // The tiles meet in the view's centre.
                            if (std::abs(px - centre) < 2 * ratio || std::abs(py - centre) < 2 * ratio) {
                                seamOff.check(image, x, y, expected);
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

                    // The line runs the pattern's columns from its start and its rows across it:
                    // going east, the image's first row lies on its right, the south side.
                    Mismatches lineOff;
                    const std::int64_t rows = line.size.height;
                    const double lineCentre = (lineTop + lineBottom) / 2;
                    // The pattern's height is the line's width when it is drawn at the pixel ratio.
                    ASSERT_EQ(double(rows), lineWidth * ratio) << lineID;
                    for (std::uint32_t y = static_cast<std::uint32_t>(lineTop) + 1; y + 1 < lineBottom; ++y) {
                        for (std::uint32_t x = static_cast<std::uint32_t>(lineLeft) + 2; x + 2 < lineRight;
                             ++x) {
                            const auto row =
                                static_cast<std::int64_t>(std::floor(rows / 2.0 + lineCentre - (y + 0.5)));
                            const std::int64_t column =
                                static_cast<std::int64_t>(x) - static_cast<std::int64_t>(lineLeft);
                            lineOff.check(image, x, y,
                                          over(pixelOf(line, column, row),
                                               pixelOf(background, x + offset, y + offset)));
                        }
                    }
                    EXPECT_EQ(lineOff.wrong, 0u) << "of " << lineOff.compared << ", first " << lineOff.first;
                    EXPECT_GT(lineOff.compared, 300u * ratio * ratio);
                }
            }
        }
    }
}
