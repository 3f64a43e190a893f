// The geo map's scene-graph update inside a real QQuickWindow, on whichever render loop
// QSG_RENDER_LOOP names (ctest runs these tests once more on the threaded loop).
#include "geo_map_state.hpp"

#include "support/demo_style.hpp"
#include "support/gl_backend.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <QVellora/map.hpp>
#include <QVellora/texture_node.hpp>

#include <QFile>
#include <QGeoRectangle>
#include <QImage>
#include <QOpenGLContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGNode>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>

using QVellora::GeoMapState;
using QVellora::MapItem;

namespace {

// What the render thread saw in the scene-graph updates.
struct Updates {
    std::mutex mutex;
    int count = 0;
    int nodes = 0;
    int maps = 0;
    double zoom = -1;
    const void* lastMap = nullptr;
};

// Hosts the geo map's node the way Qt Location's map item does: each update hands the old node
// to the state and shows what it answers.
class GeoMapHost final : public QQuickItem {
public:
    GeoMapHost(GeoMapState& state, Updates& updates)
        : state_(state)
        , updates_(updates) {
        setFlag(ItemHasContents, true);
        connect(&state_, &GeoMapState::changed, this, &QQuickItem::update);
    }

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) override {
        QSGNode* node = state_.updateSceneGraph(oldNode, window());
        std::lock_guard lock(updates_.mutex);
        ++updates_.count;
        if (node != nullptr) {
            ++updates_.nodes;
            const auto& map = static_cast<QVellora::TextureNodeOpenGL*>(node)->map();
            if (map.get() != updates_.lastMap) {
                updates_.lastMap = map.get();
                ++updates_.maps;
            }
            updates_.zoom = map->zoom();
        }
        return node;
    }

private:
    GeoMapState& state_;
    Updates& updates_;
};

const QSize size(256, 192);
const QGeoCoordinate baltic(55.776573, 22.5);

QPoint pixelOf(double latitude, double longitude) {
    const double world = 512.0 * std::pow(2.0, 3.0);
    const auto mercatorY = [](double lat) { return std::log(std::tan(M_PI / 4 + lat * M_PI / 360)); };
    return QPoint(int(std::floor(size.width() / 2.0 + (longitude - baltic.longitude()) / 360 * world)),
                  int(std::floor(size.height() / 2.0 +
                                 (mercatorY(baltic.latitude()) - mercatorY(latitude)) / (2 * M_PI) * world)));
}

bool near(QRgb actual, QRgb expected) {
    return std::abs(qRed(actual) - qRed(expected)) <= 2 && std::abs(qGreen(actual) - qGreen(expected)) <= 2 &&
           std::abs(qBlue(actual) - qBlue(expected)) <= 2;
}

} // namespace

// Its set-up keeps the GL driver loaded until the leak check at exit; never destroyed, since the
// display is gone by then. A global, so that the leak check sees it reachable.
vlr::test::GLBackend* keepGeoMapDriverLoaded = nullptr;

class GeoMapWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) {
            qputenv("QSG_RENDER_LOOP", "basic");
        }
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        if (keepGeoMapDriverLoaded == nullptr) {
            keepGeoMapDriverLoaded = new vlr::test::GLBackend({1, 1});
        }
    }

    int count(int Updates::*field) {
        std::lock_guard lock(updates.mutex);
        return updates.*field;
    }

    Updates updates;
};

