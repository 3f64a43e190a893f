// vellora-consumer STYLE.json OUTPUT.png
//
// Renders the world at zoom 1 in 1024x768 from a style in static mode, on an OpenGL ES 3.0
// context of its own, writes it as a PNG, and then loads the QML module "Vellora" from the QML
// import path. Exit codes: 0 done; 1 the style or the output cannot be used; 2 no GL context;
// 3 the map failed to load or render; 4 the render did not finish in time; 5 the QML module or
// the texture node cannot be used.
#include <QVellora/Map>
#include <QVellora/NetworkMode>
#include <QVellora/Settings>
#include <QVellora/TextureNodeOpenGL>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int fail(int code, const QString& message) {
    std::fprintf(stderr, "vellora-consumer: %s\n", qPrintable(message));
    return code;
}

// Archive and file sources take absolute paths: the style's "mbtiles://" URLs and the "file://"
// URLs of its sprite and glyphs are relative to its file.
QByteArray absoluteArchives(const QByteArray& style, const QDir& directory) {
    auto root = QJsonDocument::fromJson(style).object();
    const QString file = QStringLiteral("file://");
    for (const QString key : {QStringLiteral("sprite"), QStringLiteral("glyphs")}) {
        const QString url = root.value(key).toString();
        if (url.startsWith(file) && !url.startsWith(file + QLatin1Char('/'))) {
            root[key] = file + directory.absoluteFilePath(url.mid(file.size()));
        }
    }
    auto sources = root.value(QStringLiteral("sources")).toObject();
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        auto source = it.value().toObject();
        const QString url = source.value(QStringLiteral("url")).toString();
        const QString prefix = QStringLiteral("mbtiles://");
        if (url.startsWith(prefix) && !url.startsWith(prefix + QLatin1Char('/'))) {
            source[QStringLiteral("url")] = prefix + directory.absoluteFilePath(url.mid(prefix.size()));
            it.value() = source;
        }
    }
    root[QStringLiteral("sources")] = sources;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

int loadQmlModule() {
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Vellora 4.0\nVellora { zoomLevel: 3 }", QUrl());
    const std::unique_ptr<QObject> item(component.create());
    if (!item) {
        return fail(5, QStringLiteral("the QML module Vellora: %1").arg(component.errorString()));
    }
    if (item->property("zoomLevel").toDouble() != 3.0) {
        return fail(5, QStringLiteral("the QML item Vellora has no zoom level"));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(3, 0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        return fail(1, QStringLiteral("usage: vellora-consumer STYLE.json OUTPUT.png"));
    }
    const QString stylePath = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    QFile styleFile(stylePath);
    if (!styleFile.open(QIODevice::ReadOnly)) {
        return fail(1, QStringLiteral("cannot read %1").arg(stylePath));
    }
    const QByteArray style = absoluteArchives(styleFile.readAll(), QFileInfo(stylePath).absoluteDir());

    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        return fail(2, QStringLiteral("no OpenGL ES 3.0 context"));
    }
    auto* gl = context.extraFunctions();

    QVellora::setNetworkMode(QVellora::NetworkOffline);
    QVellora::Settings settings;
    settings.setMapMode(QVellora::Settings::StaticImageRender);
    settings.setCacheDatabasePath(QStringLiteral(":memory:"));
    const QSize size(1024, 768);
    QVellora::Map map(nullptr, settings, size);
    map.setStyleJson(QString::fromUtf8(style));
    map.setCoordinateZoom(QVellora::Coordinate(0, 0), 1);

    map.createRenderer(nullptr);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    map.updateRenderer(size, 1.0, framebuffer);

    int code = -1;
    auto finish = [&](int result, const QString& message) {
        if (code < 0) {
            code = message.isEmpty() ? result : fail(result, message);
            app.exit(code);
        }
    };
    QObject::connect(&map, &QVellora::Map::needsRendering, &map, [&] {
        context.makeCurrent(&surface);
        map.render();
    });
    QObject::connect(&map, &QVellora::Map::mapLoadingFailed, &map,
                     [&](QVellora::Map::MapLoadingFailure, const QString& reason) {
                         finish(3, QStringLiteral("the map failed to load: %1").arg(reason));
                     });
    QObject::connect(&map, &QVellora::Map::staticRenderFinished, &map, [&](const QString& error) {
        if (!error.isEmpty()) {
            finish(3, QStringLiteral("rendering failed: %1").arg(error));
            return;
        }
        context.makeCurrent(&surface);
        QImage image(size, QImage::Format_RGBA8888);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        // GL's rows run bottom-up.
        if (!image.mirrored(false, true).save(output, "PNG")) {
            finish(1, QStringLiteral("cannot write %1").arg(output));
            return;
        }
        finish(0, QString());
    });
    QTimer::singleShot(120000, &map, [&] { finish(4, QStringLiteral("the render did not finish in time")); });
    map.startStaticRender();
    int result = code >= 0 ? code : app.exec();

    context.makeCurrent(&surface);
    map.destroyRenderer();
    gl->glDeleteFramebuffers(1, &framebuffer);
    if (result != 0) {
        return result;
    }
    // The texture node of vellora-quick, with a map of its own.
    {
        const QVellora::TextureNodeOpenGL node(settings, QSize(128, 128), 1.0);
        if (!node.map() || node.size() != QSize(128, 128)) {
            return fail(5, QStringLiteral("the texture node has no map of its size"));
        }
    }
    return loadQmlModule();
}
