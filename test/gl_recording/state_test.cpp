/*
 * Checks how the GL context turns typed state into GL calls: enum conversion, cached values, the
 * depth, stencil, color and cull modes, clears and draws, and the texts for errors and debug
 * messages. The GL entry points write to one global recorder, so a test sets state on the context
 * and compares what take() returns, which also empties the list for the next step. Expected calls
 * show enums as decimal numbers in the order of the calls, so a surplus call or a reordering fails
 * too.
 */
#include "gl_recording_backend.hpp"

#include <vlr/gl/context.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/enum.hpp>

#include "support/log_lines.hpp"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;
using test::recorder;
using Calls = std::vector<std::string>;

namespace {

class GLState : public ::testing::Test {
protected:
    // The reset comes first because the recorder is global and still holds the calls and answers
    // of the test before. The take at the end drops the calls made while the backend was built, so
    // a test sees its own only.
    GLState() {
        recorder.reset();
        backend.emplace();
        context = &backend->context();
        recorder.take();
    }
    // Optional, so that it is built by emplace after the reset; a plain member would be
    // constructed before the constructor body runs.
    std::optional<test::GLRecordingBackend> backend;
    // Points into the backend and is valid only as long as that lives.
    gl::Context* context = nullptr;
};

} // namespace

TEST(GLEnum, ConvertsEveryValueAndRejectsTheRest) {
    using gfx::BlendFactor;
    using gfx::CompareFunction;
    using gfx::CullFaceMode;
    using gfx::DrawMode;
    using gfx::StencilOp;
    using gl::BlendEquationType;
    // Pairs a conversion with the GL constant it must give. The rows that cast a bare number make
    // a value outside the enum, which has to come back as GL_INVALID_ENUM.
    const struct {
        GLenum converted;
        GLenum expected;
    } rows[] = {
        {gl::toGL(DrawMode::Points), GL_POINTS},
        {gl::toGL(DrawMode::LineLoop), GL_LINE_LOOP},
        {gl::toGL(DrawMode::TriangleFan), GL_TRIANGLE_FAN},
        {gl::toGL(static_cast<DrawMode::Kind>(7)), GL_INVALID_ENUM},
        {gl::toGL(CompareFunction::Never), GL_NEVER},
        {gl::toGL(CompareFunction::LessEqual), GL_LEQUAL},
        {gl::toGL(CompareFunction::NotEqual), GL_NOTEQUAL},
        {gl::toGL(CompareFunction::Always), GL_ALWAYS},
        {gl::toGL(static_cast<CompareFunction>(8)), GL_INVALID_ENUM},
        {gl::toGL(StencilOp::Zero), GL_ZERO},
        {gl::toGL(StencilOp::Keep), GL_KEEP},
        {gl::toGL(StencilOp::Increment), GL_INCR},
        {gl::toGL(StencilOp::IncrementWrap), GL_INCR_WRAP},
        {gl::toGL(StencilOp::DecrementWrap), GL_DECR_WRAP},
        {gl::toGL(static_cast<StencilOp>(8)), GL_INVALID_ENUM},
        {gl::toGL(BlendFactor::Zero), GL_ZERO},
        {gl::toGL(BlendFactor::OneMinusSrcAlpha), GL_ONE_MINUS_SRC_ALPHA},
        {gl::toGL(BlendFactor::SrcAlphaSaturate), GL_SRC_ALPHA_SATURATE},
        {gl::toGL(BlendFactor::OneMinusConstantAlpha), GL_ONE_MINUS_CONSTANT_ALPHA},
        {gl::toGL(static_cast<BlendFactor>(15)), GL_INVALID_ENUM},
        {gl::toGL(BlendEquationType::Add), GL_FUNC_ADD},
        {gl::toGL(BlendEquationType::ReverseSubtract), GL_FUNC_REVERSE_SUBTRACT},
        {gl::toGL(static_cast<BlendEquationType>(3)), GL_INVALID_ENUM},
        {gl::toGL(CullFaceMode::FrontAndBack), GL_FRONT_AND_BACK},
        {gl::toGL(static_cast<CullFaceMode::Side>(3)), GL_INVALID_ENUM},
        {gl::toGL(CullFaceMode::Clockwise), GL_CW},
        {gl::toGL(CullFaceMode::CounterClockwise), GL_CCW},
        {gl::toGL(static_cast<CullFaceMode::Winding>(2)), GL_INVALID_ENUM},
        {gl::toGL(gfx::TexturePixelType::Alpha), GL_ALPHA},
        {gl::toGL(gfx::TexturePixelType::Stencil), 0x1901u},
        {gl::toGL(gfx::TexturePixelType::Luminance), GL_LUMINANCE},
        {gl::toGL(static_cast<gfx::TexturePixelType>(5)), GL_INVALID_ENUM},
        {gl::toGL(gfx::TextureChannelDataType::HalfFloat), GL_HALF_FLOAT},
        {gl::toGL(gl::floatChannelType), GL_FLOAT},
        {gl::toGL(static_cast<gfx::TextureChannelDataType>(3)), GL_INVALID_ENUM},
        {gl::internalFormat(gfx::TexturePixelType::Alpha, gfx::TextureChannelDataType::UnsignedByte),
         GL_ALPHA},
        {gl::internalFormat(gfx::TexturePixelType::RGBA, gfx::TextureChannelDataType::HalfFloat), GL_RGBA16F},
        {gl::internalFormat(gfx::TexturePixelType::RGBA, gl::floatChannelType), GL_RGBA32F},
        {gl::internalFormat(gfx::TexturePixelType::Alpha, gl::floatChannelType), GL_INVALID_ENUM},
        {gl::toGL(gfx::RenderbufferPixelType::RGBA), GL_RGBA8},
        {gl::toGL(gfx::RenderbufferPixelType::Depth), GL_DEPTH_COMPONENT16},
        {gl::toGL(gfx::RenderbufferPixelType::DepthStencil), GL_DEPTH24_STENCIL8},
        {gl::toGL(static_cast<gfx::RenderbufferPixelType>(3)), GL_INVALID_ENUM},
        {gl::toGL(gfx::BufferUsageType::StreamDraw), GL_STREAM_DRAW},
        {gl::toGL(gfx::BufferUsageType::DynamicDraw), GL_DYNAMIC_DRAW},
        {gl::toGL(static_cast<gfx::BufferUsageType>(3)), GL_INVALID_ENUM},
    };
    // The index in the message counts from 0 and is the way to find a failing row, since the
    // values print as bare numbers.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].converted, rows[i].expected) << "row " << i;
    }
}

