#pragma once

#include <QVellora/settings.hpp>

#include <vlr/gfx/renderable.hpp>
#include <vlr/gl/renderer_backend.hpp>

#include <cstdint>

namespace QVellora {

// The GL backend on the host's current Qt OpenGL context: it draws either into a framebuffer the
// host names, giving it a colour texture and a depth-stencil buffer, or into a texture the host
// names, around which it makes a framebuffer of its own. It never makes a context current.
// Render thread; owned by the map renderer.
class OpenGLRendererBackend final : public vlr::gl::RendererBackend, public vlr::gfx::Renderable {
public:
    explicit OpenGLRendererBackend(Settings::GLContextMode mode);
    ~OpenGLRendererBackend() override;

    vlr::gfx::Renderable& getDefaultRenderable() override { return *this; }

    // Records the size; with a framebuffer, gives it a new colour texture and depth-stencil
    // buffer of that size (or adopts the texture it already has while rendering into an
    // external target) and clears it.
    void updateRenderer(const vlr::Size& size, std::uint32_t framebuffer);
    // A texture to render into; 0 goes back to the host's framebuffer.
    void setOpenGLRenderTarget(std::uint32_t texture, const vlr::Size& size);
    void updateAssumedState() override;
    void bindDefaultFramebuffer();

    std::uint32_t colorTexture() const { return colorTexture_; }
    std::uint32_t framebuffer() const { return framebuffer_; }
    std::uint32_t depthStencilRenderbuffer() const { return depthStencilRenderbuffer_; }

protected:
    void activate() override {}
    void deactivate() override {}
    vlr::gl::ProcAddress getExtensionFunctionPointer(const char* name) override;

private:
    void setUpDepthStencil();
    void deleteColorTextureIfOwned();

    bool externalTarget_ = false;
    std::uint32_t framebuffer_ = 0;
    std::uint32_t colorTexture_ = 0;
    std::uint32_t depthStencilRenderbuffer_ = 0;
    // What the backend generated is its to delete; the host's framebuffer, a texture the host
    // passed and a texture adopted from the host's framebuffer are not.
    bool ownsFramebuffer_ = false;
    bool ownsColorTexture_ = false;
};

} // namespace QVellora
