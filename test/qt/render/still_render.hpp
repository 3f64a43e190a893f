/*
 * Renders a map into a framebuffer owned by the test and reads the result back as an image.
 * Constructing a StillRender sets the style and camera, creates the renderer and points it at the
 * framebuffer. From then on a needsRendering signal draws on the test's context, and a finished
 * still image adds its error string to a list. The test calls pixels() for the picture.
 */
#pragma once

#include "gl_surface.hpp"

#include <QVellora/map.hpp>
#include <QVellora/settings.hpp>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vlr::test {

inline QVellora::Settings settingsIn(QVellora::Settings::MapMode mode) {
    QVellora::Settings settings;
    settings.setMapMode(mode);
    settings.setContextMode(QVellora::Settings::OwnGLContext);
    return settings;
}

inline const QSize smallSize(128, 96);

// The framebuffer's pixels, top row first, on the context current on the calling thread.
inline QImage readFramebuffer(QOpenGLExtraFunctions& gl, GLuint framebuffer, const QSize& size) {
    QImage image(size, QImage::Format_RGBA8888);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // At four bytes a pixel each row is a multiple of four long, so GL's packed rows match
    // QImage's 32-bit aligned scan lines.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    // GL delivers the bottom row first, so the image is flipped vertically.
    return image.mirrored(false, true);
}

// A map that renders into a framebuffer of the test's on every needsRendering.
struct StillRender {
    StillRender(vlr::test::CurrentGLContext& glContext, const QString& style,
                const QSize& mapSize = smallSize,
                const std::optional<std::pair<QVellora::Coordinate, double>>& camera = std::nullopt)
        : context(glContext)
        , size(mapSize)
        , map(nullptr, settingsIn(QVellora::Settings::StaticImageRender), mapSize, 1.0) {
        map.setStyleJson(style);
        if (camera) {
            map.setCoordinateZoom(camera->first, camera->second);
        }
        map.createRenderer(nullptr);
        context.gl().glGenFramebuffers(1, &framebuffer);
        map.updateRenderer(size, 1.0, framebuffer);
        // Connected last, so these handlers draw nothing before the renderer has its framebuffer.
        // Both lambdas capture this, so the object must stay where it was built.
        QObject::connect(&map, &QVellora::Map::needsRendering, &map, [this] {
            context.makeCurrent();
            map.render();
        });
        QObject::connect(&map, &QVellora::Map::staticRenderFinished, &map,
                         [this](const QString& error) { finished.push_back(error); });
    }
    ~StillRender() {
        // GL names are freed on the current context, and the renderer goes before the framebuffer
        // it draws into.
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
    QVellora::Map map;
    GLuint framebuffer = 0;
    std::vector<QString> finished;
};

} // namespace vlr::test
