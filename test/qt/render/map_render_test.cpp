#include "gl_surface.hpp"

#include "support/test_support.hpp"

#include <map.hpp>
#include <settings.hpp>

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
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
