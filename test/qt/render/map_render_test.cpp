#include "gl_surface.hpp"

#include "style/model/style_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <map.hpp>
#include <settings.hpp>

#include <vlr/renderer/render_layer.hpp>
#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layer_manager.hpp>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

Settings stillSettings() {
    Settings settings;
    settings.setMapMode(Settings::StaticImageRender);
    settings.setContextMode(Settings::OwnGLContext);
    return settings;
}

// A map that renders into a framebuffer of the test's on every needsRendering.
struct StillRender {
    explicit StillRender(vlr::test::CurrentGLContext& glContext, const QString& style)
        : context(glContext)
        , map(nullptr, stillSettings(), QSize(128, 96), 1.0) {
        map.setStyleJson(style);
        map.createRenderer(nullptr);
        context.gl().glGenFramebuffers(1, &framebuffer);
        map.updateRenderer(QSize(128, 96), 1.0, framebuffer);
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

    vlr::test::CurrentGLContext& context;
    Map map;
    GLuint framebuffer = 0;
    std::vector<QString> finished;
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
