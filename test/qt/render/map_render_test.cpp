#include "gl_surface.hpp"

#include "support/test_support.hpp"

#include <map.hpp>
#include <settings.hpp>

#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

using QVellora::Coordinate;
using QVellora::Map;
using QVellora::Settings;

namespace {

QString demoStyle(const QString& archive = QStringLiteral("natural-earth.mbtiles")) {
    QFile file(QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    auto text = QString::fromUtf8(file.readAll());
    text.replace(QStringLiteral("mbtiles://data/natural-earth.mbtiles"),
                 QStringLiteral("mbtiles://" VELLORA_DEMO_DIR "/data/") + archive);
    return text;
}

Settings settingsIn(Settings::MapMode mode) {
    Settings settings;
    settings.setMapMode(mode);
    settings.setContextMode(Settings::OwnGLContext);
    return settings;
}

const QSize smallSize(128, 96);

// The framebuffer's pixels, top row first, on the context current on the calling thread.
QImage readFramebuffer(QOpenGLExtraFunctions& gl, GLuint framebuffer, const QSize& size) {
    QImage image(size, QImage::Format_RGBA8888);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    return image.mirrored(false, true);
}

// A map that renders into a framebuffer of the test's on every needsRendering.
struct StillRender {
    StillRender(vlr::test::CurrentGLContext& glContext, const QString& style,
                const QSize& mapSize = smallSize,
                const std::optional<std::pair<Coordinate, double>>& camera = std::nullopt)
        : context(glContext)
        , size(mapSize)
        , map(nullptr, settingsIn(Settings::StaticImageRender), mapSize, 1.0) {
        map.setStyleJson(style);
        if (camera) {
            map.setCoordinateZoom(camera->first, camera->second);
        }
        map.createRenderer(nullptr);
        context.gl().glGenFramebuffers(1, &framebuffer);
        map.updateRenderer(size, 1.0, framebuffer);
        QObject::connect(&map, &Map::needsRendering, &map, [this] {
            context.makeCurrent();
            map.render();
        });
        QObject::connect(&map, &Map::staticRenderFinished, &map,
                         [this](const QString& error) { finished.push_back(error); });
    }
    ~StillRender() {
        context.makeCurrent();
        map.destroyRenderer();
        context.gl().glDeleteFramebuffers(1, &framebuffer);
    }

    QImage pixels() {
        context.makeCurrent();
        return readFramebuffer(context.gl(), framebuffer, size);
    }

    vlr::test::CurrentGLContext& context;
    QSize size;
    Map map;
    GLuint framebuffer = 0;
    std::vector<QString> finished;
};

// A render thread as Qt Quick's: a QThread with a GL ES context of its own, not shared, on which
// the map's renderer is made, draws on every needsRendering and is destroyed. The map stays on
// the test's thread.
class RenderThread {
public:
    RenderThread(Map& map, const QSize& size)
        : map_(map)
        , size_(size) {
        context_.setFormat(glFormat());
        surface_.setFormat(glFormat());
        surface_.create();
        valid_ = context_.create();
        context_.moveToThread(&thread_);
        worker_.moveToThread(&thread_);
        thread_.start();
        run([this] {
            valid_ = valid_ && context_.makeCurrent(&surface_);
            if (!valid_) {
                return;
            }
            map_.createRenderer(nullptr);
            context_.extraFunctions()->glGenFramebuffers(1, &framebuffer_);
            map_.updateRenderer(size_, 1.0, framebuffer_);
        });
        // The context object lives on the render thread, so each frame is drawn there.
        connection_ = QObject::connect(&map_, &Map::needsRendering, &worker_, [this] {
            context_.makeCurrent(&surface_);
            map_.render();
            frames_.fetch_add(1);
        });
    }
    ~RenderThread() {
        QObject::disconnect(connection_);
        auto* mainThread = QThread::currentThread();
        run([this, mainThread] {
            if (valid_) {
                context_.makeCurrent(&surface_);
                map_.destroyRenderer();
                context_.extraFunctions()->glDeleteFramebuffers(1, &framebuffer_);
                context_.doneCurrent();
            }
            context_.moveToThread(mainThread);
            worker_.moveToThread(mainThread);
        });
        thread_.quit();
        thread_.wait();
    }

    bool isValid() const { return valid_; }
    int frames() const { return frames_.load(); }

    QImage pixels() {
        QImage image;
        run([&] {
            context_.makeCurrent(&surface_);
            image = readFramebuffer(*context_.extraFunctions(), framebuffer_, size_);
        });
        return image;
    }

private:
    static QSurfaceFormat glFormat() {
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGLES);
        format.setVersion(3, 0);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        return format;
    }

    void run(const std::function<void()>& task) {
        QMetaObject::invokeMethod(&worker_, task, Qt::BlockingQueuedConnection);
    }

    Map& map_;
    QSize size_;
    QThread thread_;
    QObject worker_;
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    QMetaObject::Connection connection_;
    GLuint framebuffer_ = 0;
    bool valid_ = false;
    std::atomic<int> frames_{0};
};

} // namespace

