/*
 * Drives the Vellora QML item by property and method names, first without a window and then inside
 * a real QQuickWindow. The early tests read the signal counters kept by the QML wrapper; the last
 * one compares grabbed pixels with positions worked out from the Web Mercator projection. The
 * windowed tests first make the shared GL backend if there is none yet. At their end they detach
 * the item, destroy the window and then deliver posted events, in that order.
 */
#include "support/gl_backend.hpp"
#include "support/test_support.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

// Its set-up keeps the GL driver loaded until the leak check at exit; never destroyed, since the
// display is gone by then. A global, so that the leak check sees it reachable.
vlr::test::GLBackend* keepDriverLoaded = nullptr;

namespace {

// The item counts its own signals, so that the test needs no access to its class.
const QByteArray countingItem = R"(
import Vellora 4.0
Vellora {
    property int zoomSignals: 0
    property int coordinateSignals: 0
    onZoomLevelChanged: zoomSignals++
    onCoordinateChanged: coordinateSignals++
})";

// Null comes back when the QML does not compile or create, with the reason already reported, so
// callers assert the result. The object must be destroyed before the engine, which the tests
// ensure by declaring the engine first.
std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml) {
    engine.addImportPath(QStringLiteral(VELLORA_QML_IMPORT_PATH));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

} // namespace

// Zoom is clamped to 0 to 20 before it is compared and stored: 25 becomes 20 with one signal,
// setting 20 again is no change, and -3 becomes 0. A coordinate needs exactly the two values given
// here; a list of three is ignored, leaving the property empty and the signal silent.
TEST(MapQuickItem, ZoomLevelAndCoordinate) {
    QQmlEngine engine;
    auto item = create(engine, countingItem);
    ASSERT_TRUE(item);
    item->setProperty("zoomLevel", 25.0);
    EXPECT_EQ(item->property("zoomLevel").toDouble(), 20.0);
    EXPECT_EQ(item->property("zoomSignals").toInt(), 1);
    item->setProperty("zoomLevel", 20.0);
    EXPECT_EQ(item->property("zoomSignals").toInt(), 1);
    item->setProperty("zoomLevel", -3.0);
    EXPECT_EQ(item->property("zoomLevel").toDouble(), 0.0);

    item->setProperty("coordinate", QVariantList{1, 2, 3});
    EXPECT_EQ(item->property("coordinateSignals").toInt(), 0);
    EXPECT_TRUE(item->property("coordinate").toList().isEmpty());
    item->setProperty("coordinate", QVariantList{52.5, 13.4});
    EXPECT_EQ(item->property("coordinate").toList(), (QVariantList{52.5, 13.4}));
    EXPECT_EQ(item->property("coordinateSignals").toInt(), 1);
    // An equal pair is no change, so the count stays at 1.
    item->setProperty("coordinate", QVariantList{52.5, 13.4});
    EXPECT_EQ(item->property("coordinateSignals").toInt(), 1);
}

// The item is never put in a window, so it has no map for the gestures to act on. They must
// neither fail nor report a camera change.
TEST(MapQuickItem, GesturesBeforeTheMapDoNothing) {
    QQmlEngine engine;
    auto item = create(engine, countingItem);
    ASSERT_TRUE(item);
    QMetaObject::invokeMethod(item.get(), "pan", Q_ARG(QPointF, QPointF(10, 10)));
    QMetaObject::invokeMethod(item.get(), "scale", Q_ARG(qreal, 2.0), Q_ARG(QPointF, QPointF(0, 0)));
    QMetaObject::invokeMethod(item.get(), "setCoordinateFromPixel", Q_ARG(QPointF, QPointF(5, 5)));
    EXPECT_EQ(item->property("coordinateSignals").toInt(), 0);
    EXPECT_EQ(item->property("zoomSignals").toInt(), 0);
}

