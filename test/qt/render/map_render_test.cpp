#include "gl_surface.hpp"
#include "still_render.hpp"

#include "support/demo_style.hpp"

#include "style/model/style_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layer_manager.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using QVellora::Coordinate;
using QVellora::Map;
using QVellora::Settings;

namespace {

using vlr::test::demoStyle;
using vlr::test::readFramebuffer;
using vlr::test::settingsIn;
using vlr::test::smallSize;
using vlr::test::StillRender;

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

// A local file that is not found fails with an empty text, which must not read as success.
TEST(MapRender, MissingSpriteEndsTheStillImageWithAnError) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    QString style = demoStyle();
    style.replace(QStringLiteral("/sprite/demo"), QStringLiteral("/sprite/missing"));
    StillRender render(context, style);
    render.map.startStaticRender();
    ASSERT_TRUE(vlr::test::waitFor([&] { return !render.finished.empty(); }));
    EXPECT_FALSE(render.finished[0].isEmpty());
}

// Still images keep the circles a tile holds beyond its edge and continuous frames drop them, so
// a circle on a tile's edge differs between the two by design: the view lies inside one tile.
// The paint properties' transitions alone, without the labels' fading (the test below).
TEST(MapRender, ContinuousFramesOnARenderThreadEndInTheStillImage) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    const QSize size(256, 192);
    // The centre of tile 3/4/2: the Baltic.
    const std::pair<Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
    const QString style = vlr::test::demoStyleWithoutLabels();
    QImage still;
    {
        StillRender render(context, style, size, baltic);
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
    map.setStyleJson(style);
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

// Labels fade in over the placement's fade: once it is done the frames show the still image's
// labels, the demo's country, place and border labels and its icons. The view lies inside one
// tile, as above.
TEST(MapRender, ContinuousFramesEndInTheStillImageWithTheirLabels) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    const QSize size(256, 192);
    const std::pair<Coordinate, double> baltic{{55.776573, 22.5}, 3.0};
    const QString style = demoStyle();
    ASSERT_TRUE(style.contains(QStringLiteral("\"symbol-placement\": \"line\"")));
    ASSERT_TRUE(style.contains(QStringLiteral("\"icon-image\"")));
    QImage still;
    {
        StillRender render(context, style, size, baltic);
        render.map.startStaticRender();
        ASSERT_TRUE(vlr::test::waitFor([&] { return !render.finished.empty(); }, std::chrono::seconds(60)));
        ASSERT_EQ(render.finished[0], QString());
        still = render.pixels();
    }
    // Some label's dark text is drawn (darker than the borders' grey), and some capital's icon (its
    // red disc).
    int dark = 0;
    int icon = 0;
    for (int y = 0; y < still.height(); ++y) {
        for (int x = 0; x < still.width(); ++x) {
            const QRgb pixel = still.pixel(x, y);
            dark += qRed(pixel) < 90 && qGreen(pixel) < 90 && qBlue(pixel) < 90 ? 1 : 0;
            icon += qAbs(qRed(pixel) - 192) < 8 && qAbs(qGreen(pixel) - 57) < 8 && qAbs(qBlue(pixel) - 43) < 8
                        ? 1
                        : 0;
        }
    }
    EXPECT_GT(dark, 20);
    EXPECT_GT(icon, 10);

    Map map(nullptr, settingsIn(Settings::ContinuousRender), size, 1.0);
    map.setStyleJson(style);
    map.setCoordinateZoom(baltic.first, baltic.second);
    RenderThread renderThread(map, size);
    ASSERT_TRUE(renderThread.isValid());
    ASSERT_TRUE(vlr::test::waitFor([&] { return map.isFullyLoaded(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(vlr::test::waitFor([&] { return renderThread.pixels() == still; }, std::chrono::seconds(30)))
        << "the frames did not end in the still image";
}

namespace {

// A layer type of this test's own whose render layer throws while the frame updates the layers,
// as a layer's bad index into its tiles would.
constexpr vlr::LayerTypeInfo throwingInfo{"test-throwing",
                                          vlr::LayerTypeInfo::Source::NotRequired,
                                          vlr::LayerTypeInfo::Pass3D::NotRequired,
                                          vlr::LayerTypeInfo::Layout::NotRequired,
                                          vlr::LayerTypeInfo::FadingTiles::NotRequired,
                                          vlr::LayerTypeInfo::CrossTileIndex::NotRequired,
                                          vlr::LayerTypeInfo::TileKind::NotRequired};

class ThrowingRenderLayer final : public vlr::RenderLayer {
public:
    explicit ThrowingRenderLayer(vlr::Immutable<vlr::style::Layer::Impl> impl)
        : RenderLayer(std::make_shared<const vlr::EvaluatedLayer>(std::move(impl))) {}
    void transition(const vlr::TransitionParameters&) override {}
    void evaluate(const vlr::EvaluationParameters&) override {}
    bool hasTransition() const override { return false; }
    bool isCrossfading() const override { return false; }
    void update(vlr::gfx::ShaderRegistry&, vlr::gfx::Context&, const vlr::TransformState&,
                const std::shared_ptr<vlr::UpdateParameters>&, const vlr::RenderTree&,
                vlr::UniqueChangeRequestVec&) override {
        throw std::out_of_range("unordered_map::at: key not found");
    }
};

class ThrowingLayerFactory final : public vlr::LayerFactory {
public:
    const vlr::LayerTypeInfo* getTypeInfo() const noexcept override { return &throwingInfo; }
    std::unique_ptr<vlr::style::Layer>
    createLayer(const std::string& id, const vlr::style::conversion::GenericValue&) noexcept override {
        return std::make_unique<vlr::test::PlainLayer>(id, "", throwingInfo);
    }
    std::unique_ptr<vlr::RenderLayer>
    createRenderLayer(vlr::Immutable<vlr::style::Layer::Impl> impl) noexcept override {
        return std::make_unique<ThrowingRenderLayer>(std::move(impl));
    }
};

} // namespace

TEST(MapRender, ALayerThrowingSkipsTheFrameAndEndsTheStillImageWithItsText) {
    static const bool registered = [] {
        vlr::LayerManager::get().addLayerType(std::make_unique<ThrowingLayerFactory>());
        return true;
    }();
    ASSERT_TRUE(registered);
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    vlr::test::LogLines log;
    StillRender render(context, QStringLiteral(R"({"version": 8, "sources": {}, "layers": [
        {"id": "background", "type": "background", "paint": {"background-color": "#204080"}},
        {"id": "boom", "type": "test-throwing"}]})"));
    render.map.startStaticRender();
    ASSERT_TRUE(vlr::test::waitFor([&] { return !render.finished.empty(); }));
    EXPECT_EQ(render.finished, (std::vector<QString>{QStringLiteral("unordered_map::at: key not found")}));
    const auto lines = log.with("Frame skipped: unordered_map::at: key not found");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], R"([ ERROR ]  "{unknown}[Render]: Frame skipped: unordered_map::at: key not found")");

    // Nothing was drawn: the framebuffer keeps the backend's clear colour, not the background's.
    context.makeCurrent();
    context.gl().glBindFramebuffer(GL_FRAMEBUFFER, render.framebuffer);
    std::uint8_t pixel[4] = {};
    context.gl().glReadPixels(64, 48, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}), (std::vector<int>{0, 0, 0, 255}));

    // The render thread goes on: the next frame is skipped the same way.
    render.map.render();
    EXPECT_EQ(log.with("Frame skipped: ").size(), 2u);
    EXPECT_FALSE(render.map.isFullyLoaded());
}

