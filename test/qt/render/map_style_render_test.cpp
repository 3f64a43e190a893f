/*
 * Takes a still image of the demo style, changes the style of the same live map, takes another and
 * compares the two pixel by pixel. The tests share one fixed view, whose two main colours, sea and
 * land, tell which layer was drawn over which. A change has to show where it should and leave the
 * other pixels alone, and where it is taken back the image must equal the first one exactly. The
 * GL context is made before the StillRender that draws with it, so it outlives it.
 */
#include "gl_surface.hpp"
#include "still_render.hpp"

#include "support/demo_style.hpp"
#include "support/test_support.hpp"

#include <QVellora/layer_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/style_change.hpp>

#include <QImage>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPointF>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

using QVellora::Coordinate;
using QVellora::StyleChange;
using vlr::test::StillRender;

namespace {

// The centre of tile 3/4/2, the Baltic: sea and Europe's countries.
const std::pair<Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
// At zoom 3 a tile is 512 pixels wide and the view is centred on one, so these 256 by 192 pixels
// stay clear of the tile's edges.
const QSize size(256, 192);
// Pixels are compared for equality with these two colours, so a pixel blended at an edge counts as
// neither.
const QRgb ocean = qRgb(0xa9, 0xcc, 0xe3);
const QRgb europe = qRgb(0x90, 0xbe, 0x6d);

// Renders one more still image and returns its pixels. `finished` gathers the results of all the
// renders of this map, so the wait is for one entry more than before; an empty text means success.
QImage still(StillRender& render) {
    const auto before = render.finished.size();
    render.map.startStaticRender();
    EXPECT_TRUE(
        vlr::test::waitFor([&] { return render.finished.size() == before + 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(render.finished.back(), QString());
    return render.pixels();
}

// The share of the pixels that are `was` in one image and `now` in the other.
double shareTurned(const QImage& before, const QImage& after, QRgb was, QRgb now) {
    int count = 0;
    int turned = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == was) {
                ++count;
                turned += after.pixel(x, y) == now ? 1 : 0;
            }
        }
    }
    // A share of a handful of pixels would prove little: over 5% of the image must have the first
    // colour, 2457 pixels for 256 by 192. With none at all the share is 0, not a division by zero.
    EXPECT_GT(count, before.width() * before.height() / 20) << std::hex << was;
    return count == 0 ? 0.0 : double(turned) / count;
}

// Where a coordinate lies in the still image, by Web Mercator on 512-pixel tiles.
QPointF pixelOf(double latitude, double longitude) {
    // The world is 512 * 2^3 = 4096 pixels wide. Longitude 16 lies 6.5 degrees west of the centre,
    // 6.5 / 360 * 4096 = 74 pixels, so x is 128 - 74 = 54. Image rows count downwards, hence the
    // centre's Mercator y minus the point's.
    const double world = 512.0 * std::pow(2.0, baltic.second);
    const auto mercatorY = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    return {size.width() / 2.0 + (longitude - baltic.first.second) / 360 * world,
            size.height() / 2.0 + (mercatorY(baltic.first.first) - mercatorY(latitude)) / (2 * M_PI) * world};
}

void applyAll(const StyleChange::List& changes, QVellora::Map& map) {
    for (const auto& change : changes) {
        if (change->isValid()) {
            change->apply(&map);
        }
    }
}

} // namespace

// Without the labels, whose faint edges over the sea blend into the new colour as the lines' do.
TEST(MapStyleRender, PaintPropertyOnTheOceanRecoloursTheBackground) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, vlr::test::demoStyleWithoutLabels(), size, baltic);
    const QImage original = still(render);

    ASSERT_TRUE(render.map.setPaintProperty(QStringLiteral("ocean"), QStringLiteral("background-color"),
                                            QStringLiteral("#ff0000")));
    const QImage red = still(render);
    // A line's faint edge over the sea blends into the new colour, not onto it.
    EXPECT_GT(shareTurned(original, red, ocean, qRgb(255, 0, 0)), 0.999);
    // The countries lie above the background, so not one of their pixels may change.
    EXPECT_DOUBLE_EQ(shareTurned(original, red, europe, europe), 1.0);
}

