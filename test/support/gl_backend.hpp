#pragma once

#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gfx/renderable.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/renderer_backend.hpp>
#include <vlr/util/size.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QOffscreenSurface;
class QOpenGLContext;

namespace vlr::test {

// A GL renderer backend on an OpenGL ES 3.0 context and an offscreen surface; its default
// renderable is a framebuffer of its own with an RGBA8 colour and a D24S8 depth-stencil
// renderbuffer. The GL context stays current on the constructing thread while the backend
// lives. In the shared context mode the renderer leaves the colour to the host, as when it draws
// into an application's scene. Needs a display (xcb).
namespace detail {
// Held as a base, so that the GL context outlives the engine's context, which needs it to clean up.
struct GLSurface {
    GLSurface();
    ~GLSurface();
    std::unique_ptr<QOpenGLContext> glContext;
    std::unique_ptr<QOffscreenSurface> surface;
};
} // namespace detail

class GLBackend final : private detail::GLSurface, public gl::RendererBackend {
public:
    explicit GLBackend(Size size = {256, 256}, gfx::ContextMode mode = gfx::ContextMode::Unique);
    ~GLBackend() override;

    // Shader groups registered from now on compile with OVERDRAW_INSPECTOR, which the renderer
    // itself never asks for, and the renderer's pixel ratio given here.
    void setOverdrawInspectorPrograms(float pixelRatio) { overdrawInspectorRatio_ = pixelRatio; }
    void initShaders(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) override;

    // GL_VERSION of the context, or why there is no context.
    const std::string& version() const { return version_; }
    bool isValid() const { return valid_; }

    gl::Context& context() { return getContext<gl::Context>(); }
    gfx::Renderable& getDefaultRenderable() override;
    void updateAssumedState() override;
    Size getSize() const { return size_; }
    std::uint32_t framebuffer() const { return framebuffer_; }
    // Binds the framebuffer and sets the viewport to all of it, through the context's cache.
    void bind();
    // Called at each bind, as a render pass begins; a benchmark marks the frame's phases by it.
    std::function<void()> onBind;
    // RGBA bytes of the framebuffer, top row first.
    std::vector<std::uint8_t> readPixels();

protected:
    void activate() override;
    void deactivate() override;
    gl::ProcAddress getExtensionFunctionPointer(const char* name) override;

private:
    class Renderable;

    Size size_;
    std::string version_;
    bool valid_ = false;
    std::optional<float> overdrawInspectorRatio_;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t renderbuffers_[2] = {0, 0};
    std::unique_ptr<Renderable> renderable_;
};

} // namespace vlr::test
