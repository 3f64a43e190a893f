/*
 * Checks how vertex attribute values are laid out in an upload buffer and which GL calls a vertex
 * array makes to use them. The fixture opens an upload pass on a recording backend, and build
 * turns program and drawable attributes into bindings, adding any buffer it creates to a shared
 * list. The tests then read the offsets and strides, the log, or the calls held by the global
 * recorder. Since taking the calls also empties the recorder, a test drains it before the step it
 * wants to measure.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gl/buffer_resource.hpp>
#include <vlr/gl/command_encoder.hpp>
#include <vlr/gl/vertex_attribute_gl.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using gfx::AttributeDataType;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

// The members are declared in order of dependence: the context belongs to the backend, the encoder
// comes from the context and the pass from the encoder. The buffers come last, so they are
// destroyed while the backend still exists.
class GLVertexAttributes : public ::testing::Test {
protected:
    GLVertexAttributes() {
        recorder.reset();
        backend.emplace();
        context = &backend->context();
        encoder = context->createCommandEncoder();
        upload = encoder->createUploadPass("upload", backend->getDefaultRenderable());
        // Drops the calls made by the setup, so that a test starts with an empty record.
        recorder.take();
    }
    // The pass goes before the encoder that created it, and both go before the buffers and the
    // backend, which are destroyed as members afterwards.
    ~GLVertexAttributes() override {
        upload.reset();
        encoder.reset();
    }

    // A program attribute at `location` of the GL type.
    void declare(gl::VertexAttributeArrayGL& program, std::size_t slot, int location, AttributeDataType type,
                 GLenum glType) {
        // The count of 0 gives the program's attribute a type and a location but no values. Those
        // come from the drawable or from the raw vertices.
        static_cast<gl::VertexAttributeGL&>(*program.set(slot, location, type, 0)).setGLType(glType);
    }
    gl::AttributeBindingArray build(std::size_t vertexCount, const std::vector<std::uint8_t>& vertices,
                                    const gfx::VertexAttributeArray& program,
                                    const gfx::VertexAttributeArray* drawable) {
        // Raw vertices feed the attribute in slot 0, and -1 means that no slot takes them. A test
        // that passes an empty vector therefore declares nothing in slot 0.
        return gl::buildAttributeBindings(static_cast<gl::UploadPass&>(*upload), vertexCount,
                                          AttributeDataType::Short2, vertices.empty() ? -1 : 0, vertices,
                                          program, drawable, gfx::BufferUsageType::StaticDraw, std::nullopt,
                                          buffers);
    }

    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
    std::unique_ptr<gfx::CommandEncoder> encoder;
    std::unique_ptr<gfx::UploadPass> upload;
    std::vector<std::unique_ptr<gl::VertexBufferResource>> buffers;
};

} // namespace

TEST_F(GLVertexAttributes, PacksRawVerticesAndConvertedAttributesIntoOneBuffer) {
    gl::VertexAttributeArrayGL program;
    declare(program, 0, 0, AttributeDataType::Short2, GL_FLOAT_VEC2);
    declare(program, 1, 1, AttributeDataType::Float4, GL_FLOAT_VEC4);
    declare(program, 2, 2, AttributeDataType::Float3, GL_FLOAT_VEC3);
    gl::VertexAttributeArrayGL drawable;
    // One colour for every vertex, and a three-float value per vertex.
    drawable.set(1, 1, AttributeDataType::Float4, 1)->set(0, std::array<float, 4>{1, 0, 0, 1});
    auto& third = *drawable.set(2, 2, AttributeDataType::Float3, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        third.set(i, gfx::VertexAttributeValue(std::array<float, 3>{1, 2, 3}));
    }
    // Ten vertices of two shorts, 4 bytes each, make the 40 bytes.
    const std::vector<std::uint8_t> vertices(40, 7);
    const auto bindings = build(10, vertices, program, &drawable);

    ASSERT_EQ(buffers.size(), 1u);
    ASSERT_TRUE(bindings[0] && bindings[1] && bindings[2]);
    EXPECT_EQ(bindings[0]->vertexStride, 4u);
    EXPECT_EQ(bindings[0]->attributeOffset, 0u);
    EXPECT_EQ(bindings[1]->attributeOffset, 40u) << "no alignment after the raw vertices";
    EXPECT_EQ(bindings[1]->vertexStride, 16u);
    EXPECT_EQ(bindings[2]->attributeOffset, 208u) << "40 + 160, rounded up to 16";
    EXPECT_EQ(bindings[2]->vertexStride, 16u) << "three floats take 16 bytes";
    // 40 + 160 + pad to 208, + 160.
    EXPECT_EQ(buffers[0]->getSize(), 368u);
    EXPECT_EQ(bindings[2]->vertexBufferResource, buffers[0].get());
    // The array no longer counts as changed once its values are in the buffer, even though build
    // takes it by const pointer.
    EXPECT_FALSE(drawable.isDirty());
}

// An attribute needs either one value for all vertices or one per vertex. Three Float4 values are
// 48 bytes, which is neither 16 nor 10 * 16 = 160. Attribute 2 is declared by the program but
// missing from the drawable, so it has 0 bytes.
TEST_F(GLVertexAttributes, LeavesAnAttributeOfTheWrongLengthUnbound) {
    test::LogLines log;
    gl::VertexAttributeArrayGL program;
    declare(program, 1, 1, AttributeDataType::Float4, GL_FLOAT_VEC4);
    declare(program, 2, 2, AttributeDataType::Float, GL_FLOAT);
    gl::VertexAttributeArrayGL drawable;
    auto& colors = *drawable.set(1, 1, AttributeDataType::Float4, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        colors.set(i, std::array<float, 4>{1, 1, 1, 1});
    }
    const auto bindings = build(10, {}, program, &drawable);
    EXPECT_FALSE(bindings[1]);
    EXPECT_FALSE(bindings[2]) << "no values at all";
    EXPECT_TRUE(log.waitFor("Got 48 bytes for attribute '1' (1), expected 16 or 160"));
    EXPECT_TRUE(log.waitFor("Got 0 bytes for attribute '2' (2), expected 4 or 40"));
    // With no attribute left to upload, no buffer is created at all.
    EXPECT_TRUE(buffers.empty());
}

TEST_F(GLVertexAttributes, VertexArraysBindOnlyWhatChanged) {
    gl::VertexAttributeArrayGL program;
    declare(program, 0, 0, AttributeDataType::Short2, GL_FLOAT_VEC2);
    const std::vector<std::uint8_t> vertices(16, 1);
    auto bindings = build(4, vertices, program, nullptr);
    auto vertexArray = context->createVertexArrayObject();
    // Drops the calls of the upload and of creating the vertex array, leaving those of bind.
    recorder.take();
    vertexArray->bind(*context, nullptr, bindings);
    const auto buffer = std::to_string(buffers[0]->getBuffer());
    // 34963 is GL_ELEMENT_ARRAY_BUFFER, bound to 0 because no index buffer is passed, and 5122 is
    // GL_SHORT.
    Calls expected{"glBindVertexArray(2)", "glBindBuffer(34963, 0)", "glEnableVertexAttribArray(0)",
                   "glVertexAttribPointer(0, 2, 5122, 0, 4, 0)"};
    // The first bind also disables the locations without a binding, here 1 to 10.
    for (int i = 1; i <= 10; ++i) {
        expected.push_back("glDisableVertexAttribArray(" + std::to_string(i) + ")");
    }
    EXPECT_EQ(recorder.take(), expected) << "the buffer " << buffer << " is bound already";
    vertexArray->bind(*context, nullptr, bindings);
    EXPECT_EQ(recorder.take(), Calls{});
    // The offset counts vertices: 2 * the stride of 4 gives the pointer offset of 8 bytes. The
    // vertex array is still bound, so just this attribute is set again.
    bindings[0]->vertexOffset = 2;
    vertexArray->bind(*context, nullptr, bindings);
    EXPECT_EQ(recorder.take(),
              (Calls{"glEnableVertexAttribArray(0)", "glVertexAttribPointer(0, 2, 5122, 0, 4, 8)"}));
}