TEST(MapQuickItem, AnEmptyItemGetsAMapAndFrames) {
    if (keepDriverLoaded == nullptr) {
        keepDriverLoaded = new vlr::test::GLBackend({1, 1});
    }
    QQmlEngine engine;
    auto object = create(engine, countingItem);
    ASSERT_TRUE(object);
    auto* item = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(item, nullptr);
    // Declared after the item, so an early return from a failed assertion destroys the window
    // first.
    auto window = std::make_unique<QQuickWindow>();
    window->resize(200, 150);
    item->setParentItem(window->contentItem());
    // An item without area must still get its map, since the wait below runs at this size.
    item->setSize(QSizeF(0, 0));
    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    // The map exists once a gesture moves the camera and reports it.
    ASSERT_TRUE(vlr::test::waitFor([&] {
        // Repeated on each poll, because a pan made before the map exists is dropped and would
        // never be reported later.
        QMetaObject::invokeMethod(item, "pan", Q_ARG(QPointF, QPointF(1, 0)));
        return item->property("coordinateSignals").toInt() > 0;
    }));
    item->setSize(QSizeF(200, 150));
    const int before = frames;
    // Two more swaps are required, since the first may belong to a frame that was already under
    // way at the resize: with 10 before, the wait ends at 12.
    ASSERT_TRUE(vlr::test::waitFor([&] { return frames > before + 1; }));

    // The render thread hands its reference back to this thread when the window goes.
    item->setParentItem(nullptr);
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

// The demo's style with its archive, sprite and glyphs named by absolute paths, which their sources
// need.
QString demoStyleFile(const QTemporaryDir& dir) {
    // The result lies in the caller's temporary directory, which has to last as long as the item
    // may read the style.
    QFile demo(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(demo.open(QIODevice::ReadOnly));
    auto text = QString::fromUtf8(demo.readAll());
    text.replace(QStringLiteral("mbtiles://data/"), QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/"));
    text.replace(QStringLiteral("file://sprite/"), QStringLiteral("file://" VELLORA_DEMO_DIR "/sprite/"));
    text.replace(QStringLiteral("file://fonts/"), QStringLiteral("file://" VELLORA_DEMO_DIR "/fonts/"));
    const QString path = dir.filePath(QStringLiteral("style.json"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    // The file is flushed and closed as the function returns, before the caller can hand the URL
    // to the item.
    return QUrl::fromLocalFile(path).toString();
}

// Where a coordinate lies in a Web Mercator view of 512-pixel tiles, in logical pixels.
QPointF pixelOf(double latitude, double longitude, double centreLatitude, double centreLongitude, double zoom,
                QSizeF size) {
    // The world's width in pixels doubles with each zoom level: 512 at zoom 0, 1024 at zoom 1.
    const double world = 512.0 * std::pow(2.0, zoom);
    // Gives 0 at the equator and grows without bound towards the poles, so a latitude of 90 has no
    // usable position.
    const auto mercatorY = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    // Screen y runs downwards, so the point's value is subtracted from the centre's. At zoom 1,
    // centred on 0, 30 in a 600 by 300 view, the Brazil probe at -10, -55 lands near x = 300 -
    // 241.8 = 58.2 and y = 150 + 28.6 = 178.6.
    return {size.width() / 2 + (longitude - centreLongitude) / 360 * world,
            size.height() / 2 + (mercatorY(centreLatitude) - mercatorY(latitude)) / (2 * M_PI) * world};
}

// Allows each channel to be off by 2, so a red of 169 accepts 167 to 171. Alpha is not compared.
bool near(QRgb actual, QRgb expected) {
    return std::abs(qRed(actual) - qRed(expected)) <= 2 && std::abs(qGreen(actual) - qGreen(expected)) <= 2 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 2;
}

} // namespace

TEST(MapQuickItem, ShowsTheDemoWhereTheCameraPutsIt) {
    if (keepDriverLoaded == nullptr) {
        keepDriverLoaded = new vlr::test::GLBackend({1, 1});
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QQmlEngine engine;
    auto object = create(engine, countingItem);
    ASSERT_TRUE(object);
    auto* item = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(item, nullptr);
    const QSizeF size(600, 300);
    const double latitude = 0;
    const double longitude = 30;
    const double zoom = 1;
    // Style and camera are set before the item enters a window, so they must be kept until there
    // is a map to take them.
    item->setProperty("style", demoStyleFile(dir));
    item->setProperty("coordinate", QVariantList{latitude, longitude});
    item->setProperty("zoomLevel", zoom);
    auto window = std::make_unique<QQuickWindow>();
    window->resize(size.toSize());
    item->setParentItem(window->contentItem());
    item->setSize(size);
    window->show();

    struct Probe {
        const char* what;
        double latitude;
        double longitude;
        QRgb colour;
    };
    // Away from borders and places.
    const Probe probes[] = {
        {"the Atlantic", 0, -20, qRgb(0xa9, 0xcc, 0xe3)},
        {"Brazil", -10, -55, qRgb(0xc7, 0x7d, 0xff)},
        {"Western Australia", -27, 122, qRgb(0x43, 0xaa, 0x8b)},
    };
    QImage image;
    // Reads whatever image was grabbed last. Logical positions are used as image pixels without
    // scaling, which presumes a device pixel ratio of 1.
    const auto colourAt = [&](const Probe& probe) {
        const QPointF pixel = pixelOf(probe.latitude, probe.longitude, latitude, longitude, zoom, size);
        return image.pixel(pixel.toPoint());
    };
    // The tiles arrive one by one; the wait ends when every probe shows its colour.
    vlr::test::waitFor(
        [&] {
            // Every poll grabs anew, as tiles may have arrived since the last one.
            image = window->grabWindow();
            return !image.isNull() &&
                   std::all_of(std::begin(probes), std::end(probes),
                               [&](const Probe& probe) { return near(colourAt(probe), probe.colour); });
        },
        std::chrono::seconds(30));
    // The outcome of the wait is not checked itself: the loop below repeats the comparison, so a
    // timeout names the places that are wrong and the colours found there.
    ASSERT_FALSE(image.isNull());
    for (const auto& probe : probes) {
        EXPECT_TRUE(near(colourAt(probe), probe.colour))
            << probe.what << ": " << QColor(colourAt(probe)).name().toStdString();
    }

    item->setParentItem(nullptr);
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