TEST(MapRender, StillImageOfTheDemo) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, demoStyle());
    render.map.startStaticRender();
    render.map.startStaticRender();
    ASSERT_EQ(render.finished.size(), 1u);
    EXPECT_EQ(render.finished[0], QStringLiteral("Map is currently rendering an image"));
    ASSERT_TRUE(vlr::test::waitFor([&] { return render.finished.size() == 2; }));
    EXPECT_EQ(render.finished[1], QString());
    EXPECT_TRUE(render.map.isFullyLoaded());

    // A second createRenderer keeps the renderer and its colour texture.
    const auto texture = render.map.getFramebufferTextureId();
    EXPECT_NE(texture, 0u);
    render.map.createRenderer(nullptr);
    EXPECT_EQ(render.map.getFramebufferTextureId(), texture);

    // Destroying the renderer releases the backend's own texture.
    render.map.destroyRenderer();
    EXPECT_EQ(render.map.getFramebufferTextureId(), 0u);
    EXPECT_FALSE(context.gl().glIsTexture(texture));
}

TEST(MapRender, MissingArchiveEndsTheStillImageWithTheError) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    StillRender render(context, demoStyle(QStringLiteral("missing.mbtiles")));
    render.map.startStaticRender();
    ASSERT_TRUE(vlr::test::waitFor([&] { return !render.finished.empty(); }));
    EXPECT_TRUE(render.finished[0].startsWith(QStringLiteral("path not found: ")))
        << render.finished[0].toStdString();
}

// Still images keep the circles a tile holds beyond its edge and continuous frames drop them, so
// a circle on a tile's edge differs between the two by design: the view lies inside one tile.
TEST(MapRender, ContinuousFramesOnARenderThreadEndInTheStillImage) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    const QSize size(256, 192);
    // The centre of tile 3/4/2: the Baltic.
    const std::pair<Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
    QImage still;
    {
        StillRender render(context, demoStyle(), size, baltic);
        render.map.startStaticRender();
        ASSERT_TRUE(vlr::test::waitFor([&] { return !render.finished.empty(); }, std::chrono::seconds(60)));
        ASSERT_EQ(render.finished[0], QString());
        still = render.pixels();
    }
    // The ocean and Europe's countries.
    for (const QRgb colour : {qRgb(0xa9, 0xcc, 0xe3), qRgb(0x90, 0xbe, 0x6d)}) {
        bool found = false;
        for (int y = 0; y < still.height() && !found; ++y) {
            for (int x = 0; x < still.width() && !found; ++x) {
                found = still.pixel(x, y) == colour;
            }
        }
        EXPECT_TRUE(found) << std::hex << colour;
    }

    Map map(nullptr, settingsIn(Settings::ContinuousRender), size, 1.0);
    map.setStyleJson(demoStyle());
    map.setCoordinateZoom(baltic.first, baltic.second);
    RenderThread renderThread(map, size);
    ASSERT_TRUE(renderThread.isValid());
    ASSERT_TRUE(vlr::test::waitFor([&] { return map.isFullyLoaded(); }, std::chrono::seconds(60)));
    // Properties fade in from their defaults over the style's transition: the frames go on until
    // it ends.
    EXPECT_TRUE(vlr::test::waitFor([&] { return renderThread.pixels() == still; }, std::chrono::seconds(30)))
        << "the frames did not end in the still image";
    EXPECT_GT(renderThread.frames(), 1);
}