TEST(MapRender, TenUpdatesBetweenFramesAskForOneAndTheFrameDrawsTheTenth) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    Settings settings;
    settings.setContextMode(Settings::OwnGLContext);
    Map map(nullptr, settings, QSize(32, 32), 1.0);
    int needs = 0;
    QObject::connect(&map, &Map::needsRendering, [&] { ++needs; });
    const auto background = [](int red) {
        return QStringLiteral(R"json({"version": 8, "transition": {"duration": 0}, "sources": {}, "layers": [
            {"id": "background", "type": "background", "paint": {"background-color": "rgb(%1, 0, 0)"}}]})json")
            .arg(red);
    };
    map.setStyleJson(background(0));
    map.createRenderer(nullptr);
    GLuint framebuffer = 0;
    context.gl().glGenFramebuffers(1, &framebuffer);
    map.updateRenderer(QSize(32, 32), 1.0, framebuffer);
    ASSERT_TRUE(vlr::test::waitFor([&] { return needs == 1; }));

    for (int frame = 1; frame <= 3; ++frame) {
        map.render();
        for (int i = 1; i <= 10; ++i) {
            map.setStyleJson(background(frame * 20 + i));
        }
        ASSERT_TRUE(vlr::test::waitFor([&] { return needs == frame + 1; }));
        // Whatever else the frame made the map do, nothing more is asked before the next render.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(needs, frame + 1);

        map.render();
        std::uint8_t pixel[4] = {};
        context.gl().glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        context.gl().glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(static_cast<int>(pixel[0]), frame * 20 + 10) << "frame " << frame;
    }
    map.destroyRenderer();
    context.gl().glDeleteFramebuffers(1, &framebuffer);
}
