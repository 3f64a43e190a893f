/*
 * Builds GL programs from the test family's sources and checks what the build bound and reported.
 * make() creates a program, an observer set on the context counts the compile callbacks, and a log
 * capture holds the messages. The first test reads block bindings, attributes and sampler
 * locations back and compares them with the family's tables; the second passes fragment sources
 * that fail at compile and at link. The observer has to be set before make(), because the
 * callbacks come during creation.
 */
#include <vlr/gfx/context_observer.hpp>
#include <vlr/gfx/program_parameters.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/shader_program_gl.hpp>

#include "gl/support/test_family.hpp"
#include "support/gl_backend.hpp"
#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace vlr;
using test::TestFamily;

namespace {

struct CountingObserver : gfx::ContextObserver {
    void onPreCompileShader(std::uint32_t id, gfx::BackendType, const std::string& defines) override {
        pre++;
        lastID = id;
        lastDefines = defines;
    }
    void onPostCompileShader(std::uint32_t, gfx::BackendType, const std::string&) override { post++; }
    void onShaderCompileFailed(std::uint32_t, gfx::BackendType, const std::string&) override { failed++; }
    int pre = 0;
    int post = 0;
    int failed = 0;
    std::uint32_t lastID = 0;
    std::string lastDefines;
};

// The program ID 7 reaches the observer's callbacks, so it must agree with the lastID check in the
// first test.
std::shared_ptr<gl::ShaderProgramGL> make(gl::Context& context, const std::string& vertex,
                                          const std::string& fragment, const std::string& defines = {}) {
    ProgramParameters parameters(false, 1.0f);
    parameters.setProgramID(7);
    return gl::ShaderProgramGL::create(context, parameters, "a_pos", TestFamily::uniformBlocks,
                                       TestFamily::textures, TestFamily::attributes, vertex, fragment,
                                       defines);
}

} // namespace

TEST(GLShaderProgram, BindsBlocksSamplersAndAttributesByTheFamilysTables) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    CountingObserver observer;
    context.setObserver(&observer);
    test::LogLines log;

    const auto program =
        make(context, TestFamily::vertex, TestFamily::fragment, "#define HAS_UNIFORM_u_color\n");
    ASSERT_TRUE(program);
    EXPECT_EQ(program->typeName(), "GenericGLShader");
    EXPECT_EQ(observer.pre, 1);
    EXPECT_EQ(observer.post, 1);
    EXPECT_EQ(observer.failed, 0);
    EXPECT_EQ(observer.lastID, 7u);
    EXPECT_EQ(observer.lastDefines, "#define HAS_UNIFORM_u_color\n");

    const GLuint name = program->getGLProgramID();
    // Both bindings differ from 0, GL's default for a block, so a block left unbound fails here.
    for (const auto& [block, binding] : {std::pair{"TestDrawableUBO", 1}, std::pair{"TestPropsUBO", 3}}) {
        const GLuint index = platform::glGetUniformBlockIndex(name, block);
        ASSERT_NE(index, GL_INVALID_INDEX) << block;
        // No block can be bound to -1, so a query that writes nothing fails the comparison.
        GLint bound = -1;
        platform::glGetActiveUniformBlockiv(name, index, GL_UNIFORM_BLOCK_BINDING, &bound);
        EXPECT_EQ(bound, binding) << block;
    }

    const auto& attributes = program->getVertexAttributes();
    // a_color has slot 2 but location 1, and a_offset slot 1 but location 2. Code that mixed up
    // slot and location would return the wrong index and, for these two, the wrong type.
    const struct {
        std::size_t slot;
        int location;
        gfx::AttributeDataType type;
        GLenum glType;
    } expected[] = {
        {0, 0, gfx::AttributeDataType::Float2, GL_FLOAT_VEC2},
        {2, 1, gfx::AttributeDataType::Float4, GL_FLOAT_VEC4},
        {1, 2, gfx::AttributeDataType::Float2, GL_FLOAT_VEC2},
    };
    for (const auto& row : expected) {
        const auto& attribute = attributes.get(row.slot);
        ASSERT_TRUE(attribute) << row.slot;
        EXPECT_EQ(attribute->getIndex(), row.location) << row.slot;
        EXPECT_EQ(attribute->getDataType(), row.type) << row.slot;
        EXPECT_EQ(static_cast<const gl::VertexAttributeGL&>(*attribute).getGLType(), row.glType) << row.slot;
    }
    EXPECT_FALSE(attributes.get(3));

    ASSERT_TRUE(program->getSamplerLocation(0));
    EXPECT_EQ(static_cast<GLint>(*program->getSamplerLocation(0)),
              platform::glGetUniformLocation(name, "u_image"));
    EXPECT_FALSE(program->getSamplerLocation(1));
    EXPECT_FALSE(program->getSamplerLocation(5));

    // The listed global block the sources do not use raised no GL error.
    platform::glFinish();
    EXPECT_EQ(gl::glErrors(), "");
    // The streamed message is evaluated only when the check fails, so front() is called only if
    // there is a matching line.
    EXPECT_FALSE(log.contains("OpenGL")) << log.with("OpenGL").front();
}

TEST(GLShaderProgram, ReportsCompileAndLinkFailures) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    CountingObserver observer;
    context.setObserver(&observer);
    test::LogLines log;

    try {
        make(context, TestFamily::vertex, "void main() { fragColor = undefined_thing; }\n");
        // FAIL() returns from the test instead of throwing, so the catch below cannot swallow it.
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "shader failed to compile");
    }
    EXPECT_EQ(observer.failed, 1);
    EXPECT_TRUE(log.contains("Shader failed to compile: "));

    // The fragment stage reads a varying the vertex stage does not write.
    try {
        // Each stage compiles on its own; the mismatch comes to light only when the two are
        // linked.
        make(context, TestFamily::vertex, "in vec4 v_missing;\nvoid main() { fragColor = v_missing; }\n");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "program failed to link");
    }
    // The count runs on from the first attempt: a link failure goes through the same callback as a
    // compile failure, and neither attempt reaches the post-compile one.
    EXPECT_EQ(observer.failed, 2);
    EXPECT_EQ(observer.post, 0);
    EXPECT_TRUE(log.contains("Program failed to link: "));
    gl::glErrors();
}
