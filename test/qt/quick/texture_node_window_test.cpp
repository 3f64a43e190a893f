// The texture node inside a real QQuickWindow, on whichever render loop QSG_RENDER_LOOP names
// (ctest runs these tests once per loop, and once at a fractional device pixel ratio).
#include "support/gl_backend.hpp"
#include "support/test_support.hpp"

#include <QVellora/texture_node.hpp>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSGTexture>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <protozero/pbf_writer.hpp>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using QVellora::Map;
using QVellora::TextureNodeOpenGL;

// Its set-up keeps the GL driver loaded until the leak check at exit; never destroyed, since the
// display is gone by then. A global, so that the leak check sees it reachable.
vlr::test::GLBackend* keepDriverLoaded = nullptr;

namespace {

// What the render thread saw in its last scene-graph update.
struct Frames {
    std::mutex mutex;
    int rendered = 0;
    bool onGuiThread = true;
    QSize nodeSize;
    QRectF rect;
    QSize wrapperSize;
    int backendTextureWidth = 0;
    // Every wrapper the node showed, and how many of them are gone.
    std::atomic<int> wrappers{0};
    std::atomic<int> wrappersGone{0};
};

int textureWidth(std::uint32_t texture) {
    auto* gl = QOpenGLContext::currentContext()->extraFunctions();
    GLint width = 0;
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// Hosts one texture node the way an application's item does: the map made on the GUI thread,
// the node made, resized and rendered in each scene-graph update.
class NodeHost final : public QQuickItem {
public:
    NodeHost(std::shared_ptr<Map> map, Frames& frames)
        : map_(std::move(map))
        , frames_(frames) {
        setFlag(ItemHasContents, true);
        connect(map_.get(), &Map::needsRendering, this, &QQuickItem::update);
    }

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) override {
        const double ratio = window()->effectiveDevicePixelRatio();
        const QSize size(static_cast<int>(width()), static_cast<int>(height()));
        auto* node = static_cast<TextureNodeOpenGL*>(oldNode);
        if (node == nullptr) {
            node = new TextureNodeOpenGL(map_, size, ratio);
        }
        node->resize(size, ratio, window());
        node->render(window());

        std::lock_guard lock(frames_.mutex);
        ++frames_.rendered;
        frames_.onGuiThread = QThread::currentThread() == qApp->thread();
        frames_.nodeSize = node->size();
        frames_.rect = node->rect();
        if (auto* wrapper = node->texture()) {
            frames_.wrapperSize = wrapper->textureSize();
            if (wrapper != lastWrapper_) {
                lastWrapper_ = wrapper;
                ++frames_.wrappers;
                Frames* frames = &frames_;
                // No context object: the count is taken on the thread that destroys it.
                QObject::connect(wrapper, &QObject::destroyed, [frames] { ++frames->wrappersGone; });
            }
        }
        window()->beginExternalCommands();
        frames_.backendTextureWidth = textureWidth(map_->getFramebufferTextureId());
        window()->endExternalCommands();
        return node;
    }

private:
    std::shared_ptr<Map> map_;
    Frames& frames_;
    QSGTexture* lastWrapper_ = nullptr;
};

// One tile of zoom 0 whose only polygon covers the northern half of the world.
std::string northernHalfTile() {
    constexpr std::int32_t extent = 4096;
    constexpr std::int32_t buffer = 64;
    const auto zigzag = [](std::int32_t v) { return static_cast<std::uint32_t>((v << 1) ^ (v >> 31)); };
    // Clockwise in tile coordinates, which run downwards: an outer ring.
    const std::int32_t ring[4][2] = {
        {-buffer, -buffer}, {extent + buffer, -buffer}, {extent + buffer, extent / 2}, {-buffer, extent / 2}};
    std::vector<std::uint32_t> geometry{(1u << 3) | 1u, zigzag(ring[0][0]), zigzag(ring[0][1]),
                                        (3u << 3) | 2u};
    for (int i = 1; i < 4; ++i) {
        geometry.push_back(zigzag(ring[i][0] - ring[i - 1][0]));
        geometry.push_back(zigzag(ring[i][1] - ring[i - 1][1]));
    }
    geometry.push_back((1u << 3) | 7u);

    std::string feature;
    protozero::pbf_writer(feature).add_uint32(3, 3); // polygon
    protozero::pbf_writer(feature).add_packed_uint32(4, geometry.begin(), geometry.end());
    std::string layer;
    protozero::pbf_writer layerWriter(layer);
    layerWriter.add_uint32(15, 2);
    layerWriter.add_string(1, "half");
    layerWriter.add_message(2, feature);
    layerWriter.add_uint32(5, extent);
    std::string tile;
    protozero::pbf_writer(tile).add_message(3, layer);
    return tile;
}

constexpr QRgb background = qRgb(32, 64, 128);
constexpr QRgb fill = qRgb(224, 192, 32);

bool near(QRgb actual, QRgb expected, int tolerance) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

std::string describe(QRgb pixel) {
    return "rgb(" + std::to_string(qRed(pixel)) + ", " + std::to_string(qGreen(pixel)) + ", " +
           std::to_string(qBlue(pixel)) + ")";
}

class TextureNodeWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The loop is chosen once per process, by the first window; ctest names it for the other runs.
        if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) {
            qputenv("QSG_RENDER_LOOP", "basic");
        }
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        if (keepDriverLoaded == nullptr) {
            keepDriverLoaded = new vlr::test::GLBackend({1, 1});
        }
    }

    // A window holding one node host of the given size, shown and exposed.
    void show(const QSize& size, const QString& style = QString()) {
        QVellora::Settings settings;
        settings.setCacheDatabasePath(QStringLiteral(":memory:"));
        window = std::make_unique<QQuickWindow>();
        window->resize(size);
        map = std::make_shared<Map>(nullptr, settings, size, window->devicePixelRatio());
        map->setCoordinateZoom({0.0, 0.0}, 0.0);
        if (!style.isEmpty()) {
            map->setStyleJson(style);
        }
        host = new NodeHost(map, frames);
        // A parent item does not own its children: the content item does, so the host and its
        // reference to the map go with the window.
        host->setParent(window->contentItem());
        host->setParentItem(window->contentItem());
        host->setSize(size);
        window->show();
        ASSERT_TRUE(vlr::test::waitFor([&] {
            std::lock_guard lock(frames.mutex);
            return frames.rendered > 0;
        }));
    }

    // The style over a tile directory of this test's own.
    QString northernHalfStyle() {
        EXPECT_TRUE(tiles.isValid());
        EXPECT_TRUE(QDir(tiles.path()).mkpath(QStringLiteral("0/0")));
        std::ofstream out(tiles.path().toStdString() + "/0/0/0.pbf", std::ios::binary);
        out << northernHalfTile();
        return QStringLiteral(R"({"version": 8,
            "sources": {"half": {"type": "vector", "maxzoom": 0,
                                 "tiles": ["file://%1/{z}/{x}/{y}.pbf"]}},
            "layers": [
                {"id": "background", "type": "background", "paint": {"background-color": "#204080"}},
                {"id": "north", "type": "fill", "source": "half", "source-layer": "half",
                 "paint": {"fill-color": "#e0c020", "fill-antialias": false}}]})")
            .arg(tiles.path());
    }

    void TearDown() override {
        // The scene graph lets go of the node's reference on the map's thread.
        window.reset();
        map.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir tiles;
    Frames frames;
    std::unique_ptr<QQuickWindow> window;
    std::shared_ptr<Map> map;
    NodeHost* host = nullptr;
};

} // namespace

