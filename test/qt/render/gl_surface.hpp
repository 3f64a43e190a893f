#pragma once

#include "support/gl_backend.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>

#include <memory>

namespace vlr::test {

// An OpenGL ES 3.0 context, current on an offscreen surface while it lives.
class CurrentGLContext {
public:
    CurrentGLContext() {
        // Its set-up keeps the GL driver loaded until the leak check at exit; never destroyed,
        // since the display is gone by then.
        static const auto* keepDriverLoaded = new vlr::test::GLBackend({1, 1});
        static_cast<void>(keepDriverLoaded);
        QSurfaceFormat format;
        format.setRenderableType(QSurfaceFormat::OpenGLES);
        format.setVersion(3, 0);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        context_.setFormat(format);
        surface_.setFormat(format);
        surface_.create();
        valid_ = context_.create() && context_.makeCurrent(&surface_);
    }
    ~CurrentGLContext() {
        if (valid_) {
            context_.doneCurrent();
        }
    }
    bool isValid() const { return valid_; }
    void makeCurrent() { context_.makeCurrent(&surface_); }
    QOpenGLExtraFunctions& gl() { return *context_.extraFunctions(); }

private:
    QOpenGLContext context_;
    QOffscreenSurface surface_;
    bool valid_ = false;
};

} // namespace vlr::test
