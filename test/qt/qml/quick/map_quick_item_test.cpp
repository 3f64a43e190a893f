#include "support/gl_backend.hpp"
#include "support/test_support.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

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

std::unique_ptr<QObject> create(QQmlEngine& engine, const QByteArray& qml) {
    engine.addImportPath(QStringLiteral(VELLORA_QML_IMPORT_PATH));
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

} // namespace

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
    item->setProperty("coordinate", QVariantList{52.5, 13.4});
    EXPECT_EQ(item->property("coordinateSignals").toInt(), 1);
}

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
    auto window = std::make_unique<QQuickWindow>();
    window->resize(200, 150);
    item->setParentItem(window->contentItem());
    item->setSize(QSizeF(0, 0));
    int frames = 0;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    window->show();
    // The map exists once a gesture moves the camera and reports it.
    ASSERT_TRUE(vlr::test::waitFor([&] {
        QMetaObject::invokeMethod(item, "pan", Q_ARG(QPointF, QPointF(1, 0)));
        return item->property("coordinateSignals").toInt() > 0;
    }));
    item->setSize(QSizeF(200, 150));
    const int before = frames;
    ASSERT_TRUE(vlr::test::waitFor([&] { return frames > before + 1; }));

    // The render thread hands its reference back to this thread when the window goes.
    item->setParentItem(nullptr);
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
