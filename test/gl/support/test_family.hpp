#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <string>

// A program family for the GL tests: two blocks, one sampler, three attributes. Its table also
// lists the global block, which its sources do not use.
namespace vlr::test {

struct TestFamily {
    static constexpr std::string_view name = "TestShader";
    static constexpr std::array<gl::UniformBlockInfo, 3> uniformBlocks{
        gl::UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        gl::UniformBlockInfo{"TestDrawableUBO", 1, 1},
        gl::UniformBlockInfo{"TestPropsUBO", 3, 3},
    };
    // Slot indices differ from the locations on purpose.
    static constexpr std::array<gl::AttributeInfo, 3> attributes{
        gl::AttributeInfo{"a_pos", 0},
        gl::AttributeInfo{"a_color", 2},
        gl::AttributeInfo{"a_offset", 1},
    };
    static constexpr std::array<gl::TextureInfo, 1> textures{gl::TextureInfo{"u_image", 0}};

    static inline const std::string props = R"(layout (std140) uniform TestPropsUBO {
    highp vec4 u_color;
    highp float u_opacity;
    lowp float props_pad1;
    lowp float props_pad2;
    lowp float props_pad3;
};
)";
    static inline const std::string vertex = R"(layout (std140) uniform TestDrawableUBO {
    highp mat4 u_matrix;
};
)" + props + R"(layout (location = 0) in vec2 a_pos;
layout (location = 1) in vec4 a_color;
layout (location = 2) in vec2 a_offset;
out vec4 v_color;
void main() {
    v_color = a_color * u_opacity;
    gl_Position = u_matrix * vec4(a_pos + a_offset, 0.0, 1.0);
}
)";
    static inline const std::string fragment = props + R"(uniform sampler2D u_image;
in vec4 v_color;
void main() {
    fragColor = v_color * u_color * texture(u_image, vec2(0.5));
}
)";
};

} // namespace vlr::test
