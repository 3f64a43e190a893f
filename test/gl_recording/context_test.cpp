/*
 * Runs the GL context against a recorder that stands in for the driver, so the tests can compare
 * the exact GL calls and their order. A test sets the answers the driver would give, acts on the
 * context and reads the calls with take(), which also empties the list. Names that are given up
 * are collected by the context and deleted in performCleanup, and several tests check both halves
 * of that. The recorder is shared by the whole process, so the fixture resets it before it makes a
 * backend.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gfx/shader_group.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/context.hpp>
#include <vlr/gl/texture2d.hpp>

#include "support/log_lines.hpp"
#include "support/recording_backend.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

// The limits are set before the backend is made, because the context reads them when it is
// created. The last take() drops the calls of that creation, so a test starts with an empty list.
class GLContext : public ::testing::Test {
protected:
    GLContext() {
        recorder.reset();
        recorder.integers[GL_MAX_VERTEX_ATTRIBS] = 16;
        recorder.integers[GL_MAX_TEXTURE_SIZE] = 4096;
        backend.emplace();
        context = &backend->context();
        recorder.take();
    }
    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
};

// Gives each known debug entry point a distinct non-null address and null for other names. The
// addresses point at plain bytes and must not be called; the test that uses them calls
// enableDebugging only while no entry point is held.
void* procedure(const char* name) {
    static char functions[4];
    if (std::strcmp(name, "glDebugMessageControl") == 0) {
        return &functions[0];
    }
    if (std::strcmp(name, "glDebugMessageCallback") == 0) {
        return &functions[1];
    }
    if (std::strcmp(name, "glDebugMessageControlARB") == 0) {
        return &functions[2];
    }
    if (std::strcmp(name, "glDebugMessageCallbackARB") == 0) {
        return &functions[3];
    }
    return nullptr;
}

} // namespace

TEST_F(GLContext, ReadsTheAttributeAndTextureLimitsAndCreatesNoObject) {
    EXPECT_EQ(context->getMaxVertexAttributes(), 16u);
    EXPECT_EQ(context->getMaxTextureSize(), 4096u);
    // The reset clears the limits the fixture set, so the second context reads 0 for them.
    recorder.reset();
    test::GLRecordingBackend other;
    other.context();
    EXPECT_EQ(other.context().getMaxTextureSize(), 0u) << "a driver that says nothing";
    EXPECT_EQ(recorder.take(),
              (Calls{"glGetIntegerv(34921, ptr)", "glGetIntegerv(3379, ptr)", "glGetString(7939)"}))
        << "the extension probe stops at an empty extension list";
}

TEST_F(GLContext, DeletesAbandonedNamesOfEveryKindAtCleanupOnly) {
    const GLuint textureName = context->getTexturePool().acquire({4, 4});
    ASSERT_EQ(textureName, 1u);
    // The names below are plain numbers. The handles own them without any GL object having been
    // made, which is enough to see how they are given back.
    recorder.nextName = 1;
    recorder.take();
    {
        gl::UniqueProgram program{1, *context};
        gl::UniqueShader shader{2, *context};
        gl::UniqueBuffer buffers[] = {{3, *context}, {4, *context}};
        gl::UniqueTexture texture{textureName, *context};
        gl::UniqueVertexArray vertexArray{6, *context};
        gl::UniqueFramebuffer framebuffer{7, *context};
        gl::UniqueRenderbuffer renderbuffer{8, *context};
        // Locals are destroyed in reverse order, so moved gives up 4 before the array gives up 3;
        // hence [4, 3] below. The emptied buffers[1] and the default-made unused add nothing to
        // the list.
        gl::UniqueBuffer moved = std::move(buffers[1]);
        gl::UniqueBuffer unused;
    }
    EXPECT_EQ(recorder.take(), Calls{}) << "nothing is deleted while a frame may still use it";
    context->performCleanup();
    // Programs and shaders go one by one, the other kinds in one call each. No call deletes the
    // texture, since the pool keeps it for the next acquire.
    EXPECT_EQ(recorder.take(), (Calls{"glDeleteProgram(1)", "glDeleteShader(2)", "glDeleteBuffers(2, [4, 3])",
                                      "glDeleteVertexArrays(1, [6])", "glDeleteFramebuffers(1, [7])",
                                      "glDeleteRenderbuffers(1, [8])"}));
    context->performCleanup();
    EXPECT_EQ(recorder.take(), Calls{}) << "an empty cleanup calls nothing";
    EXPECT_EQ(context->getTexturePool().freeCount(), 1u) << "the texture went back to the pool";
}

TEST_F(GLContext, BuffersReleasedOnAnotherThreadLeaveTheStatisticsToTheNextCleanup) {
    // A reference, so the checks below see the counters as they change.
    const auto& stats = context->renderingStats();
    // 100 bytes of vertices and 30 of indices make the 130 in memBuffers.
    auto vertices = std::make_unique<gl::VertexBufferResource>(*context, gl::UniqueBuffer{3, *context}, 100);
    auto indices = std::make_unique<gl::IndexBufferResource>(*context, gl::UniqueBuffer{4, *context}, 30);
    ASSERT_EQ(stats.numVertexBuffers, 1);
    ASSERT_EQ(stats.numIndexBuffers, 1);
    ASSERT_EQ(stats.memBuffers, 130);
    // As buckets go on the worker pool, while the render thread reads the statistics.
    std::thread([&] {
        vertices.reset();
        indices.reset();
    }).join();
    EXPECT_EQ(stats.memBuffers, 130) << "nothing written from the other thread";
    context->performCleanup();
    EXPECT_EQ(stats.numVertexBuffers, 0);
    EXPECT_EQ(stats.numIndexBuffers, 0);
    EXPECT_EQ(stats.numBuffers, 0);
    EXPECT_EQ(stats.memVertexBuffers, 0);
    EXPECT_EQ(stats.memIndexBuffers, 0);
    EXPECT_EQ(stats.memBuffers, 0);
}

TEST_F(GLContext, TexturesReleasedOnAnotherThreadLeaveTheStatisticsToTheNextCleanup) {
    const auto& stats = context->renderingStats();
    auto onPool = std::make_unique<gl::Texture2D>(*context);
    // Uploading without data still gives the texture its storage, and from then on it counts as
    // active.
    onPool->upload(nullptr, {4, 4});
    auto here = std::make_unique<gl::Texture2D>(*context);
    here->upload(nullptr, {8, 8});
    ASSERT_EQ(stats.numActiveTextures, 2);
    // As an atlas texture goes with the last layout that held it, on the worker pool.
    std::thread([&] { onPool.reset(); }).join();
    EXPECT_EQ(stats.numActiveTextures, 2) << "nothing written from the other thread";
    // Releasing on the context's own thread lowers the count from 2 to 1 at once. The texture
    // released on the other thread is still counted until the cleanup brings it to 0.
    here.reset();
    EXPECT_EQ(stats.numActiveTextures, 1) << "on the context's thread at once";
    context->performCleanup();
    EXPECT_EQ(stats.numActiveTextures, 0);
    EXPECT_EQ(context->getTexturePool().freeCount(), 2u);
}

// The context skips a bind whose value equals the cached one. If a deleted name stayed in the
// cache, a new object with the same name would never be bound, so deletion has to mark the binding
// dirty.
TEST_F(GLContext, DeletingABoundNameDirtiesItsBinding) {
    context->program = 11;
    context->vertexBuffer = 12;
    context->globalVertexArrayState.indexBuffer = 13;
    context->bindVertexArray = 14;
    context->bindFramebuffer = 15;
    context->activeTextureUnit = 2;
    const GLuint textureName = context->getTexturePool().acquire({4, 4});
    context->texture[2] = textureName;
    context->abandonProgram(11);
    context->abandonBuffer(12);
    context->abandonBuffer(13);
    context->abandonVertexArray(14);
    context->abandonFramebuffer(15);
    context->abandonTexture(textureName);
    context->performCleanup();
    // Drops the first binds and the deletions, leaving only the second round of binds to compare.
    recorder.take();

    // GL may hand the same names out again: every bind must reach GL.
    context->program = 11;
    context->vertexBuffer = 12;
    context->globalVertexArrayState.indexBuffer = 13;
    context->bindVertexArray = 14;
    context->bindFramebuffer = 15;
    context->texture[2] = textureName;
    // All six binds appear although their values equal the earlier ones. No call selects a texture
    // unit, because unit 2 is still the active one. The texture's binding is renewed too, even
    // though its name went back to the pool.
    EXPECT_EQ(recorder.take(),
              (Calls{"glUseProgram(11)", "glBindBuffer(34962, 12)", "glBindBuffer(34963, 13)",
                     "glBindVertexArray(14)", "glBindFramebuffer(36160, 15)",
                     "glBindTexture(3553, " + std::to_string(textureName) + ")"}));
}

TEST_F(GLContext, ShaderCompileFailureLogsAndThrows) {
    const char* sources[] = {"#version 300 es\n", "void main() {}"};
    // The source comes in pieces with a count, and GL joins them. That lets a version line be put
    // in front of a body without building a new string.
    auto shader = context->createShader(GL_VERTEX_SHADER, sources, 2);
    EXPECT_EQ(*shader, 1u);
    EXPECT_EQ(recorder.shaderSources, std::vector<std::string>{"#version 300 es\nvoid main() {}"});

    test::LogLines log;
    // From here the driver reports a failed compile. The first shader keeps name 1, so the failing
    // one gets name 2, which is the only name deleted below.
    recorder.shaderParameters[GL_COMPILE_STATUS] = 0;
    recorder.shaderLog = "0:1: syntax error";
    try {
        context->createShader(GL_FRAGMENT_SHADER, sources, 2);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "shader failed to compile");
    }
    EXPECT_TRUE(log.contains("Shader failed to compile: 0:1: syntax error"));
    recorder.take();
    context->performCleanup();
    EXPECT_EQ(recorder.take(), Calls{"glDeleteShader(2)"}) << "the failed shader is given back";

    // Without a log nothing is logged.
    recorder.shaderLog.clear();
    // The exception does not depend on the log text. The count in the next check stays at 1, from
    // the failure above.
    EXPECT_THROW(context->createShader(GL_FRAGMENT_SHADER, sources, 2), std::runtime_error);
    EXPECT_EQ(log.with("Shader failed to compile").size(), 1u);
}

TEST_F(GLContext, ProgramLinkBindsTheFirstAttributeAndReportsFailure) {
    auto program = context->createProgram(3, 4, "a_pos");
    // The attribute is bound to location 0 before the link, since GL applies such a binding only
    // when the program is linked. The link status is read last.
    EXPECT_EQ(recorder.take(), (Calls{"glCreateProgram()", "glAttachShader(1, 3)", "glAttachShader(1, 4)",
                                      "glBindAttribLocation(1, 0, \"a_pos\")", "glLinkProgram(1)",
                                      "glGetProgramiv(1, 35714, ptr)"}));
    test::LogLines log;
    recorder.programParameters[GL_LINK_STATUS] = 0;
    recorder.programLog = "varying mismatch";
    try {
        context->createProgram(3, 4, "a_pos");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "program failed to link");
    }
    EXPECT_TRUE(log.contains("Program failed to link: varying mismatch"));
}

TEST_F(GLContext, FramebufferStatusTexts) {
    const struct {
        GLenum status;
        const char* message;
    } rows[] = {
        {GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, "Couldn't create framebuffer: incomplete attachment"},
        {GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT,
         "Couldn't create framebuffer: incomplete missing attachment"},
        {GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS, "Couldn't create framebuffer: incomplete dimensions"},
        {GL_FRAMEBUFFER_UNSUPPORTED, "Couldn't create framebuffer: unsupported"},
        {GL_FRAMEBUFFER_UNDEFINED, "Couldn't create framebuffer: other"},
        {0, "Couldn't create framebuffer: other"},
    };
    // Each round fails after a framebuffer name has been generated. The six names are given up one
    // after another and go in a single delete call at the cleanup. The last two statuses have no
    // text of their own and end up as "other".
    for (const auto& row : rows) {
        recorder.framebufferStatus = row.status;
        try {
            context->createFramebuffer(9, {4, 4});
            ADD_FAILURE() << row.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), row.message);
        }
    }
    recorder.take();
    context->performCleanup();
    EXPECT_EQ(recorder.take(), (Calls{"glDeleteFramebuffers(6, [1, 2, 3, 4, 5, 6])"}));

    recorder.framebufferStatus = GL_FRAMEBUFFER_COMPLETE;
    // The six failures used names 1 to 6, so this framebuffer is 7. Its size is the one passed in.
    const auto framebuffer = context->createFramebuffer(9, {4, 2});
    EXPECT_EQ(framebuffer.size, (Size{4, 2}));
    EXPECT_EQ(recorder.take(),
              (Calls{"glGenFramebuffers(1)", "glBindFramebuffer(36160, 7)",
                     "glFramebufferTexture2D(36160, 36064, 3553, 9, 0)", "glCheckFramebufferStatus(36160)"}));
}

TEST_F(GLContext, ReadFramebufferFlipsRowsAroundTheMiddle) {
    // Three rows of two one-byte pixels. Flipping swaps the first and last rows and leaves the
    // middle one in place, which covers an odd height.
    recorder.pixels = {1, 1, 2, 2, 3, 3};
    const auto data = context->readFramebuffer({2, 3}, gfx::TexturePixelType::Alpha, true);
    EXPECT_EQ(std::vector<std::uint8_t>(data.get(), data.get() + 6),
              (std::vector<std::uint8_t>{3, 3, 2, 2, 1, 1}));
    // The pack alignment is set to 1 before the read. GL's default of 4 would pad each 2-byte row
    // and the six bytes would no longer be contiguous.
    EXPECT_EQ(recorder.take(), (Calls{"glPixelStorei(3333, 1)", "glReadPixels(0, 0, 2, 3, 6406, 5121)"}));
}

TEST_F(GLContext, CreatesRenderbuffersThroughTheBindingCache) {
    const auto renderbuffer = context->createRenderbuffer(gfx::RenderbufferPixelType::DepthStencil, {8, 4});
    // The new renderbuffer is bound only while its storage is allocated, and the binding is 0
    // again afterwards.
    EXPECT_EQ(recorder.take(),
              (Calls{"glGenRenderbuffers(1)", "glBindRenderbuffer(36161, 1)",
                     "glRenderbufferStorage(36161, 35056, 8, 4)", "glBindRenderbuffer(36161, 0)"}));
}

// The renderer text is read once per process, so one test walks the probe's cases.
TEST_F(GLContext, ProbesTheDebugExtensions) {
    const gl::ExtensionLookup lookup = [](const char* name) {
        return reinterpret_cast<gl::ProcAddress>(procedure(name));
    };
    test::LogLines log;
    context->initializeExtensions(lookup);
    EXPECT_FALSE(context->hasDebugging()) << "no extension list, no probe";

    // The first probe ended at the empty extension list without reading the renderer, so the
    // once-per-process text is still unread and becomes this one.
    recorder.strings[GL_RENDERER] = "ANGLE (Vulkan)";
    recorder.strings[GL_EXTENSIONS] = "GL_OES_foo GL_ARB_debug_output";
    context->initializeExtensions(lookup);
    EXPECT_TRUE(context->hasDebugging()) << "ANGLE without Direct3D is probed";
    EXPECT_TRUE(log.waitFor("GPU Identifier: ANGLE (Vulkan)"));

    // Probing again starts afresh: the entry points found a moment ago do not count once the list
    // lacks a debug extension.
    recorder.strings[GL_EXTENSIONS] = "GL_OES_foo";
    context->initializeExtensions(lookup);
    EXPECT_FALSE(context->hasDebugging());

    recorder.strings[GL_EXTENSIONS] = "GL_KHR_debug";
    context->initializeExtensions([](const char*) { return gl::ProcAddress{nullptr}; });
    EXPECT_FALSE(context->hasDebugging()) << "an extension without its entry point";
    recorder.take();
    // Without entry points this does nothing and makes no GL call.
    context->enableDebugging();
    EXPECT_EQ(recorder.take(), Calls{});

    context->initializeExtensions(lookup);
    EXPECT_TRUE(context->hasDebugging());
    EXPECT_EQ(log.with("GPU Identifier").size(), 1u) << "logged once per process";
}

namespace {

// A family that answers one program and remembers what it was asked.
class AskedGroup final : public gfx::ShaderGroup {
public:
    std::shared_ptr<gfx::Shader> getOrCreateShader(gfx::Context& context,
                                                   const gfx::PropertiesAsUniforms& asked,
                                                   std::string_view firstAttribute) override {
        // Keeps the request for the test to check. The attribute is copied into a string because a
        // string_view does not own its text and may outlive it once the call returns.
        askedContext = &context;
        properties = asked;
        attribute = std::string(firstAttribute);
        return shader;
    }
    std::shared_ptr<gfx::Shader> shader = std::make_shared<test::RecordingShader>("Generic");
    gfx::Context* askedContext = nullptr;
    gfx::PropertiesAsUniforms properties;
    std::string attribute;
};

} // namespace

TEST_F(GLContext, GenericShadersAreTheRegisteredFamilysPlainVariant) {
    gfx::ShaderRegistry registry;
    auto group = std::make_shared<AskedGroup>();
    // Puts an entry in beforehand, so the empty set checked below proves that the context passed
    // empty properties and did not simply leave this field alone.
    group->properties.indices.insert(3);
    ASSERT_TRUE(registry.registerShader(group, "RasterShader"));
    EXPECT_EQ(context->getGenericShader(registry, "RasterShader"), group->shader);
    EXPECT_EQ(group->askedContext, context);
    EXPECT_TRUE(group->properties.indices.empty());
    EXPECT_TRUE(group->properties.names.empty());
    EXPECT_EQ(group->attribute, "a_pos");
    // A name that nobody registered gives null and does not throw.
    EXPECT_EQ(context->getGenericShader(registry, "HillshadeShader"), nullptr);
    EXPECT_TRUE(recorder.take().empty()) << "asking costs no GL call";
}
