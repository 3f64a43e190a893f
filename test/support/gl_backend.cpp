/*
 * Gives the engine's GL renderer a Qt context on an offscreen surface and a framebuffer made here,
 * from which the pixels are read back. The constructor's steps each need the one before: context,
 * surface, making it current, then the GL objects. A failed step leaves valid_ false and the
 * reason in version_. The renderer reaches the framebuffer through the default renderable, whose
 * resource calls bind() on the backend. Both bind() and readPixels() select the framebuffer
 * through the engine context's cached state.
 */
#include "support/gl_backend.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QSurfaceFormat>

#include <dlfcn.h>
#include <link.h>

namespace vlr::test {

namespace {

// The GL driver is unloaded at exit before the leak check runs, which then cannot name, and so
// not suppress, the driver's process-lifetime allocations: keep every loaded library loaded.
void keepLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The main program is reported with an empty name and needs no pinning.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                // RTLD_NOLOAD answers only for a library already in the process, so nothing new is
                // loaded, and RTLD_NODELETE marks that library to stay mapped.
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // A value other than zero would end the walk at this library.
            return 0;
        },
        nullptr);
}

} // namespace

// Refers back to the backend that owns it, so the reference holds as long as the renderable does.
class GLBackend::Renderable final : public gfx::Renderable {
public:
    explicit Renderable(GLBackend& backend)
        : gfx::Renderable(backend.getSize(), std::make_unique<Resource>(backend)) {}

private:
    class Resource final : public gfx::RenderableResource {
    public:
        explicit Resource(GLBackend& backend)
            : backend_(backend) {}
        void bind() override { backend_.bind(); }

    private:
        GLBackend& backend_;
    };
};

detail::GLSurface::GLSurface()
    : glContext(std::make_unique<QOpenGLContext>())
    , surface(std::make_unique<QOffscreenSurface>()) {}

detail::GLSurface::~GLSurface() {
    // Members are destroyed in reverse order, the surface before the context, so the context is
    // released first and is not left current on a destroyed surface.
    if (glContext->isValid()) {
        glContext->doneCurrent();
    }
}

GLBackend::GLBackend(Size size, gfx::ContextMode mode)
    : gl::RendererBackend(mode)
    , size_(size) {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGLES);
    format.setVersion(3, 0);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    glContext->setFormat(format);
    if (!glContext->create()) {
        version_ = "no GL context could be created";
        return;
    }
    // The surface takes the format the context really got, which may differ from the requested
    // one; makeCurrent needs the two to be compatible.
    surface->setFormat(glContext->format());
    surface->create();
    if (!glContext->makeCurrent(surface.get())) {
        version_ = "the GL context could not be made current";
        return;
    }
    // Runs once the context is current, so that the driver's libraries are among those found.
    keepLoadedLibraries();
    auto* gl = glContext->extraFunctions();
    const auto* text = reinterpret_cast<const char*>(gl->glGetString(GL_VERSION));
    version_ = text != nullptr ? text : "";
    gl->glGenRenderbuffers(2, renderbuffers_);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(size.width),
                              static_cast<GLsizei>(size.height));
    gl->glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(size.width),
                              static_cast<GLsizei>(size.height));
    gl->glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl->glGenFramebuffers(1, &framebuffer_);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers_[0]);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[1]);
    valid_ = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!valid_) {
        // Appended, so the message still names the GL version that refused the framebuffer.
        version_ += " (its framebuffer is incomplete)";
    }
}

GLBackend::~GLBackend() {
    // The GL context must be current while the base destroys the engine's context.
    if (glContext->isValid() && glContext->makeCurrent(surface.get())) {
        auto* gl = glContext->extraFunctions();
        // GL ignores the name zero, so a constructor that returned before making these objects
        // needs no case of its own.
        gl->glDeleteFramebuffers(1, &framebuffer_);
        gl->glDeleteRenderbuffers(2, renderbuffers_);
    }
}

gfx::Renderable& GLBackend::getDefaultRenderable() {
    if (!renderable_) {
        renderable_ = std::make_unique<Renderable>(*this);
    }
    return *renderable_;
}

void GLBackend::initShaders(gfx::ShaderRegistry& registry, const ProgramParameters& parameters) {
    if (!overdrawInspectorRatio_) {
        gl::RendererBackend::initShaders(registry, parameters);
        return;
    }
    // The stored ratio takes the place of whatever the given parameters hold.
    gl::RendererBackend::initShaders(registry, ProgramParameters(true, *overdrawInspectorRatio_));
}

void GLBackend::updateAssumedState() {
    // Nothing else draws with this GL context: the cache holds what GL holds.
}

void GLBackend::activate() {
    glContext->makeCurrent(surface.get());
}

void GLBackend::deactivate() {}

gl::ProcAddress GLBackend::getExtensionFunctionPointer(const char* name) {
    return glContext->getProcAddress(name);
}

void GLBackend::bind() {
    if (onBind) {
        onBind();
    }
    auto& context = this->context();
    context.bindFramebuffer = framebuffer_;
    context.viewport = {0, 0, size_.width, size_.height};
}

std::vector<std::uint8_t> GLBackend::readPixels() {
    auto& context = this->context();
    context.bindFramebuffer = framebuffer_;
    const auto data = context.readFramebuffer(size_, gfx::TexturePixelType::RGBA, true);
    // Four bytes a pixel, so the default 256 by 256 gives 262144 bytes; width is widened first so
    // that the product is not formed in 32 bits.
    return std::vector<std::uint8_t>(data.get(), data.get() + std::size_t{size_.width} * size_.height * 4);
}

} // namespace vlr::test
