#pragma once

#include <vlr/gl/context.hpp>
#include <vlr/util/size.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace vlr::test {

// An OpenGL ES 3.0 context on an offscreen surface, drawing into a framebuffer of its own with
// an RGBA8 colour and a D24S8 depth-stencil renderbuffer. The GL context stays current on the
// constructing thread while the backend lives. Needs a display (xcb).
class GLBackend {
public:
    explicit GLBackend(Size size = {256, 256});
    GLBackend(const GLBackend&) = delete;
    GLBackend& operator=(const GLBackend&) = delete;
    ~GLBackend();

    // GL_VERSION of the context, or why there is no context.
    const std::string& version() const { return version_; }
    bool isValid() const { return valid_; }

    gl::Context& getContext();
    Size getSize() const { return size_; }
    std::uint32_t framebuffer() const { return framebuffer_; }
    // Binds the framebuffer and sets the viewport to all of it, through the context's cache.
    void bind();
    // RGBA bytes of the framebuffer, top row first.
    std::vector<std::uint8_t> readPixels();

private:
    Size size_;
    std::unique_ptr<QOpenGLContext> glContext_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::string version_;
    bool valid_ = false;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t renderbuffers_[2] = {0, 0};
    std::unique_ptr<gl::Context> context_;
};

} // namespace vlr::test
