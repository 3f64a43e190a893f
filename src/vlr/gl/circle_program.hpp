/*
 * Describes the circle shader's interface to the program code: its uniform blocks, attributes and
 * sources. The tables must agree with the GLSL, whose text is defined in the source file.
 */
#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vlr::gl {

struct CircleProgram {
    static constexpr std::string_view name = "CircleShader";
    static constexpr std::uint32_t number = 5;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"CircleDrawableUBO", 1, 1},
        UniformBlockInfo{"CircleEvaluatedPropsUBO", 3, 3},
    };
    // Locations match those in the GLSL: a_pos is 0, a_radius 2 and a_stroke_opacity 7.
    static constexpr std::array<AttributeInfo, 8> attributes{
        AttributeInfo{"a_pos", 0},          AttributeInfo{"a_color", 1},
        AttributeInfo{"a_radius", 2},       AttributeInfo{"a_blur", 3},
        AttributeInfo{"a_opacity", 4},      AttributeInfo{"a_stroke_color", 5},
        AttributeInfo{"a_stroke_width", 6}, AttributeInfo{"a_stroke_opacity", 7}};
    // Empty because the circle shader samples no texture.
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
