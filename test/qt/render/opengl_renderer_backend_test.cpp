/*
 * Checks which GL objects the backend makes, keeps and deletes for the two kinds of target a host
 * can give it: a framebuffer through updateRenderer, or a texture through setOpenGLRenderTarget.
 * The backend adds the attachments that are missing, and the tests ask GL itself whether the names
 * are still alive. The context is declared before the backend, so it is still current when the
 * backend's destructor deletes its objects. Inner scopes end the backend early where the test
 * looks at what remains.
 */
#include "gl_surface.hpp"

#include <opengl_renderer_backend.hpp>
#include <vlr/gl/context.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

using QVellora::OpenGLRendererBackend;
using QVellora::Settings;

namespace {

GLint boundFramebuffer(QOpenGLExtraFunctions& gl) {
    // No framebuffer is named -1, so a query that fails cannot pass for a binding.
    GLint binding = -1;
    gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    return binding;
}

} // namespace

TEST(OpenGLRendererBackend, FramebufferZeroRecordsOnlyTheSize) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    OpenGLRendererBackend backend(Settings::OwnGLContext);
    // 0 is the context's default framebuffer, which takes no attachments, so neither a texture nor
    // a renderbuffer is made.
    backend.updateRenderer({300, 200}, 0);
    EXPECT_EQ(backend.getSize(), vlr::Size(300, 200));
    EXPECT_EQ(backend.colorTexture(), 0u);
    EXPECT_EQ(backend.framebuffer(), 0u);
    EXPECT_EQ(backend.depthStencilRenderbuffer(), 0u);
}

TEST(OpenGLRendererBackend, HostFramebufferKeepsOneTextureAndRenderbuffer) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    auto& gl = context.gl();
    GLuint host = 0;
    gl.glGenFramebuffers(1, &host);
    GLuint firstTexture = 0;
    GLuint renderbuffer = 0;
    {
        OpenGLRendererBackend backend(Settings::OwnGLContext);
        backend.updateRenderer({64, 32}, host);
        firstTexture = backend.colorTexture();
        renderbuffer = backend.depthStencilRenderbuffer();
        ASSERT_NE(firstTexture, 0u);
        // The status is that of the bound framebuffer, so this relies on updateRenderer leaving
        // the host's one bound.
        EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // Holding a texture name keeps GL from handing the deleted one out again.
        GLuint keep = 0;
        gl.glGenTextures(1, &keep);
        // A new size replaces the texture but keeps the renderbuffer's name and gives it new
        // storage, whose width is read back from GL below.
        backend.updateRenderer({128, 64}, host);
        EXPECT_NE(backend.colorTexture(), firstTexture);
        EXPECT_FALSE(gl.glIsTexture(firstTexture));
        EXPECT_TRUE(gl.glIsTexture(backend.colorTexture()));
        EXPECT_EQ(backend.depthStencilRenderbuffer(), renderbuffer);
        GLint width = 0;
        gl.glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
        EXPECT_EQ(width, 128);
        // Now the second texture, to be looked up once the backend is gone.
        firstTexture = backend.colorTexture();
        gl.glDeleteTextures(1, &keep);
    }
    // What the backend made is gone; the host's framebuffer is not.
    EXPECT_FALSE(gl.glIsTexture(firstTexture));
    EXPECT_FALSE(gl.glIsRenderbuffer(renderbuffer));
    // glGenFramebuffers only reserves a name; it counts as a framebuffer from its first binding,
    // which the backend did.
    EXPECT_TRUE(gl.glIsFramebuffer(host));
    gl.glDeleteFramebuffers(1, &host);
}

