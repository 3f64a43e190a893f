#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vlr::gl {

struct LineProgram {
    static constexpr std::string_view name = "LineShader";
    static constexpr std::uint32_t number = 22;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"LineDrawableUBO", 1, 1},
        UniformBlockInfo{"LineEvaluatedPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 8> attributes{
        AttributeInfo{"a_pos_normal", 0}, AttributeInfo{"a_data", 1},    AttributeInfo{"a_color", 2},
        AttributeInfo{"a_blur", 3},       AttributeInfo{"a_opacity", 4}, AttributeInfo{"a_gapwidth", 5},
        AttributeInfo{"a_offset", 6},     AttributeInfo{"a_width", 7}};
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

struct LineGradientProgram {
    static constexpr std::string_view name = "LineGradientShader";
    static constexpr std::uint32_t number = 23;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"LineGradientDrawableUBO", 1, 1},
        UniformBlockInfo{"LineEvaluatedPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 7> attributes{
        AttributeInfo{"a_pos_normal", 0}, AttributeInfo{"a_data", 1},     AttributeInfo{"a_blur", 3},
        AttributeInfo{"a_opacity", 4},    AttributeInfo{"a_gapwidth", 5}, AttributeInfo{"a_offset", 6},
        AttributeInfo{"a_width", 7}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

struct LinePatternProgram {
    static constexpr std::string_view name = "LinePatternShader";
    static constexpr std::uint32_t number = 24;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"LinePatternDrawableUBO", 1, 1},
        UniformBlockInfo{"LinePatternTilePropsUBO", 2, 2},
        UniformBlockInfo{"LineEvaluatedPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 9> attributes{
        AttributeInfo{"a_pos_normal", 0}, AttributeInfo{"a_data", 1},
        AttributeInfo{"a_blur", 3},       AttributeInfo{"a_opacity", 4},
        AttributeInfo{"a_offset", 6},     AttributeInfo{"a_gapwidth", 5},
        AttributeInfo{"a_width", 7},      AttributeInfo{"a_pattern_from", 9},
        AttributeInfo{"a_pattern_to", 10}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

struct LineSDFProgram {
    static constexpr std::string_view name = "LineSDFShader";
    static constexpr std::uint32_t number = 27;
    static constexpr std::array<UniformBlockInfo, 4> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"LineSDFDrawableUBO", 1, 1},
        UniformBlockInfo{"LineSDFTilePropsUBO", 2, 2},
        UniformBlockInfo{"LineEvaluatedPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 9> attributes{
        AttributeInfo{"a_pos_normal", 0}, AttributeInfo{"a_data", 1},    AttributeInfo{"a_color", 2},
        AttributeInfo{"a_blur", 3},       AttributeInfo{"a_opacity", 4}, AttributeInfo{"a_gapwidth", 5},
        AttributeInfo{"a_offset", 6},     AttributeInfo{"a_width", 7},   AttributeInfo{"a_floorwidth", 8}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
