/*
 * Draws into GL objects that belong either to the host or to this backend, and tracks which is
 * which so that the host's are left alone. updateRenderer and setOpenGLRenderTarget choose the
 * target and leave its names and size in the members; bindDefaultFramebuffer, reached through
 * BackendResource, then binds and clears it for drawing. Some GL calls are made directly and
 * others through the engine's cached state, so the two have to be kept in step. GL names can be
 * made or deleted only while a context is current, which is why the methods look one up first.
 */
#include "opengl_renderer_backend.hpp"

#include <vlr/gl/context.hpp>

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QtDebug>

#include <limits>

namespace QVellora {

namespace {

// Lets the Renderable base call back into the backend that it is part of. The reference is to the
// object that is handed this resource, and swap presents nothing.
class BackendResource final : public vlr::gfx::RenderableResource {
public:
    explicit BackendResource(OpenGLRendererBackend& backend)
        : backend_(backend) {}
    void bind() override { backend_.bindDefaultFramebuffer(); }
    void swap() override {}

private:
    OpenGLRendererBackend& backend_;
};

// Looks the functions up anew on each call, since the current context can change between calls.
// Null means that no context is current on this thread.
QOpenGLExtraFunctions* currentFunctions() {
    auto* context = QOpenGLContext::currentContext();
    return context != nullptr ? context->extraFunctions() : nullptr;
}

// GL takes signed sizes while the engine's are unsigned; the cast keeps values up to 2147483647
// unchanged.
GLsizei glSize(std::uint32_t value) {
    return static_cast<GLsizei>(value);
}

} // namespace

// Any mode other than OwnGLContext is treated as shared. The resource receives *this before
// construction is finished, which works because it just stores the reference. The size starts at 0
// by 0 until a target is set.
OpenGLRendererBackend::OpenGLRendererBackend(Settings::GLContextMode mode)
    : vlr::gl::RendererBackend(mode == Settings::OwnGLContext ? vlr::gfx::ContextMode::Unique
                                                              : vlr::gfx::ContextMode::Shared)
    , vlr::gfx::Renderable({0, 0}, std::make_unique<BackendResource>(*this)) {}

OpenGLRendererBackend::~OpenGLRendererBackend() {
    auto* gl = currentFunctions();
    // Without a current context there is nothing to delete with, so the destructor has to run with
    // the context current for the GL objects to be released.
    if (gl == nullptr) {
        return;
    }
    if (depthStencilRenderbuffer_ != 0) {
        gl->glDeleteRenderbuffers(1, &depthStencilRenderbuffer_);
    }
    deleteColorTextureIfOwned();
    if (ownsFramebuffer_ && framebuffer_ != 0) {
        gl->glDeleteFramebuffers(1, &framebuffer_);
    }
}

void OpenGLRendererBackend::deleteColorTextureIfOwned() {
    if (ownsColorTexture_ && colorTexture_ != 0) {
        if (auto* gl = currentFunctions()) {
            gl->glDeleteTextures(1, &colorTexture_);
        }
    }
    // Both members are reset even when the texture was not owned or no context was current, so a
    // borrowed name is simply forgotten and a second call does nothing.
    colorTexture_ = 0;
    ownsColorTexture_ = false;
}

vlr::gl::ProcAddress OpenGLRendererBackend::getExtensionFunctionPointer(const char* name) {
    auto* context = QOpenGLContext::currentContext();
    return context != nullptr ? reinterpret_cast<vlr::gl::ProcAddress>(context->getProcAddress(name))
                              : nullptr;
}

// Works on whatever framebuffer is bound to GL_FRAMEBUFFER and takes its dimensions from size_, so
// callers bind the framebuffer and store the size first. It also needs a current context, which it
// does not check.
void OpenGLRendererBackend::setUpDepthStencil() {
    auto* gl = currentFunctions();
    if (depthStencilRenderbuffer_ == 0) {
        gl->glGenRenderbuffers(1, &depthStencilRenderbuffer_);
    }
    gl->glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer_);
    // Allocating storage again replaces the old storage under the same name, so a resize from 800
    // by 600 to 1024 by 768 needs no new renderbuffer.
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, glSize(size_.width),
                              glSize(size_.height));
    // One packed buffer serves both attachment points: 24 bits of depth and 8 of stencil per
    // pixel.
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depthStencilRenderbuffer_);
    gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  depthStencilRenderbuffer_);
}

