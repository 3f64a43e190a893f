/*
 * Checks by pixels that map items handed to a GeoMapState appear on the map in the right place and
 * colour, and vanish without a trace when removed. Items are queued in the state, synchronize
 * applies them to the map, and a still render gives an image to probe. A first image taken without
 * items is the reference for each place where nothing should be drawn. Coordinates are turned into
 * pixels by a projection computed here, independently of the map.
 */
#include "geo_map_state.hpp"

#include "qt/render/gl_surface.hpp"
#include "qt/render/still_render.hpp"
#include "support/demo_style.hpp"
#include "support/test_support.hpp"

#include <QVellora/map.hpp>

#include <QColor>
#include <QGeoPath>
#include <QGeoPolygon>
#include <QGeoRectangle>
#include <QImage>
#include <QPoint>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

using QVellora::GeoMapState;
using QVellora::MapItem;

namespace {

// The centre of tile 3/4/2, the Baltic.
const std::pair<QVellora::Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
const QSize size(256, 192);

// Starts one static render and waits up to 60 seconds for exactly one more entry in the finished
// list, counted from before the start so that earlier renders do not satisfy the wait. The pixels
// may be read only after that.
QImage still(vlr::test::StillRender& render) {
    const auto before = render.finished.size();
    render.map.startStaticRender();
    EXPECT_TRUE(
        vlr::test::waitFor([&] { return render.finished.size() == before + 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(render.finished.back(), QString());
    return render.pixels();
}

// Where a coordinate lies in the still image, by Web Mercator on 512-pixel tiles.
QPoint pixelOf(double latitude, double longitude) {
    const double world = 512.0 * std::pow(2.0, baltic.second);
    const auto mercatorY = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    return QPoint(int(std::floor(size.width() / 2.0 + (longitude - baltic.first.second) / 360 * world)),
                  int(std::floor(size.height() / 2.0 + (mercatorY(baltic.first.first) - mercatorY(latitude)) /
                                                           (2 * M_PI) * world)));
}

// Allows a difference of 2 out of 255 in each colour channel and ignores alpha.
bool near(QRgb actual, QRgb expected) {
    return std::abs(qRed(actual) - qRed(expected)) <= 2 && std::abs(qGreen(actual) - qGreen(expected)) <= 2 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 2;
}

// Points are given latitude first, the order that QGeoCoordinate takes.
QList<QGeoCoordinate> path(const std::vector<std::pair<double, double>>& points) {
    QList<QGeoCoordinate> list;
    for (const auto& [latitude, longitude] : points) {
        list.append(QGeoCoordinate(latitude, longitude));
    }
    return list;
}

// Only the addresses matter: each stands for the object behind an item and tells items apart. An
// index must be below 8 and used for one item only.
int objects[8];

// Fill, border and line share one colour, so a probe near an edge finds the same colour as one
// inside.
MapItem item(int index, std::int32_t type, const QGeoShape& shape, const QColor& colour) {
    MapItem result;
    result.type = type;
    result.object = &objects[index];
    result.shape = shape;
    result.color = colour;
    result.borderColor = colour;
    result.lineColor = colour;
    return result;
}

} // namespace

TEST(GeoMapRender, ItemsDrawnWhereTheyLieAndGoneWhenRemoved) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    vlr::test::StillRender render(context, vlr::test::demoStyle(), size, baltic);
    // Taken before any item exists, and compared with both at the probes and at the very end.
    const QImage original = still(render);

    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255);
    const QColor green(0, 160, 0);
    std::vector<MapItem> items{
        item(0, MapItem::RectangleItem, QGeoRectangle(QGeoCoordinate(58, 13), QGeoCoordinate(55, 18)), red),
        item(1, MapItem::PolygonItem, QGeoPolygon(path({{53, 24}, {53, 31}, {57.5, 31}, {57.5, 24}})), blue),
        item(2, MapItem::PolylineItem, QGeoPath(path({{59, 20}, {59, 32}})), QColor(Qt::black)),
        item(3, MapItem::CircleItem, QGeoShape(), green),
        // Not visible: not drawn.
        item(4, MapItem::RectangleItem, QGeoRectangle(QGeoCoordinate(54, 13), QGeoCoordinate(52.5, 18)), red),
    };
    // The item holds a plain QGeoShape, which has no holes of its own. The hole is added to a
    // QGeoPolygon copy that is then stored back.
    QGeoPolygon holed(items[1].shape);
    holed.addHole(path({{54.5, 26.5}, {54.5, 28.5}, {56, 28.5}, {56, 26.5}}));
    items[1].shape = holed;
    items[2].lineWidth = 4;
    const QGeoCoordinate centre(53.5, 35.0 - 15.0);
    for (int i = 0; i < 128; ++i) {
        // The circle is drawn from its outline, not from its empty shape: 128 points, 2.8125
        // degrees apart, 40 km from the centre. At this latitude and zoom that is a radius of
        // about 7 pixels, enough for the probe at the centre.
        items[3].peripheralPoints.append(centre.atDistanceAndAzimuth(40000, i * 360.0 / 128));
    }
    items[4].visible = false;

    GeoMapState state;
    // The state is not connected to this map, so it has to be told that the style is ready; until
    // then it would hold the items back.
    state.onMapChanged(QVellora::Map::ChangeStyleLoaded);
    for (const MapItem& each : items) {
        state.addMapItem(each);
    }
    state.synchronize(render.map);
    const QImage drawn = still(render);

    struct Probe {
        const char* what;
        double latitude;
        double longitude;
        // Zero cannot be mistaken for black, because QColor::rgb sets alpha to 255.
        QRgb colour; // 0 for the original's
    };
    const Probe probes[] = {
        {"the rectangle", 56.5, 15.5, red.rgb()},
        {"west of the rectangle", 56.5, 12.0, 0},
        {"the polygon's ring", 54, 25, blue.rgb()},
        {"the polygon's hole", 55.25, 27.5, 0},
        {"the polyline", 59, 26, QColor(Qt::black).rgb()},
        {"north of the polyline", 59.8, 26, 0},
        {"the circle", centre.latitude(), centre.longitude(), green.rgb()},
        {"the hidden rectangle", 53.2, 15.5, 0},
    };
    for (const Probe& probe : probes) {
        const QPoint pixel = pixelOf(probe.latitude, probe.longitude);
        // Stops the test before a pixel outside the image is read.
        ASSERT_TRUE(QRect(QPoint(), size).contains(pixel)) << probe.what;
        const QRgb expected = probe.colour == 0 ? original.pixel(pixel) : probe.colour;
        EXPECT_TRUE(near(drawn.pixel(pixel), expected))
            << probe.what << ": " << QColor(drawn.pixel(pixel)).name().toStdString() << " for "
            << QColor(expected).name().toStdString();
    }
    // The hidden rectangle differs from the shown one only by its visibility.
    const QPoint hidden = pixelOf(53.2, 15.5);
    EXPECT_NE(drawn.pixel(hidden), red.rgb());

    // The item's colour changes and it is shown: its layer follows.
    items[4].visible = true;
    items[4].color = blue;
    // Changes are passed by whole item; the state finds the drawn one by the item's object, so
    // that must stay the same.
    state.mapItemPropertyChanged(items[4]);
    // The rectangle moves north-east.
    items[0].shape = QGeoRectangle(QGeoCoordinate(59.5, 18), QGeoCoordinate(58.5, 19.5));
    state.mapItemGeometryChanged(items[0]);
    state.synchronize(render.map);
    const QImage changed = still(render);
    EXPECT_TRUE(near(changed.pixel(hidden), blue.rgb()))
        << QColor(changed.pixel(hidden)).name().toStdString();
    // The middle of the rectangle's new place. The old place is probed as well, since a copy left
    // behind would otherwise go unseen.
    const QPoint moved = pixelOf(59, 18.75);
    EXPECT_TRUE(near(changed.pixel(moved), red.rgb()));
    const QPoint left = pixelOf(56.5, 15.5);
    EXPECT_EQ(changed.pixel(left), original.pixel(left));

    for (const MapItem& each : items) {
        state.removeMapItem(each);
    }
    state.synchronize(render.map);
    // Compares whole images exactly, without tolerance, so a leftover layer shows even where no
    // probe looks.
    EXPECT_EQ(still(render), original);
}
