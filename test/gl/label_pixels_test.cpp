#include "support/demo_data.hpp"
#include "support/pixel_map.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::PixelCamera;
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

std::string demoDir() {
    // The sprite path ends in "sprite/demo".
    const std::string sprite = test::demoSpritePath();
    return sprite.substr(0, sprite.size() - std::string("sprite/demo").size());
}

// A white map with the given GeoJSON features and symbol layers, with the demo's glyphs and
// sprite.
std::string labelStyle(const std::string& features, const std::string& layers) {
    return R"json({"version": 8, "glyphs": "file://)json" + demoDir() +
           R"json(fonts/{fontstack}/{range}.pbf", "sprite": "file://)json" + demoDir() +
           R"json(sprite/demo", "sources": {"points": {"type": "geojson", "data": {"type": "FeatureCollection",
           "features": [)json" +
           features + R"json(]}}}, "layers": [{"id": "paper", "type": "background", "paint":
           {"background-color": "white"}}, )json" +
           layers + "]}";
}

std::string point(double lon, double lat, const std::string& name) {
    return R"json({"type": "Feature", "properties": {"name": ")json" + name +
           R"json("}, "geometry": {"type": "Point", "coordinates": [)json" + std::to_string(lon) + ", " +
           std::to_string(lat) + "]}}";
}

struct Box {
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
    bool empty() const { return right < left; }
};

// The box of the pixels the predicate picks.
template <class Pick> Box boxOf(int width, int height, Pick pick) {
    Box box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pick(x, y)) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    return box;
}

bool dark(const std::array<std::uint8_t, 4>& p) {
    return p[0] < 96 && p[1] < 96 && p[2] < 96;
}

// The text's coverage as Qt draws the font the demo's glyphs were made from, unhinted, at the
// pixel size, white on black: 0 outside the outline, 255 inside.
QImage qtText(const QString& text, double pixelSize) {
    QFont font("DejaVu Sans");
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    QImage image(static_cast<int>(std::ceil(bounds.width())) + 16,
                 static_cast<int>(std::ceil(bounds.height())) + 16, QImage::Format_Grayscale8);
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(8 - bounds.left(), 8 - bounds.top());
    painter.fillPath(path, Qt::white);
    return image;
}

// Whether every pixel within the radius has the coverage the predicate asks.
template <class Pick> bool allAround(const QImage& image, int x, int y, int radius, Pick pick) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy > radius * radius) {
                continue;
            }
            const int px = x + dx;
            const int py = y + dy;
            const int value = px < 0 || py < 0 || px >= image.width() || py >= image.height()
                                  ? 0
                                  : image.pixelColor(px, py).red();
            if (!pick(value)) {
                return false;
            }
        }
    }
    return true;
}

bool anyAround(const QImage& image, int x, int y, int radius, int threshold) {
    return !allAround(image, x, y, radius, [&](int value) { return value < threshold; });
}

} // namespace

// The SDF glyphs cover the font's outlines: inside them the text colour, a halo width outside
// the halo colour, at pixel ratios 1 and 2.
TEST(LabelPixels, TextCoversTheGlyphShapesWithItsHaloAround) {
    for (const float ratio : {1.0f, 2.0f}) {
        PixelMapOptions options;
        options.size = {256, 128};
        options.pixelRatio = ratio;
        const PixelRender render = renderPixels(
            labelStyle(
                point(0, 0, "HEFT"),
                R"json({"id": "label", "type": "symbol", "source": "points", "layout": {"text-field": ["get", "name"],
                       "text-font": ["DejaVu Sans"], "text-size": 48}, "paint": {"text-color": "black",
                       "text-halo-color": "red", "text-halo-width": 4}})json"),
            {{0, 0}, 2, 0}, options);
        ASSERT_TRUE(render.errors.empty()) << render.errors.front();
        const PixelImage& image = render.image;
        dump(image, "label-text-" + std::to_string(int(ratio)));
        const int width = static_cast<int>(image.size.width);
        const int height = static_cast<int>(image.size.height);
        const Box drawn = boxOf(width, height, [&](int x, int y) { return dark(image.at(x, y)); });
        ASSERT_FALSE(drawn.empty()) << "no text drawn at ratio " << ratio;

        const QImage reference = qtText("HEFT", 48 * ratio);
        const Box glyphs = boxOf(reference.width(), reference.height(),
                                 [&](int x, int y) { return reference.pixelColor(x, y).red() >= 128; });
        // The two agree in size within two pixels, and are compared with their boxes aligned.
        EXPECT_NEAR(drawn.right - drawn.left, glyphs.right - glyphs.left, 2 * ratio) << ratio;
        EXPECT_NEAR(drawn.bottom - drawn.top, glyphs.bottom - glyphs.top, 2 * ratio) << ratio;
        const int dx = drawn.left - glyphs.left;
        const int dy = drawn.top - glyphs.top;
        const int halo = static_cast<int>(4 * ratio);
        std::size_t inside = 0;
        std::size_t insideOff = 0;
        std::size_t ring = 0;
        std::size_t ringOff = 0;
        for (int y = 0; y < reference.height(); ++y) {
            for (int x = 0; x < reference.width(); ++x) {
                const int ix = x + dx;
                const int iy = y + dy;
                if (ix < 0 || iy < 0 || ix >= width || iy >= height) {
                    continue;
                }
                const auto p = image.at(static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy));
                // Well inside the outline: the text colour.
                if (allAround(reference, x, y, static_cast<int>(ratio), [](int v) { return v >= 250; })) {
                    ++inside;
                    if (p[0] > 64 || p[1] > 64 || p[2] > 64) {
                        ++insideOff;
                    }
                    continue;
                }
                // Clear of the outline by a pixel, within the halo width less a pixel: the halo.
                const int pixel = static_cast<int>(ratio);
                if (!anyAround(reference, x, y, pixel, 8) && anyAround(reference, x, y, halo - pixel, 8)) {
                    ++ring;
                    if (p[0] < 160 || p[1] > 96 || p[2] > 96) {
                        ++ringOff;
                    }
                }
            }
        }
        EXPECT_GT(inside, 200u * ratio * ratio);
        EXPECT_GT(ring, 200u * ratio * ratio);
        EXPECT_LE(insideOff, inside / 50) << "inside the glyphs, ratio " << ratio;
        EXPECT_LE(ringOff, ring / 50) << "the halo, ratio " << ratio;
    }
}