TEST_F(TextureNodeWindow, RunsOnTheLoopAsked) {
    show(QSize(128, 128));
    std::lock_guard lock(frames.mutex);
    EXPECT_EQ(frames.onGuiThread, qgetenv("QSG_RENDER_LOOP") == "basic");
}

TEST_F(TextureNodeWindow, ShowsTheMapUprightWithTheBackgroundBelowTheFill) {
    const QSize size(160, 120);
    show(size, northernHalfStyle());

    // At zoom 0 the view lies inside the world, the equator across its middle.
    QImage image;
    const auto at = [&](double x, double y) {
        const double ratio = image.devicePixelRatio();
        return image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    };
    const bool loaded = vlr::test::waitFor([&] {
        image = window->grabWindow();
        return !image.isNull() && near(at(80, 30), fill, 2);
    });
    ASSERT_TRUE(loaded) << "top quarter " << (image.isNull() ? "not grabbed" : describe(at(80, 30)));
    struct Probe {
        double x, y;
        QRgb expected;
    };
    const Probe probes[] = {
        {80, 4, fill},        {8, 30, fill},       {152, 56, fill},        {80, 57, fill},
        {80, 63, background}, {8, 90, background}, {152, 116, background},
    };
    for (const auto& probe : probes) {
        EXPECT_TRUE(near(at(probe.x, probe.y), probe.expected, 2))
            << probe.x << ", " << probe.y << ": " << describe(at(probe.x, probe.y));
    }
}