TEST_F(GeoMapWindow, AMapOnceTheViewportIsNotEmptyWithTheItemsAddedBefore) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stylePath = dir.filePath(QStringLiteral("style.json"));
    QFile styleFile(stylePath);
    ASSERT_TRUE(styleFile.open(QIODevice::WriteOnly));
    styleFile.write(vlr::test::demoStyle().toUtf8());
    styleFile.close();

    GeoMapState state;
    QVellora::Settings settings;
    settings.setCacheDatabasePath(QStringLiteral(":memory:"));
    state.setSettings(settings);
    state.setCamera({4, 0, 0, baltic});
    state.setActiveMapType({{QStringLiteral("url"), QUrl::fromLocalFile(stylePath).toString()}});
    // Before the map exists and before its style loads.
    static int object = 0;
    MapItem square;
    square.type = MapItem::RectangleItem;
    square.object = &object;
    square.shape = QGeoRectangle(QGeoCoordinate(58, 13), QGeoCoordinate(55, 18));
    square.color = Qt::red;
    square.borderColor = Qt::red;
    state.addMapItem(square);

    auto window = std::make_unique<QQuickWindow>();
    window->resize(size);
    auto* host = new GeoMapHost(state, updates);
    host->setParent(window->contentItem());
    host->setParentItem(window->contentItem());
    host->setSize(size);
    window->show();

    // An empty viewport: updates, but no node and no map.
    ASSERT_TRUE(vlr::test::waitFor([&] { return count(&Updates::count) > 0; }));
    EXPECT_EQ(count(&Updates::nodes), 0);
    EXPECT_EQ(count(&Updates::maps), 0);

    // A viewport: the map is made, and gets the camera, the style and, once that has loaded,
    // the item.
    state.setViewportSize(size);
    const QPoint inside = pixelOf(56.5, 15.5);
    const QPoint sea = pixelOf(57.5, 20.0);
    const QPoint land = pixelOf(53.0, 25.0);
    QImage image;
    vlr::test::waitFor(
        [&] {
            image = window->grabWindow();
            return !image.isNull() && near(image.pixel(inside), qRgb(255, 0, 0)) &&
                   near(image.pixel(sea), qRgb(0xa9, 0xcc, 0xe3)) &&
                   near(image.pixel(land), qRgb(0x90, 0xbe, 0x6d));
        },
        std::chrono::seconds(30));
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(near(image.pixel(inside), qRgb(255, 0, 0)))
        << QColor(image.pixel(inside)).name().toStdString();
    EXPECT_TRUE(near(image.pixel(sea), qRgb(0xa9, 0xcc, 0xe3)))
        << QColor(image.pixel(sea)).name().toStdString();
    EXPECT_EQ(count(&Updates::maps), 1);
    {
        std::lock_guard lock(updates.mutex);
        EXPECT_DOUBLE_EQ(updates.zoom, 3.0);
    }
    EXPECT_TRUE(state.isStyleReady());
    EXPECT_EQ(state.pendingChangeCount(), 0u);

    // Rendering on the GUI thread never starts the refresh pulse; on a render thread it stops
    // once the map is fully loaded.
    const bool threaded = qgetenv("QSG_RENDER_LOOP") == "threaded";
    EXPECT_EQ(state.isThreadedRendering(), threaded);
    if (threaded) {
        EXPECT_TRUE(vlr::test::waitFor([&] { return !state.isRefreshing(); }, std::chrono::seconds(30)));
    } else {
        EXPECT_FALSE(state.isRefreshing());
    }

    // An empty viewport again drops the node and its map; a later one makes a new map that gets
    // everything again.
    state.setViewportSize(QSize(0, 0));
    const int before = count(&Updates::count);
    ASSERT_TRUE(vlr::test::waitFor([&] { return count(&Updates::count) > before; }));
    state.setViewportSize(size);
    ASSERT_TRUE(vlr::test::waitFor([&] { return count(&Updates::maps) == 2; }));
    vlr::test::waitFor(
        [&] {
            image = window->grabWindow();
            return !image.isNull() && near(image.pixel(inside), qRgb(255, 0, 0));
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(near(image.pixel(inside), qRgb(255, 0, 0)))
        << QColor(image.pixel(inside)).name().toStdString();

    host->setParentItem(nullptr);
    window.reset();
}

TEST_F(GeoMapWindow, NoNodeWithoutACurrentContext) {
    GeoMapState state;
    state.setViewportSize(size);
    QQuickWindow window;
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) {
        current->doneCurrent();
    }
    vlr::test::LogLines log;
    std::unique_ptr<QSGNode> node(state.updateSceneGraph(nullptr, &window));
    EXPECT_EQ(node, nullptr);
    const auto lines = log.with("");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "QOpenGLContext is NULL!");
    EXPECT_EQ(lines[1].rfind("You are running on QSG backend  \"", 0), 0u) << lines[1];
    EXPECT_EQ(lines[4],
              "To force using a specific OpenGL version, check QSurfaceFormat::setRenderableType and "
              "QSurfaceFormat::setDefaultFormat");
    // Nothing was sent: the next update tries again with everything.
    EXPECT_EQ(state.syncState(), GeoMapState::ViewportSizeChanged);
}