TEST(MapStyleRender, LayerParameterChangedAndRemoved) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, vlr::test::demoStyle(), size, baltic);
    const QImage original = still(render);

    // Europe drawn again above the borders, by a parameter as an application declares one.
    QVellora::LayerParameter tint;
    tint.setStyleId(QStringLiteral("tint"));
    tint.setType(QStringLiteral("fill"));
    // A parameter's keys are in camel case, `sourceLayer` and `fillColor`, where addLayer in the
    // next test takes the style's own hyphenated names.
    tint.setProperty("source", QStringLiteral("natural-earth"));
    tint.setProperty("sourceLayer", QStringLiteral("countries"));
    tint.setProperty("filter", QVariantList{QStringLiteral("=="),
                                            QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                                            QStringLiteral("Europe")});
    // Without antialiasing the fill has no half-covered edge pixels, which would be neither red
    // nor the old colour.
    tint.setPaint(
        {{QStringLiteral("fillColor"), QStringLiteral("#ff0000")}, {QStringLiteral("fillAntialias"), false}});
    applyAll(StyleChange::addParameter(&tint), render.map);
    const QImage red = still(render);
    EXPECT_GT(shareTurned(original, red, europe, qRgb(255, 0, 0)), 0.99);
    EXPECT_DOUBLE_EQ(shareTurned(original, red, ocean, ocean), 1.0);

    tint.setPaintProperty(QStringLiteral("fillColor"), QStringLiteral("#0000ff"));
    // The same style id is added a second time: this must update the layer that exists, not fail
    // on it.
    applyAll(StyleChange::addParameter(&tint), render.map);
    const QImage blue = still(render);
    EXPECT_GT(shareTurned(original, blue, europe, qRgb(0, 0, 255)), 0.99);

    applyAll(StyleChange::removeParameter(&tint), render.map);
    EXPECT_FALSE(render.map.layerExists(QStringLiteral("tint")));
    // The whole image is compared, labels included, so a leftover of the parameter anywhere would
    // show.
    EXPECT_EQ(still(render), original);
}

TEST(MapStyleRender, GeoJSONSourceAndLayerDrawnWhereTheirDataLies) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, vlr::test::demoStyle(), size, baltic);
    const QImage original = still(render);

    const double south = 52;
    const double north = 58;
    const double west = 16;
    const double east = 28;
    // Each arg() fills the lowest marker left, so the calls must follow the order west, east,
    // south, north. The ring puts longitude first and ends on its first corner, as GeoJSON
    // demands.
    const QString square =
        QStringLiteral(R"({"type": "Polygon", "coordinates": [[[%1, %3], [%2, %3], [%2, %4],
        [%1, %4], [%1, %3]]]})")
            .arg(west)
            .arg(east)
            .arg(south)
            .arg(north);
    render.map.addSource(QStringLiteral("square"), {{QStringLiteral("type"), QStringLiteral("geojson")},
                                                    {QStringLiteral("data"), square.toUtf8()}});
    render.map.addLayer(
        QStringLiteral("square"),
        {{QStringLiteral("type"), QStringLiteral("fill")},
         {QStringLiteral("source"), QStringLiteral("square")},
         {QStringLiteral("paint"), QVariantMap{{QStringLiteral("fill-color"), QStringLiteral("#ff0000")},
                                               {QStringLiteral("fill-antialias"), false}}}});
    const QImage drawn = still(render);

    // Pixels whose centre is clearly inside turn red; those clearly outside keep their colour.
    const QPointF topLeft = pixelOf(north, west);
    const QPointF bottomRight = pixelOf(south, east);
    // Meridians and parallels are straight in Mercator, so the square is an upright rectangle on
    // screen, from about (54, 50) to (191, 169), well within the view.
    ASSERT_GT(topLeft.x(), 4);
    ASSERT_LT(bottomRight.y(), size.height() - 4);
    // Pixels within one pixel of the rectangle's edge are left unchecked, since rounding may put
    // them on either side.
    const double margin = 1.0;
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            if (cx > topLeft.x() + margin && cx < bottomRight.x() - margin && cy > topLeft.y() + margin &&
                cy < bottomRight.y() - margin) {
                ++inside;
                EXPECT_EQ(drawn.pixel(x, y), qRgb(255, 0, 0)) << x << "," << y;
            } else if (cx < topLeft.x() - margin || cx > bottomRight.x() + margin ||
                       cy < topLeft.y() - margin || cy > bottomRight.y() + margin) {
                ++outside;
                EXPECT_EQ(drawn.pixel(x, y), original.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // Guards against loops that checked next to nothing: about 15,800 pixels count as inside and
    // 32,300 as outside.
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 20000);
}

