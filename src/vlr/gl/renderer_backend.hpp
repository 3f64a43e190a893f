#pragma once

#include <vlr/gfx/renderer_backend.hpp>
#include <vlr/gl/context.hpp>

#include <cstdint>
#include <memory>

namespace vlr::gl {

// The OpenGL ES renderer backend: makes the GL context and registers the GL shaders; the host
// supplies the framebuffer, activation and the lookup of extension functions. Render thread.
class RendererBackend : public gfx::RendererBackend {
public:
    ~RendererBackend() override;

    void initShaders(gfx::ShaderRegistry&, const ProgramParameters&) override;

    // Binds a framebuffer through the context's cache, making the context first when needed.
    void setFramebufferBinding(std::uint32_t framebuffer);

    // Writes into the context's cache the GL state the host leaves behind, without GL calls.
    virtual void updateAssumedState() = 0;

protected:
    explicit RendererBackend(gfx::ContextMode mode = gfx::ContextMode::Unique);

    std::unique_ptr<gfx::Context> createContext() override;
    virtual ProcAddress getExtensionFunctionPointer(const char* name) = 0;
};

} // namespace vlr::gl
