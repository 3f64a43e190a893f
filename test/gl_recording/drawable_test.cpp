/*
 * Follows single drawables from building through upload to drawing, against a recorder in place of
 * the driver. A test builds a quad, uploads it in an upload pass of its own, draws it with the
 * fixture's paint parameters and compares the recorded calls and the context's cached state. An
 * upload must come before a draw, and one with nothing changed must make no call. The tests call
 * take() between steps, so each list holds the calls of one step only.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gfx/command_encoder.hpp>
#include <vlr/gfx/drawable_builder.hpp>
#include <vlr/gfx/shader_registry.hpp>
#include <vlr/gl/drawable_gl.hpp>
#include <vlr/gl/shader_program_gl.hpp>
#include <vlr/map/transform_state.hpp>
#include <vlr/renderer/paint_parameters.hpp>
#include <vlr/renderer/render_static_data.hpp>
#include <vlr/renderer/transform_parameters.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

class GLDrawables : public ::testing::Test {
protected:
    // The backend and the parameters are optionals because the recorder has to be reset first and
    // the parameters need the finished context. The program is put together from the made-up name
    // 77 and one two-float attribute, so no shader is compiled.
    GLDrawables()
        : staticData(std::make_unique<gfx::ShaderRegistry>())
        , transform(TransformState()) {
        recorder.reset();
        backend.emplace();
        context = &backend->context();
        auto attributes = std::make_unique<gl::VertexAttributeArrayGL>();
        static_cast<gl::VertexAttributeGL&>(*attributes->set(0, 0, gfx::AttributeDataType::Float2, 0))
            .setGLType(GL_FLOAT_VEC2);
        program =
            std::make_shared<gl::ShaderProgramGL>(gl::UniqueProgram{77, *context}, std::move(attributes),
                                                  std::array<std::optional<std::int32_t>, 2>{});
        parameters.emplace(*context, 1.0f, *backend, MapMode::Continuous, 0, TimePoint(), transform,
                           staticData, 0);
        parameters->currentLayer = 10;
        parameters->depthRangeSize = 0.5f;
        recorder.take();
    }
    // Releases the parameters before any member is destroyed; by member order the program would go
    // first.
    ~GLDrawables() override { parameters.reset(); }

    // A quad in one segment, and an empty segment after it.
    gfx::UniqueDrawable build(std::shared_ptr<gfx::Shader> shader, std::int32_t subLayer = 1) {
        auto builder = context->createDrawableBuilder("builder");
        builder->setDrawableName("quad");
        builder->setShader(std::move(shader));
        builder->setSubLayerIndex(subLayer);
        builder->addVertices({{0, 0}, {8192, 0}, {0, 8192}, {8192, 8192}}, 0, 4);
        const Segment segments[] = {{0, 0, 4, 6, 0, {}}, {4, 6, 0, 0, 0, {}}};
        builder->setSegments(gfx::DrawMode::triangles(), std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2},
                             segments, 2);
        builder->flush(*context);
        return std::move(builder->takeDrawables().front());
    }
    void upload(gfx::Drawable& drawable) {
        // The pass lasts until the function returns, so each upload is complete before the caller
        // looks at the calls.
        auto upload = parameters->encoder->createUploadPass("upload", backend->getDefaultRenderable());
        static_cast<gl::DrawableGL&>(drawable).upload(*upload);
    }
    // Counts calls by function name. The bracket added to the name keeps a longer name with the
    // same beginning from matching: "glDrawElements(" does not match a call of
    // glDrawElementsInstanced. rfind from position 0 looks at the start of the string only.
    static long count(const Calls& calls, const std::string& name) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& call) { return call.rfind(name + "(", 0) == 0; });
    }

    std::optional<test::GLRecordingBackend> backend;
    gl::Context* context = nullptr;
    RenderStaticData staticData;
    TransformParameters transform;
    std::optional<PaintParameters> parameters;
    std::shared_ptr<gl::ShaderProgramGL> program;
};

} // namespace

TEST_F(GLDrawables, DrawAtTheLayersDepthWithOneDrawPerNonEmptySegment) {
    auto drawable = build(program);
    EXPECT_EQ(drawable->getName(), "quad");
    upload(*drawable);
    const auto uploaded = recorder.take();
    EXPECT_EQ(count(uploaded, "glGenVertexArrays"), 1) << "no vertex array for the empty segment";
    upload(*drawable);
    EXPECT_EQ(recorder.take(), Calls{}) << "nothing changed since the last upload";

    // Gives the draw a uniform buffer to bind in slot 1, and with it something to unbind at the
    // end.
    drawable->mutableUniformBuffers().createOrUpdate(1, std::array<float, 16>{}.data(), 64, *context);
    recorder.take();
    drawable->draw(*parameters);
    const auto calls = recorder.take();
    // 0.5 + (10 × 3 + 1 + 3) × 2^-16 at both ends.
    const float z = 0.5f + 34.0f / 65536.0f;
    EXPECT_EQ(context->depthRange.getCurrentValue().min, z);
    EXPECT_EQ(context->depthRange.getCurrentValue().max, z);
    EXPECT_EQ(context->depthFunc.getCurrentValue(), gfx::CompareFunction::LessEqual);
    EXPECT_EQ(count(calls, "glUseProgram"), 1);
    EXPECT_EQ(count(calls, "glDepthFunc"), 1);
    EXPECT_EQ(count(calls, "glDrawElements"), 1);
    EXPECT_EQ(context->renderingStats().numDrawCalls, 1);
    // Nothing stays bound after the drawable.
    EXPECT_EQ(calls.back(), "glBindBufferBase(35345, 1, 0)");
    EXPECT_EQ(context->bindVertexArray.getCurrentValue(), 0u);

    // The same program again: no glUseProgram, unless the cache was made dirty.
    drawable->draw(*parameters);
    EXPECT_EQ(count(recorder.take(), "glUseProgram"), 0);
    // Makes the context forget what it believes is bound, so the same program has to be bound
    // again.
    context->setDirtyState();
    drawable->draw(*parameters);
    EXPECT_EQ(count(recorder.take(), "glUseProgram"), 1);
}

TEST_F(GLDrawables, BelowTheOpaqueCutoffAndWithoutATileTheTestsAreOff) {
    auto drawable = build(program);
    drawable->setEnableStencil(true);
    upload(*drawable);
    // The current layer, 10, is below this cutoff of 11. Both tests are switched on beforehand so
    // that finding them off shows the draw did it.
    parameters->opaquePassCutoff = 11;
    context->depthTest = true;
    context->stencilTest = true;
    recorder.take();
    drawable->draw(*parameters);
    EXPECT_FALSE(context->depthTest.getCurrentValue());
    EXPECT_EQ(context->depthRange.getCurrentValue(), (gl::value::DepthRangeValue{0.0f, 1.0f}));
    EXPECT_FALSE(context->stencilTest.getCurrentValue()) << "a stencil drawable without a tile";
}

TEST_F(GLDrawables, CustomDrawablesAndDrawablesWithoutAProgramMakeNoGLCall) {
    auto custom = build(program);
    custom->setIsCustom(true);
    upload(*custom);
    custom->draw(*parameters);
    EXPECT_EQ(recorder.take(), Calls{});

    test::LogLines log;
    // build() accepts the null shader, and both upload and draw then log the drawable's id and
    // name and leave without a GL call.
    auto missing = build(nullptr);
    upload(*missing);
    missing->draw(*parameters);
    EXPECT_EQ(recorder.take(), Calls{});
    const std::string text = "Missing shader for drawable {" + std::to_string(missing->getID()) + "}/quad";
    EXPECT_TRUE(test::waitFor([&] { return log.with(text).size() == 2; }))
        << "once from the upload, once from the draw";
}

// Buffers made again for a drawable's indices (by another drawable of the same indices, or for a
// new order of them) must reach the vertex arrays of its segments, which would otherwise go on
// drawing from the released ones.
TEST_F(GLDrawables, VertexArraysTakeAnIndexBufferMadeAgain) {
    auto drawable = build(program);
    // The test keeps its own pointer to the indices, so it can mark them dirty after the drawable
    // has taken them.
    auto indexes = std::make_shared<gfx::TriangleIndexVector>();
    indexes->emplace_back(0, 1, 2);
    indexes->emplace_back(1, 3, 2);
    const Segment segment{0, 0, 4, 6, 0, {}};
    drawable->setSegments(drawable->getVertexAttributes(), 4, gfx::DrawMode::triangles(), indexes, &segment,
                          1);
    upload(*drawable);
    const auto first = recorder.take();
    ASSERT_EQ(count(first, "glGenVertexArrays"), 1);
    const auto arrayBound = std::find(first.begin(), first.end(), "glBindVertexArray(3)");
    ASSERT_NE(arrayBound, first.end());
    // The index buffer binding is part of the vertex array's state in GL, so it has to be made
    // while that array is bound. The check looks at the call directly after the bind.
    ASSERT_EQ(*std::next(arrayBound), "glBindBuffer(34963, 1)");
    upload(*drawable);
    EXPECT_EQ(recorder.take(), Calls{});

    // The indices themselves stay the same; marking them dirty is enough to get a new buffer. It
    // receives name 4 in place of 1, while the vertex array stays 3.
    indexes->setDirty();
    upload(*drawable);
    const auto again = recorder.take();
    EXPECT_EQ(count(again, "glGenVertexArrays"), 0) << "the segment keeps its vertex array";
    const auto rebound = std::find(again.begin(), again.end(), "glBindVertexArray(3)");
    ASSERT_NE(rebound, again.end());
    EXPECT_EQ(*std::next(rebound), "glBindBuffer(34963, 4)");
    EXPECT_EQ(count(again, "glVertexAttribPointer"), 0) << "the attributes are bound as they were";
    upload(*drawable);
    EXPECT_EQ(recorder.take(), Calls{});
}

TEST_F(GLDrawables, NewVerticesReachTheBuffersAndTheSameOnesMakeNoCall) {
    auto drawable = build(program);
    upload(*drawable);
    recorder.take();
    // Packs the coordinates as setVertices takes them: four vertices of two 16-bit values make 16
    // bytes.
    const auto bytesOf = [](std::vector<std::int16_t> values) {
        std::vector<std::uint8_t> bytes(values.size() * sizeof(std::int16_t));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return bytes;
    };
    // Given again, as a layer does for a drawable it keeps, the vertices stay where they are.
    drawable->setVertices(bytesOf({0, 0, 8192, 0, 0, 8192, 8192, 8192}), 4, gfx::AttributeDataType::Short2);
    upload(*drawable);
    EXPECT_EQ(recorder.take(), Calls{});

    // The vertex count and type are unchanged and only the coordinates differ, so it is the
    // content that decides whether the buffer is transferred.
    drawable->setVertices(bytesOf({0, 0, 4096, 0, 0, 4096, 4096, 4096}), 4, gfx::AttributeDataType::Short2);
    upload(*drawable);
    const auto calls = recorder.take();
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& call) { return call.rfind("glBufferData(34962,", 0) == 0; }),
        1)
        << "the new vertices are transferred";
    upload(*drawable);
    EXPECT_EQ(recorder.take(), Calls{});
}
