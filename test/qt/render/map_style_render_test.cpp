#include "gl_surface.hpp"
#include "still_render.hpp"

#include "qt/demo_style.hpp"
#include "support/test_support.hpp"

#include <QVellora/layer_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/style_change.hpp>

#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

using QVellora::Coordinate;
using QVellora::StyleChange;
using vlr::test::StillRender;

namespace {

// The centre of tile 3/4/2, the Baltic: sea and Europe's countries.
const std::pair<Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
const QSize size(256, 192);
const QRgb ocean = qRgb(0xa9, 0xcc, 0xe3);
const QRgb europe = qRgb(0x90, 0xbe, 0x6d);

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
    EXPECT_GT(count, before.width() * before.height() / 20) << std::hex << was;
    return count == 0 ? 0.0 : double(turned) / count;
}

void applyAll(const StyleChange::List& changes, QVellora::Map& map) {
    for (const auto& change : changes) {
        if (change->isValid()) {
            change->apply(&map);
        }
    }
}

} // namespace

TEST(MapStyleRender, PaintPropertyOnTheOceanRecoloursTheBackground) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, vlr::test::demoStyle(), size, baltic);
    const QImage original = still(render);

    ASSERT_TRUE(render.map.setPaintProperty(QStringLiteral("ocean"), QStringLiteral("background-color"),
                                            QStringLiteral("#ff0000")));
    const QImage red = still(render);
    // A line's faint edge over the sea blends into the new colour, not onto it.
    EXPECT_GT(shareTurned(original, red, ocean, qRgb(255, 0, 0)), 0.999);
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
    tint.setProperty("source", QStringLiteral("natural-earth"));
    tint.setProperty("sourceLayer", QStringLiteral("countries"));
    tint.setProperty("filter", QVariantList{QStringLiteral("=="),
                                            QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                                            QStringLiteral("Europe")});
    tint.setPaint(
        {{QStringLiteral("fillColor"), QStringLiteral("#ff0000")}, {QStringLiteral("fillAntialias"), false}});
    applyAll(StyleChange::addParameter(&tint), render.map);
    const QImage red = still(render);
    EXPECT_GT(shareTurned(original, red, europe, qRgb(255, 0, 0)), 0.99);
    EXPECT_DOUBLE_EQ(shareTurned(original, red, ocean, ocean), 1.0);

    tint.setPaintProperty(QStringLiteral("fillColor"), QStringLiteral("#0000ff"));
    applyAll(StyleChange::addParameter(&tint), render.map);
    const QImage blue = still(render);
    EXPECT_GT(shareTurned(original, blue, europe, qRgb(0, 0, 255)), 0.99);

    applyAll(StyleChange::removeParameter(&tint), render.map);
    EXPECT_FALSE(render.map.layerExists(QStringLiteral("tint")));
    EXPECT_EQ(still(render), original);
}