TEST_F(GLState, RepeatsNoCallUntilMarkedDirty) {
    // 513 is GL_LESS. The first assignment must reach GL even if the value equals GL's own
    // default, because nothing is known about the real state yet.
    context->depthFunc = gfx::CompareFunction::Less;
    EXPECT_EQ(recorder.take(), Calls{"glDepthFunc(513)"}) << "every value starts dirty";
    context->depthFunc = gfx::CompareFunction::Less;
    EXPECT_EQ(recorder.take(), Calls{});
    // Marks this one value as unknown; the next assignment makes the call although the value has
    // not changed.
    context->depthFunc.setDirty();
    context->depthFunc = gfx::CompareFunction::Less;
    EXPECT_EQ(recorder.take(), Calls{"glDepthFunc(513)"});

    // The viewport is compared as a whole: the repeat is dropped, while a change of the height
    // alone from 32 to 33 sends the four numbers again.
    context->viewport = {0, 0, 64, 32};
    context->viewport = {0, 0, 64, 32};
    context->viewport = {0, 0, 64, 33};
    EXPECT_EQ(recorder.take(), (Calls{"glViewport(0, 0, 64, 32)", "glViewport(0, 0, 64, 33)"}));

    // What the host left bound is recorded without a call.
    context->bindFramebuffer.setCurrentValue(7);
    context->bindFramebuffer = 7;
    EXPECT_EQ(recorder.take(), Calls{});
}

TEST_F(GLState, SetDirtyStateLeavesFramebufferViewportScissorAndRenderbuffer) {
    context->bindFramebuffer = 3;
    context->viewport = {0, 0, 8, 8};
    context->scissorTest = false;
    context->bindRenderbuffer = 2;
    context->program = 5;
    context->texture[3] = 9;
    // Drops the calls of the first round, so that the list below holds only what the second round
    // repeats.
    recorder.take();
    context->setDirtyState();
    // From here the same six values are assigned again. Only those that setDirtyState marked make
    // a call, here the program and the texture of unit 3.
    context->bindFramebuffer = 3;
    context->viewport = {0, 0, 8, 8};
    context->scissorTest = false;
    context->bindRenderbuffer = 2;
    context->program = 5;
    context->texture[3] = 9;
    EXPECT_EQ(recorder.take(), (Calls{"glUseProgram(5)", "glBindTexture(3553, 9)"}));
}

