#include <vlr/gl/renderer_backend.hpp>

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

void RendererBackend::initShaders(gfx::ShaderRegistry&, const ProgramParameters&) {
    // The GL shader groups register here once the shader registry exists.
}

void RendererBackend::setFramebufferBinding(std::uint32_t framebuffer) {
    getContext<Context>().bindFramebuffer = framebuffer;
}

} // namespace vlr::gl