namespace {

std::string line(const std::vector<std::pair<double, double>>& coordinates, const std::string& name) {
    std::string text;
    for (const auto& [lon, lat] : coordinates) {
        text += (text.empty() ? "[" : ", [") + std::to_string(lon) + ", " + std::to_string(lat) + "]";
    }
    return R"json({"type": "Feature", "properties": {"name": ")json" + name +
           R"json("}, "geometry": {"type": "LineString", "coordinates": [)json" + text + "]}}";
}

std::size_t countDark(const PixelImage& image) {
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < image.size.height; ++y) {
        for (std::uint32_t x = 0; x < image.size.width; ++x) {
            count += dark(image.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

const char* const blackText = R"json({"id": "label", "type": "symbol", "source": "points", "layout": {
    "text-field": ["get", "name"], "text-font": ["DejaVu Sans"], "text-size": 32}, "paint": {"text-color": "black"}})json";

} // namespace

// An icon of the sprite is drawn with the sprite's own pixels, one to one at pixel ratio 1.
TEST(LabelPixels, AnIconShowsTheSpritesPixels) {
    PixelMapOptions options;
    options.size = {128, 128};
    const PixelRender render = renderPixels(
        labelStyle(point(0, 0, "star"), R"json({"id": "icon", "type": "symbol", "source": "points",
        "layout": {"icon-image": ["get", "name"]}})json"),
        {{0, 0}, 2, 0}, options);
    ASSERT_TRUE(render.errors.empty()) << render.errors.front();
    dump(render.image, "label-icon");
    const QImage sheet = QImage(QString::fromStdString(test::demoSpritePath() + ".png"))
                             .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_FALSE(sheet.isNull());
    // The 16-pixel star centred on the point, over white.
    const int left = 64 - 8;
    const int top = 64 - 8;
    std::size_t off = 0;
    std::string first;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QColor sprite = sheet.pixelColor(14 + x, y);
            const auto p =
                render.image.at(static_cast<std::uint32_t>(left + x), static_cast<std::uint32_t>(top + y));
            const double a = sprite.alphaF();
            const int expected[3] = {static_cast<int>(std::lround(sprite.red() * a + 255 * (1 - a))),
                                     static_cast<int>(std::lround(sprite.green() * a + 255 * (1 - a))),
                                     static_cast<int>(std::lround(sprite.blue() * a + 255 * (1 - a)))};
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(p[c]) - expected[c]) > 3) {
                    if (off++ == 0) {
                        first = std::to_string(x) + "," + std::to_string(y) + " channel " +
                                std::to_string(c) + ": " + std::to_string(p[c]) + " for " +
                                std::to_string(expected[c]);
                    }
                    break;
                }
            }
        }
    }
    EXPECT_EQ(off, 0u) << first;
    // Nothing beside it.
    EXPECT_EQ(render.image.at(left - 2, 64), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(render.image.at(left + 18, 64), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

Box darkBox(const PixelImage& image) {
    return boxOf(static_cast<int>(image.size.width), static_cast<int>(image.size.height),
                 [&](int x, int y) { return dark(image.at(x, y)); });
}

// Two labels that would overlap: only one is drawn.
TEST(LabelPixels, OfTwoOverlappingLabelsOneIsDrawn) {
    PixelMapOptions options;
    options.size = {256, 128};
    const PixelCamera camera{{0, 0}, 2, 0};
    // At zoom 2 a degree of longitude is 5.7 pixels: the second label starts 20 pixels right.
    const PixelRender one = renderPixels(labelStyle(point(0, 0, "WWWW"), blackText), camera, options);
    const PixelRender two = renderPixels(
        labelStyle(point(0, 0, "WWWW") + ", " + point(3.5, 0, "WWWW"), blackText), camera, options);
    ASSERT_TRUE(one.errors.empty() && two.errors.empty());
    dump(two.image, "label-overlap");
    const Box alone = darkBox(one.image);
    const Box both = darkBox(two.image);
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(both.right - both.left, alone.right - alone.left) << "one label wide";
    EXPECT_NEAR(double(countDark(two.image)), double(countDark(one.image)),
                0.05 * double(countDark(one.image)));
}

// A label along a line follows it and stays upright when the map is turned around.
TEST(LabelPixels, ALineLabelFollowsItsLineUprightAtBearing180) {
    PixelMapOptions options;
    options.size = {256, 128};
    const std::string style = labelStyle(
        line({{-20, 0}, {20, 0}}, "RACE"),
        R"json({"id": "label", "type": "symbol", "source": "points", "layout": {"text-field": ["get", "name"],
        "text-font": ["DejaVu Sans"], "text-size": 32, "symbol-placement": "line-center"}, "paint": {"text-color": "black"}})json");
    const PixelRender north = renderPixels(style, {{0, 0}, 2, 0}, options);
    const PixelRender south = renderPixels(style, {{0, 0}, 2, 180}, options);
    ASSERT_TRUE(north.errors.empty() && south.errors.empty());
    dump(north.image, "label-line-0");
    dump(south.image, "label-line-180");
    const Box text = darkBox(north.image);
    ASSERT_FALSE(text.empty());
    // Along the line through the middle: wide and centred on it.
    EXPECT_GT(text.right - text.left, 2 * (text.bottom - text.top));
    EXPECT_NEAR((text.top + text.bottom) / 2.0, 64, 6);
    // Turned around, the text reads the same way: it is drawn as at bearing 0 (within a pixel
    // of placement), not upside down.
    const Box turned = darkBox(south.image);
    ASSERT_FALSE(turned.empty());
    EXPECT_NEAR(turned.right - turned.left, text.right - text.left, 2);
    std::size_t same = 0;
    std::size_t flipped = 0;
    for (int y = text.top; y <= text.bottom; ++y) {
        for (int x = text.left; x <= text.right; ++x) {
            const bool here = dark(north.image.at(x, y));
            const int sx = x - text.left + turned.left;
            const int sy = y - text.top + turned.top;
            same += here == dark(south.image.at(sx, sy)) ? 1 : 0;
            const int fx = turned.right - (x - text.left);
            const int fy = turned.bottom - (y - text.top);
            flipped += here == dark(south.image.at(fx, fy)) ? 1 : 0;
        }
    }
    const std::size_t area =
        static_cast<std::size_t>((text.right - text.left + 1) * (text.bottom - text.top + 1));
    EXPECT_GT(same, area * 95 / 100) << "upright";
    EXPECT_LT(flipped, same) << "not upside down";
}