void OpenGLRendererBackend::updateRenderer(const vlr::Size& size, std::uint32_t framebuffer) {
    size_ = size;
    // Zero means that the host named no framebuffer: the new size is kept for later and the
    // present target stays as it is.
    if (framebuffer == 0) {
        return;
    }
    if (ownsFramebuffer_ && framebuffer_ != framebuffer) {
        // The host names its own framebuffer now; the generated one is not used again.
        if (auto* gl = currentFunctions()) {
            gl->glDeleteFramebuffers(1, &framebuffer_);
        }
    }
    framebuffer_ = framebuffer;
    ownsFramebuffer_ = false;
    auto* gl = currentFunctions();
    if (gl == nullptr || size.width == 0 || size.height == 0) {
        return;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    // Starts at zero so that a query that writes nothing reads as "no colour attachment" and leads
    // to a new texture below.
    GLint attachment = 0;
    gl->glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attachment);
    if (externalTarget_ && attachment != 0) {
        const auto adopted = static_cast<std::uint32_t>(attachment);
        // If the backend holds a different texture, that one is released before its name is
        // overwritten; afterwards nothing would remember it.
        if (colorTexture_ != adopted) {
            deleteColorTextureIfOwned();
        }
        colorTexture_ = adopted;
        ownsColorTexture_ = false;
        setUpDepthStencil();
        // Returning here skips the clear below, so what the adopted texture already shows is kept.
        return;
    }
    deleteColorTextureIfOwned();
    gl->glGenTextures(1, &colorTexture_);
    ownsColorTexture_ = true;
    gl->glBindTexture(GL_TEXTURE_2D, colorTexture_);
    // The null pointer allocates storage without filling it; the contents are undefined until the
    // clear at the end.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, glSize(size.width), glSize(size.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and could not be sampled properly.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    setUpDepthStencil();
    const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qWarning() << "OpenGLRendererBackend::updateRenderer() - Framebuffer not complete, status:"
                   << static_cast<unsigned>(status);
    }
    gl->glViewport(0, 0, glSize(size.width), glSize(size.height));
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void OpenGLRendererBackend::setOpenGLRenderTarget(std::uint32_t texture, const vlr::Size& size) {
    auto* gl = currentFunctions();
    // Zero drops the external target. Names are zeroed as they are deleted, so that neither a
    // later call nor the destructor deletes them again.
    if (texture == 0) {
        if (gl != nullptr && framebuffer_ != 0) {
            if (ownsFramebuffer_) {
                gl->glDeleteFramebuffers(1, &framebuffer_);
            }
            framebuffer_ = 0;
            ownsFramebuffer_ = false;
            if (depthStencilRenderbuffer_ != 0) {
                gl->glDeleteRenderbuffers(1, &depthStencilRenderbuffer_);
                depthStencilRenderbuffer_ = 0;
            }
        }
        deleteColorTextureIfOwned();
        externalTarget_ = false;
        // The engine's context exists only once a frame made it, with a GL context current.
        if (gl != nullptr) {
            getContext<vlr::gl::Context>().bindFramebuffer.setCurrentValue(0);
        }
        return;
    }
    if (gl == nullptr) {
        qWarning() << "OpenGLRendererBackend::setOpenGLRenderTarget() - No OpenGL context";
        return;
    }
    size_ = size;
    externalTarget_ = true;
    // The texture already in use keeps its framebuffer, which just has to be bound again; a
    // different one gets a new framebuffer and depth-stencil buffer.
    if (texture == colorTexture_ && framebuffer_ != 0) {
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    } else {
        if (framebuffer_ != 0 && ownsFramebuffer_) {
            gl->glDeleteFramebuffers(1, &framebuffer_);
        }
        deleteColorTextureIfOwned();
        gl->glGenFramebuffers(1, &framebuffer_);
        ownsFramebuffer_ = true;
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        colorTexture_ = texture;
        ownsColorTexture_ = false;
        if (depthStencilRenderbuffer_ != 0) {
            gl->glDeleteRenderbuffers(1, &depthStencilRenderbuffer_);
            depthStencilRenderbuffer_ = 0;
        }
        setUpDepthStencil();
        const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            qWarning() << "OpenGLRendererBackend::setOpenGLRenderTarget() - Framebuffer incomplete:"
                       << static_cast<unsigned>(status);
            // Undoes the whole setup and returns before the engine's cache is touched. With
            // framebuffer_ back at zero, a later call with the same texture takes the building
            // branch again.
            gl->glDeleteFramebuffers(1, &framebuffer_);
            gl->glDeleteRenderbuffers(1, &depthStencilRenderbuffer_);
            framebuffer_ = 0;
            ownsFramebuffer_ = false;
            colorTexture_ = 0;
            depthStencilRenderbuffer_ = 0;
            return;
        }
    }
    auto& context = getContext<vlr::gl::Context>();
    // The framebuffer was bound by a direct GL call above, so the cache is told of it here.
    context.bindFramebuffer.setCurrentValue(framebuffer_);
    setFramebufferBinding(framebuffer_);
    context.viewport = {0, 0, size_.width, size_.height};
}

void OpenGLRendererBackend::updateAssumedState() {
    // Qt Quick binds what it likes between frames: a cache holding names GL never hands out makes
    // the next real binding and viewport reach GL.
    auto& context = getContext<vlr::gl::Context>();
    context.bindFramebuffer.setCurrentValue(std::numeric_limits<std::uint32_t>::max());
    // The origin alone makes the difference: for an 800 by 600 target the cache holds {1, 1, 800,
    // 600}, which never equals the {0, 0, 800, 600} that bindDefaultFramebuffer assigns, even
    // though the size is the same.
    context.viewport.setCurrentValue({1, 1, size_.width, size_.height});
}

void OpenGLRendererBackend::bindDefaultFramebuffer() {
    auto* gl = currentFunctions();
    if (gl == nullptr) {
        return;
    }
    auto& context = getContext<vlr::gl::Context>();
    setFramebufferBinding(framebuffer_);
    context.viewport = {0, 0, size_.width, size_.height};
    // A scissor rectangle left enabled would confine glClear to part of the target, so it is
    // switched off before the clear.
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Set behind the state cache's back: unless it learns them, a later clear to the background
    // colour that the cache believes already set would clear to black.
    context.scissorTest.setCurrentValue(false);
    context.clearColor.setCurrentValue({0.0f, 0.0f, 0.0f, 1.0f});
}

} // namespace QVellora
