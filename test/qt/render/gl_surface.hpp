#pragma once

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