// Where the text anchor puts a one-line label across its point: the line box, 1.2 ems high, has
// its top, middle or bottom at the point, and the baseline lies 17/24 em below the line's top
// before that shift (7/24 em below a centred line's middle). At 48 pixels: 14 pixels below the
// point for "center", 42.8 for "top" (the line's 28.8 below that), -14.8 for "bottom". The caps
// of "HEFT" sit on the baseline.
TEST(LabelPixels, TheAnchorPlacesTheBaselineAcrossThePoint) {
    struct Case {
        const char* anchor;
        double baseline;
    };
    const Case cases[] = {{"center", 14.0}, {"top", 42.8}, {"bottom", -14.8}};
    for (const float ratio : {1.0f, 2.0f}) {
        for (const auto& c : cases) {
            PixelMapOptions options;
            options.size = {256, 160};
            options.pixelRatio = ratio;
            const PixelRender render = renderPixels(
                labelStyle(point(0, 0, "HEFT"),
                           R"json({"id": "label", "type": "symbol", "source": "points", "layout":
                                        {"text-field": ["get", "name"], "text-font": ["DejaVu Sans"],
                                        "text-size": 48, "text-anchor": ")json" +
                               std::string(c.anchor) + R"json("}, "paint": {"text-color": "black"}})json"),
                {{0, 0}, 2, 0}, options);
            ASSERT_TRUE(render.errors.empty()) << render.errors.front();
            const Box drawn = darkBox(render.image);
            ASSERT_FALSE(drawn.empty()) << c.anchor;
            // The last dark row ends at the baseline; the point is the view's centre.
            const double baseline = (drawn.bottom + 1) / ratio - 80.0;
            EXPECT_NEAR(baseline, c.baseline, 1.5) << c.anchor << " at ratio " << ratio;
            // The caps reach the font's cap height above it, as Qt draws the font.
            const QImage reference = qtText("HEFT", 48 * ratio);
            const Box glyphs = boxOf(reference.width(), reference.height(),
                                     [&](int x, int y) { return reference.pixelColor(x, y).red() >= 128; });
            EXPECT_NEAR(drawn.bottom - drawn.top, glyphs.bottom - glyphs.top, 2 * ratio) << c.anchor;
        }
    }
}