TEST_F(GLState, DepthModeAlwaysReadOnlyDisablesTheTestButSetsTheFunction) {
    // Always passing and writing no depth, the test could have no effect, so it is switched off.
    // Function, mask and range are still sent, which keeps the cached values in step with GL.
    context->setDepthMode({gfx::CompareFunction::Always, gfx::DepthMaskType::ReadOnly, 0.25f, 0.75f});
    EXPECT_EQ(recorder.take(),
              (Calls{"glDisable(2929)", "glDepthFunc(519)", "glDepthMask(0)", "glDepthRangef(0.25, 0.75)"}));
    // Mask and range are the same as before, so only the switch and the function (515, GL_LEQUAL)
    // are sent.
    context->setDepthMode({gfx::CompareFunction::LessEqual, gfx::DepthMaskType::ReadOnly, 0.25f, 0.75f});
    EXPECT_EQ(recorder.take(), (Calls{"glEnable(2929)", "glDepthFunc(515)"}));
}

TEST_F(GLState, StencilModes) {
    gfx::StencilMode mode;
    mode.func = gfx::CompareFunction::Always;
    mode.testMask = 0xFF;
    mode.ref = 4;
    mode.writeMask = 0xFF;
    mode.pass = gfx::StencilOp::Replace;
    // The test stays enabled for its writes, although Always rejects nothing. The mask in
    // glStencilFunc is 0 and not the 0xFF of testMask, as a comparison that always passes needs
    // none.
    context->setStencilMode(mode);
    EXPECT_EQ(recorder.take(), (Calls{"glEnable(2960)", "glStencilMask(255)", "glStencilOp(7680, 7680, 7681)",
                                      "glStencilFunc(519, 4, 0)"}));

    // Equal does compare, so the test mask of 255 now appears; the other values are cached.
    mode.func = gfx::CompareFunction::Equal;
    context->setStencilMode(mode);
    EXPECT_EQ(recorder.take(), Calls{"glStencilFunc(514, 4, 255)"});

    // Always with no write mask turns the test off and touches nothing else.
    context->setStencilMode(gfx::StencilMode::disabled());
    EXPECT_EQ(recorder.take(), Calls{"glDisable(2960)"});
}

TEST_F(GLState, ColorModeCallsOnlyOnceUntilStateIsDirty) {
    const auto blended = gfx::ColorMode::alphaBlended();
    // The factors 1 and 771 are GL_ONE and GL_ONE_MINUS_SRC_ALPHA, the blending for premultiplied
    // colors.
    const Calls first{"glEnable(3042)", "glBlendColor(0, 0, 0, 0)", "glBlendEquation(32774)",
                      "glBlendFunc(1, 771)", "glColorMask(1, 1, 1, 1)"};
    context->setColorMode(blended);
    EXPECT_EQ(recorder.take(), first);
    context->setColorMode(blended);
    EXPECT_EQ(recorder.take(), Calls{});
    // Makes the context forget the blend values and the color mask, so the full list is sent again
    // for an unchanged mode.
    context->setDirtyState();
    context->setColorMode(blended);
    EXPECT_EQ(recorder.take(), first);

    // Replace sets only the blend switch and the mask.
    context->setColorMode(gfx::ColorMode::disabled());
    EXPECT_EQ(recorder.take(), (Calls{"glDisable(3042)", "glColorMask(0, 0, 0, 0)"}));
}

TEST_F(GLState, CullFaceSetsSideAndWindingAlsoWhenDisabled) {
    // 1028 is GL_FRONT and 2304 GL_CW: both are sent though culling is off, so enabling it later
    // with the same side and winding needs the switch alone.
    context->setCullFaceMode({false, gfx::CullFaceMode::Front, gfx::CullFaceMode::Clockwise});
    EXPECT_EQ(recorder.take(), (Calls{"glDisable(2884)", "glCullFace(1028)", "glFrontFace(2304)"}));
}