TEST_F(TextureNodeWindow, SizesOfNodeWrapperAndBackend) {
    struct Case {
        double ratio;
        QSize item;
        QSize node;
        double rectWidth;
        QSize wrapper;
        int backendWidth;
    };
    // The wrapper is told the rounded physical size; the backend's texture has the truncated one.
    const Case cases[] = {
        {1.0, {10, 500}, {64, 500}, 64, {64, 500}, 64},
        {1.0, {65, 65}, {65, 65}, 65, {65, 65}, 65},
        {2.625, {411, 100}, {411, 100}, 411, {1079, 263}, 1078},
    };
    const double ratio = qGuiApp->devicePixelRatio();
    int matched = 0;
    for (const auto& c : cases) {
        if (c.ratio != ratio) {
            continue;
        }
        ++matched;
        show(c.item);
        {
            std::lock_guard lock(frames.mutex);
            EXPECT_EQ(frames.nodeSize, c.node) << c.item.width();
            EXPECT_EQ(frames.rect, QRectF(0, 0, c.rectWidth, c.node.height())) << c.item.width();
            EXPECT_EQ(frames.wrapperSize, c.wrapper) << c.item.width();
            EXPECT_EQ(frames.backendTextureWidth, c.backendWidth) << c.item.width();
        }
        TearDown();
        std::lock_guard lock(frames.mutex);
        frames.rendered = 0;
    }
    EXPECT_GT(matched, 0) << "no case for the device pixel ratio " << ratio;
}

TEST_F(TextureNodeWindow, ManyFramesKeepOneWrapperAlive) {
    // Each frame after the first keeps the fill's drawables of the one tile.
    show(QSize(96, 96), northernHalfStyle());
    ASSERT_TRUE(vlr::test::waitFor([&] {
        const QImage image = window->grabWindow();
        return !image.isNull() && near(image.pixel(image.width() / 2, image.height() / 4), fill, 2);
    }));
    for (int i = 0; i < 30; ++i) {
        const int before = [&] {
            std::lock_guard lock(frames.mutex);
            return frames.rendered;
        }();
        host->update();
        ASSERT_TRUE(vlr::test::waitFor([&] {
            std::lock_guard lock(frames.mutex);
            return frames.rendered > before;
        }));
        EXPECT_LE(frames.wrappers - frames.wrappersGone, 1) << "frame " << i;
    }
    EXPECT_GE(frames.wrappers, 30);
    window.reset();
    EXPECT_EQ(frames.wrappersGone, frames.wrappers.load());
}