namespace {

// Clears the left half of the framebuffer to magenta, wherever it is put in the layer order.
class ScissorHost final : public QVellora::CustomLayerHostInterface {
public:
    // The map takes ownership of the host, so the parameters are recorded in the test's own
    // vector, which must still exist whenever render() is called.
    explicit ScissorHost(std::vector<QVellora::CustomLayerRenderParameters>& frames)
        : frames_(frames) {}
    void initialize() override {}
    void render(const QVellora::CustomLayerRenderParameters& parameters) override {
        frames_.push_back(parameters);
        auto* gl = QOpenGLContext::currentContext()->extraFunctions();
        gl->glEnable(GL_SCISSOR_TEST);
        // glClear heeds the scissor box but no depth or stencil test, so it paints over whatever
        // the layers below left in columns 0 to 127. The test is switched off again afterwards, or
        // later drawing would be clipped too.
        gl->glScissor(0, 0, int(parameters.width) / 2, int(parameters.height));
        gl->glClearColor(1, 0, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glDisable(GL_SCISSOR_TEST);
    }
    void deinitialize() override {}

private:
    std::vector<QVellora::CustomLayerRenderParameters>& frames_;
};

} // namespace

TEST(MapStyleRender, CustomLayerDrawnBetweenTheLayersBelowAndAbove) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, vlr::test::demoStyle(), size, baltic);
    const QImage original = still(render);

    std::vector<QVellora::CustomLayerRenderParameters> frames;
    // The last argument names the layer that the custom one is put beneath.
    render.map.addCustomLayer(QStringLiteral("custom"), std::make_unique<ScissorHost>(frames),
                              QStringLiteral("countries"));
    const QImage drawn = still(render);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().width, size.width());
    EXPECT_EQ(frames.back().height, size.height());
    EXPECT_NEAR(frames.back().latitude, baltic.first.first, 1e-6);
    EXPECT_NEAR(frames.back().longitude, baltic.first.second, 1e-6);
    EXPECT_NEAR(frames.back().zoom, baltic.second, 1e-9);

    // Over the ocean's background and under the countries and their borders: the sea of the left
    // half turns magenta, the land keeps its colours, and the right half is untouched.
    const QImage left = drawn.copy(0, 0, size.width() / 2, size.height());
    const QImage originalLeft = original.copy(0, 0, size.width() / 2, size.height());
    EXPECT_GT(shareTurned(originalLeft, left, ocean, qRgb(255, 0, 255)), 0.99);
    EXPECT_DOUBLE_EQ(shareTurned(originalLeft, left, europe, europe), 1.0);
    EXPECT_EQ(drawn.copy(size.width() / 2, 0, size.width() / 2, size.height()),
              original.copy(size.width() / 2, 0, size.width() / 2, size.height()));

    render.map.removeLayer(QStringLiteral("custom"));
    EXPECT_EQ(still(render), original);

    // On top of every layer, it covers the land too.
    render.map.addCustomLayer(QStringLiteral("on top"), std::make_unique<ScissorHost>(frames));
    const QImage top = still(render);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width() / 2; ++x) {
            // An ASSERT here, so that a missing layer stops at the first wrong pixel instead of
            // reporting 24,576 of them.
            ASSERT_EQ(top.pixel(x, y), qRgb(255, 0, 255)) << x << "," << y;
        }
    }
}
