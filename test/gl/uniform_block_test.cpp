/*
 * Compares what the CPU side assumes about uniform blocks with what a live GL context reports. One
 * test compiles and links the generated block declaration and asks GL for its size; the other
 * places two uniform buffers and looks at the offset of the second. Both need a valid backend and
 * stop early without one.
 */
#include <vlr/gl/context.hpp>
#include <vlr/gl/debugging.hpp>
#include <vlr/gl/uniform_buffer_gl.hpp>
#include <vlr/shaders/global_paint_params_ubo.hpp>

#include "support/gl_backend.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;

// GL lays the generated declaration out as the CPU record is laid out.
TEST(GLUniformBlock, GlobalPaintParamsAgreeWithGL) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    const std::string block = shaders::std140::declaration<shaders::GlobalPaintParamsUBO>();
    // Both stages declare the block from the same text, because GL links a block shared by two
    // stages only if its declarations match.
    const std::string vertex = block +
                               "in vec2 a_pos;\nvoid main() { gl_Position = vec4(a_pos * u_world_size * "
                               "u_pixel_ratio * u_map_zoom, global_pad1, 1.0); }\n";
    const std::string fragment =
        "out highp vec4 fragColor;\n" + block +
        "void main() { fragColor = vec4(u_units_to_pixels, u_aspect_ratio, "
        "u_camera_to_center_distance + u_symbol_fade_change + u_pattern_atlas_texsize.x); }\n";
    const char* vertexSources[] = {"#version 300 es\n", vertex.c_str()};
    const char* fragmentSources[] = {"#version 300 es\nprecision mediump float;\n", fragment.c_str()};
    auto vertexShader = context.createShader(GL_VERTEX_SHADER, vertexSources, 2);
    auto fragmentShader = context.createShader(GL_FRAGMENT_SHADER, fragmentSources, 2);
    auto program = context.createProgram(*vertexShader, *fragmentShader, "a_pos");
    const GLuint index = platform::glGetUniformBlockIndex(*program, "GlobalPaintParamsUBO");
    ASSERT_NE(index, GL_INVALID_INDEX);
    GLint size = 0;
    platform::glGetActiveUniformBlockiv(*program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    // GL reports the bytes the block needs under its own layout, so a padding member missing on
    // either side shows up as a different size.
    EXPECT_EQ(static_cast<std::size_t>(size), sizeof(shaders::GlobalPaintParamsUBO));
    EXPECT_EQ(gl::glErrors(), "");
}

TEST(GLUniformBlock, RangesFollowTheImplementationsAlignment) {
    test::GLBackend backend({4, 4});
    ASSERT_TRUE(backend.isValid()) << backend.version();
    auto& context = backend.context();
    GLint alignment = 0;
    platform::glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    ASSERT_GT(alignment, 0);
    const std::vector<std::uint8_t> data(64, 1);
    // Both buffers stay alive together, so the second must get a place of its own after the first.
    const auto first = context.createUniformBuffer(data.data(), 64);
    const auto second = context.createUniformBuffer(data.data(), 64);
    const auto offset = static_cast<const gl::UniformBufferGL&>(*second).getOffset();
    EXPECT_EQ(offset % static_cast<std::size_t>(alignment), 0u);
    // 80 is 5 × 16, so the second block does not start directly at 64. With a different alignment
    // only the multiple is checked.
    if (alignment == 16) {
        EXPECT_EQ(offset, 80u) << "llvmpipe: a 64-byte block takes 80";
    }
    EXPECT_EQ(gl::glErrors(), "");
}