TEST_F(GLState, ClearCollectsItsBits) {
    // An absent value adds no bit, but glClear itself is still called, with 0.
    context->clear(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(recorder.take(), Calls{"glClear(0)"});
    // GL applies the write masks to clears as well, so the color, depth and stencil masks are
    // opened before glClear; a mask left closed would keep its buffer from being cleared. The bits
    // add up to 16384 (color) + 256 (depth) + 1024 (stencil) = 17664.
    context->clear(Color{0.0f, 0.5f, 0.0f, 1.0f}, 1.0f, 0);
    EXPECT_EQ(recorder.take(),
              (Calls{"glClearColor(0, 0.5, 0, 1)", "glColorMask(1, 1, 1, 1)", "glClearDepthf(1)",
                     "glDepthMask(1)", "glClearStencil(0)", "glStencilMask(4294967295)", "glClear(17664)"}));
}

TEST_F(GLState, DrawSetsTheLineWidthForLinesOnly) {
    // The arguments are the first index and the index count. Indices are 16-bit (5123,
    // GL_UNSIGNED_SHORT), so first index 6 becomes byte offset 6 × 2 = 12, the last number of the
    // call; the other 12 is the count.
    context->draw({gfx::DrawMode::Triangles, 3.0f}, 6, 12);
    EXPECT_EQ(recorder.take(), Calls{"glDrawElements(4, 12, 5123, 12)"});
    context->draw({gfx::DrawMode::LineStrip, 3.0f}, 0, 2);
    EXPECT_EQ(recorder.take(), (Calls{"glLineWidth(3)", "glDrawElements(3, 2, 5123, 0)"}));
}

TEST(GLErrors, ListsPendingCodesEachFollowedByABlank) {
    recorder.reset();
    EXPECT_EQ(gl::glErrors(), "");
    // Queued for the error query. glErrors() has to read until none is left, which the empty queue
    // and the empty second result confirm.
    recorder.errors = {GL_INVALID_ENUM, GL_INVALID_OPERATION};
    EXPECT_EQ(gl::glErrors(), "GL error codes: 1280 1282 ");
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLDebugOutput, MessageTexts) {
    EXPECT_EQ(gl::debugMessageText(GL_DEBUG_SOURCE_API_KHR, GL_DEBUG_TYPE_ERROR_KHR, 1282,
                                   GL_DEBUG_SEVERITY_HIGH_KHR, "bad"),
              "GL_DEBUG_SOURCE_API GL_DEBUG_TYPE_ERROR 1282 GL_DEBUG_SEVERITY_HIGH - bad");
    EXPECT_EQ(gl::debugMessageText(GL_DEBUG_SOURCE_SHADER_COMPILER_KHR, GL_DEBUG_TYPE_PUSH_GROUP_KHR, 1,
                                   GL_DEBUG_SEVERITY_LOW_KHR, "m"),
              "GL_DEBUG_SOURCE_SHADER_COMPILER GL_DEBUG_TYPE_OTHER 1 GL_DEBUG_SEVERITY_LOW - m");
    // A source or severity of 0 matches no known constant and reads GL_(unknown), while the id is
    // printed as given.
    EXPECT_EQ(gl::debugMessageText(0, GL_DEBUG_TYPE_POP_GROUP_KHR, 2, 0, "x"),
              "GL_(unknown) GL_DEBUG_TYPE_POP_GROUP 2 GL_(unknown) - x");
}

TEST(GLDebugOutput, CallbackLogsByGLSeverity) {
    test::LogLines log;
    // A length of -1 means that the text ends at its null character.
    gl::debugCallback(GL_DEBUG_SOURCE_API_KHR, GL_DEBUG_TYPE_ERROR_KHR, 1282, GL_DEBUG_SEVERITY_HIGH_KHR, -1,
                      "high one", nullptr);
    gl::debugCallback(GL_DEBUG_SOURCE_API_KHR, GL_DEBUG_TYPE_OTHER_KHR, 3, GL_DEBUG_SEVERITY_NOTIFICATION_KHR,
                      -1, "quiet one", nullptr);
    // The length 6 covers just "medium" of the longer text.
    gl::debugCallback(GL_DEBUG_SOURCE_OTHER_KHR, GL_DEBUG_TYPE_PERFORMANCE_KHR, 4,
                      GL_DEBUG_SEVERITY_MEDIUM_KHR, 6, "medium and more", nullptr);
    // Waits for the message sent last before looking at the log.
    ASSERT_TRUE(log.waitFor("medium"));
    const auto high = log.with("high one");
    // Stops the test here if nothing matched, since high[0] below would read past an empty vector.
    ASSERT_EQ(high.size(), 1u);
    EXPECT_NE(high[0].find("ERROR"), std::string::npos) << high[0];
    EXPECT_NE(high[0].find("[OpenGL]"), std::string::npos) << high[0];
    EXPECT_FALSE(log.contains("medium and more")) << "the message is cut at its length";
    EXPECT_NE(log.with("- medium")[0].find("WARNING"), std::string::npos);
    EXPECT_FALSE(log.contains("quiet one"));
}
