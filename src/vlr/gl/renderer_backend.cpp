#include <vlr/gl/renderer_backend.hpp>

#include <vlr/gl/clipping_mask_program.hpp>
#include <vlr/gl/shader_group_gl.hpp>

namespace vlr::gl {

RendererBackend::RendererBackend(gfx::ContextMode mode)
    : gfx::RendererBackend(mode) {}

RendererBackend::~RendererBackend() = default;

std::unique_ptr<gfx::Context> RendererBackend::createContext() {
    auto context = std::make_unique<Context>(*this);
    context->initializeExtensions([this](const char* name) { return getExtensionFunctionPointer(name); });
    context->enableDebugging();
    return context;
}

void RendererBackend::initShaders(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) {
    registerShaderGroups(registry, parameters);
    registerClippingMaskProgram(registry, parameters);
}

void RendererBackend::setFramebufferBinding(std::uint32_t framebuffer) {
    getContext<Context>().bindFramebuffer = framebuffer;
}

} // namespace vlr::gl
