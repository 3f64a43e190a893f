#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vlr::gl {

struct FillProgram {
    static constexpr std::string_view name = "FillShader";
    static constexpr std::uint32_t number = 11;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        UniformBlockInfo{"FillDrawableUBO", 1, 1},
        UniformBlockInfo{"FillEvaluatedPropsUBO", 4, 4},
    };
    static constexpr std::array<AttributeInfo, 3> attributes{
        AttributeInfo{"a_pos", 0}, AttributeInfo{"a_color", 1}, AttributeInfo{"a_opacity", 2}};
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlineProgram {
    static constexpr std::string_view name = "FillOutlineShader";
    static constexpr std::uint32_t number = 12;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"FillOutlineDrawableUBO", 1, 1},
        UniformBlockInfo{"FillEvaluatedPropsUBO", 4, 4},
    };
    static constexpr std::array<AttributeInfo, 3> attributes{
        AttributeInfo{"a_pos", 0}, AttributeInfo{"a_outline_color", 3}, AttributeInfo{"a_opacity", 2}};
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

struct FillPatternProgram {
    static constexpr std::string_view name = "FillPatternShader";
    static constexpr std::uint32_t number = 13;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"FillPatternDrawableUBO", 1, 1},
        UniformBlockInfo{"FillPatternTilePropsUBO", 3, 3},
        UniformBlockInfo{"FillEvaluatedPropsUBO", 4, 4},
    };
    static constexpr std::array<AttributeInfo, 4> attributes{
        AttributeInfo{"a_pos", 0}, AttributeInfo{"a_opacity", 2}, AttributeInfo{"a_pattern_from", 4},
        AttributeInfo{"a_pattern_to", 5}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlinePatternProgram {
    static constexpr std::string_view name = "FillOutlinePatternShader";
    static constexpr std::uint32_t number = 14;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"FillOutlinePatternDrawableUBO", 1, 1},
        UniformBlockInfo{"FillOutlinePatternTilePropsUBO", 3, 3},
        UniformBlockInfo{"FillEvaluatedPropsUBO", 4, 4},
    };
    static constexpr std::array<AttributeInfo, 4> attributes{
        AttributeInfo{"a_pos", 0}, AttributeInfo{"a_opacity", 2}, AttributeInfo{"a_pattern_from", 4},
        AttributeInfo{"a_pattern_to", 5}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

struct FillOutlineTriangulatedProgram {
    static constexpr std::string_view name = "FillOutlineTriangulatedShader";
    static constexpr std::uint32_t number = 15;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"FillOutlineTriangulatedDrawableUBO", 1, 1},
        UniformBlockInfo{"FillEvaluatedPropsUBO", 4, 4},
    };
    static constexpr std::array<AttributeInfo, 2> attributes{AttributeInfo{"a_pos_normal", 0},
                                                             AttributeInfo{"a_data", 1}};
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
