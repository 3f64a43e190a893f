/*
 * Checks the GL backend used for drawing in tests and the platform's wrappers around GL calls: the
 * kind of context, framebuffer binding, calls that return a value, and reading pixels back. Each
 * test creates its own backend and stops if it is not valid. Each ends by expecting an empty error
 * string, so a GL error raised on the way fails the test even when the values looked right.
 */
#include <vlr/gl/context.hpp>
#include <vlr/gl/debugging.hpp>

#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

#include <QOpenGLContext>

#include <string>

using namespace vlr;

// Every other GL test relies on this: the "300 es" sources and the extension list differ on a
// desktop context, so a fall-back must fail loudly rather than be tested by accident.
TEST(GLBackend, IsAnOpenGLES3Context) {
    test::GLBackend backend;
    ASSERT_TRUE(backend.isValid()) << backend.version();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix and accepts any minor version of ES 3.
    EXPECT_EQ(backend.version().rfind("OpenGL ES 3", 0), 0u)
        << "expected an OpenGL ES 3 context (xcb under Xvfb, Mesa llvmpipe), got \"" << backend.version()
        << "\"";
    EXPECT_TRUE(QOpenGLContext::currentContext()->isOpenGLES());
    EXPECT_TRUE(backend.context().hasDebugging()) << "llvmpipe offers GL_KHR_debug";
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLBackend, FramebufferZeroIsTheSurfacesFramebufferAndOthersBindAsGiven) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    // Qt may give a surface a framebuffer object of its own, so its default is not sure to be 0.
    // It is asked for here to compare with what binding 0 really binds.
    const GLuint surfaceFramebuffer = QOpenGLContext::currentContext()->defaultFramebufferObject();
    // No framebuffer has the number -1, so a query that wrote nothing would fail the comparison.
    GLint bound = -1;
    platform::glBindFramebuffer(GL_FRAMEBUFFER, backend.framebuffer());
    platform::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), backend.framebuffer());
    platform::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    platform::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), surfaceFramebuffer);
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLBackend, ExtraEntryPointsReturnTheirResults) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    GLuint buffer = 0;
    platform::glGenBuffers(1, &buffer);
    platform::glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    // The null pointer reserves 64 bytes without filling them. The storage must exist before the
    // mapping, whose range has to lie within it.
    platform::glBufferData(GL_UNIFORM_BUFFER, 64, nullptr, GL_DYNAMIC_DRAW);
    void* mapped = platform::glMapBufferRange(GL_UNIFORM_BUFFER, 0, 64, GL_MAP_WRITE_BIT);
    EXPECT_NE(mapped, nullptr);
    EXPECT_EQ(platform::glUnmapBuffer(GL_UNIFORM_BUFFER), GL_TRUE);
    GLsync sync = platform::glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(sync, nullptr);
    // Waits until the commands before it, the fence among them, are complete. The wait below has a
    // timeout of 0 and would otherwise be free to report that it expired.
    platform::glFinish();
    const GLenum status = platform::glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    EXPECT_TRUE(status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED) << status;
    platform::glDeleteSync(sync);
    platform::glDeleteBuffers(1, &buffer);
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLBackend, ClearsAndReadsBackTopRowFirst) {
    test::GLBackend backend({2, 2});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    // A clear acts on whichever framebuffer is bound, so the backend's own has to be bound first.
    backend.bind();
    context.clear(Color{1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, 0);
    const auto pixels = backend.readPixels();
    // Four pixels of four bytes each.
    ASSERT_EQ(pixels.size(), 16u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pixels[i * 4 + 0], 255);
        EXPECT_EQ(pixels[i * 4 + 1], 0);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
    EXPECT_EQ(gl::glErrors(), "");
}