TEST(OpenGLRendererBackend, ExternalTextureGetsOneFramebuffer) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    auto& gl = context.gl();
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    {
        OpenGLRendererBackend backend(Settings::OwnGLContext);
        backend.setOpenGLRenderTarget(texture, {32, 32});
        framebuffer = backend.framebuffer();
        renderbuffer = backend.depthStencilRenderbuffer();
        ASSERT_NE(framebuffer, 0u);
        EXPECT_EQ(backend.colorTexture(), texture);
        // The same texture and size again must reuse the framebuffer, not make one per call.
        backend.setOpenGLRenderTarget(texture, {32, 32});
        EXPECT_EQ(backend.framebuffer(), framebuffer);
        EXPECT_EQ(boundFramebuffer(gl), static_cast<GLint>(framebuffer));

        // Qt Quick binds something else between frames: the next binding must reach GL.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Tells the state cache what GL has bound now. Otherwise it could still hold the backend's
        // framebuffer for bound and skip the call that binds it.
        backend.updateAssumedState();
        backend.bindDefaultFramebuffer();
        EXPECT_EQ(boundFramebuffer(gl), static_cast<GLint>(framebuffer));
        GLint viewport[4] = {};
        gl.glGetIntegerv(GL_VIEWPORT, viewport);
        // Entries 2 and 3 are the width and height, so binding must also set the viewport to the
        // target's size.
        EXPECT_EQ(viewport[2], 32);
    }
    EXPECT_FALSE(gl.glIsFramebuffer(framebuffer));
    EXPECT_FALSE(gl.glIsRenderbuffer(renderbuffer));
    // The host's texture stays the host's.
    EXPECT_TRUE(gl.glIsTexture(texture));
    gl.glDeleteTextures(1, &texture);
}

TEST(OpenGLRendererBackend, LeavingTheExternalTargetDeletesOnlyWhatItMade) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    auto& gl = context.gl();
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    OpenGLRendererBackend backend(Settings::OwnGLContext);
    backend.setOpenGLRenderTarget(texture, {16, 16});
    const GLuint framebuffer = backend.framebuffer();
    // Texture 0 gives up the target while the backend lives on, so the clean-up happens here and
    // not in the destructor.
    backend.setOpenGLRenderTarget(0, {16, 16});
    EXPECT_EQ(backend.framebuffer(), 0u);
    EXPECT_EQ(backend.colorTexture(), 0u);
    EXPECT_FALSE(gl.glIsFramebuffer(framebuffer));
    EXPECT_TRUE(gl.glIsTexture(texture));
    gl.glDeleteTextures(1, &texture);
}

// The default framebuffer is cleared to black behind the state cache's back; a frame's clear to
// its background colour that follows must still reach GL.
TEST(OpenGLRendererBackend, ClearsAfterBindingTheDefaultFramebufferGetTheirColour) {
    vlr::test::CurrentGLContext context;
    ASSERT_TRUE(context.isValid());
    auto& gl = context.gl();
    GLuint host = 0;
    gl.glGenFramebuffers(1, &host);
    {
        OpenGLRendererBackend backend(Settings::OwnGLContext);
        backend.updateRenderer({4, 4}, host);
        auto& glContext = backend.getContext<vlr::gl::Context>();
        const vlr::Color background(1.0f, 0.0f, 0.0f, 1.0f);
        // The second round is the telling one: the cache has seen red as the clear colour, while
        // binding has just cleared to black. If it took red for still set, the pixel would be 0,
        // 0, 0, 255.
        for (int frame = 0; frame < 2; ++frame) {
            backend.bindDefaultFramebuffer();
            glContext.clear(background, std::nullopt, std::nullopt);
            std::array<std::uint8_t, 4> pixel{};
            gl.glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
            EXPECT_EQ(pixel, (std::array<std::uint8_t, 4>{255, 0, 0, 255})) << "frame " << frame;
        }
    }
    gl.glDeleteFramebuffers(1, &host);
}

TEST(OpenGLRendererBackend, NoContextOnlyWarns) {
    // No context is made current here, and 5 and 7 are arbitrary names. The texture target is
    // refused with a warning and leaves the framebuffer at 0, whereas updateRenderer still records
    // the 7 but makes no texture.
    OpenGLRendererBackend backend(Settings::OwnGLContext);
    vlr::test::LogLines log;
    backend.setOpenGLRenderTarget(5, {16, 16});
    EXPECT_TRUE(log.contains("OpenGLRendererBackend::setOpenGLRenderTarget() - No OpenGL context"));
    EXPECT_EQ(backend.framebuffer(), 0u);
    backend.updateRenderer({16, 16}, 7);
    EXPECT_EQ(backend.colorTexture(), 0u);
    EXPECT_EQ(backend.framebuffer(), 7u);
}
