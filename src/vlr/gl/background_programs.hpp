#pragma once

#include <vlr/gl/shader_program_gl.hpp>

#include <array>
#include <string>
#include <string_view>

namespace vlr::gl {

struct BackgroundProgram {
    static constexpr std::string_view name = "BackgroundShader";
    static constexpr std::uint32_t number = 3;
    static constexpr std::array<UniformBlockInfo, 2> uniformBlocks{
        UniformBlockInfo{"BackgroundDrawableUBO", 1, 1},
        UniformBlockInfo{"BackgroundPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 1> attributes{AttributeInfo{"a_pos", 0}};
    static constexpr std::array<TextureInfo, 0> textures{};
    static const std::string vertex;
    static const std::string fragment;
};

struct BackgroundPatternProgram {
    static constexpr std::string_view name = "BackgroundPatternShader";
    static constexpr std::uint32_t number = 4;
    static constexpr std::array<UniformBlockInfo, 3> uniformBlocks{
        UniformBlockInfo{"GlobalPaintParamsUBO", 0, 0},
        UniformBlockInfo{"BackgroundPatternDrawableUBO", 1, 1},
        UniformBlockInfo{"BackgroundPatternPropsUBO", 3, 3},
    };
    static constexpr std::array<AttributeInfo, 1> attributes{AttributeInfo{"a_pos", 0}};
    static constexpr std::array<TextureInfo, 1> textures{TextureInfo{"u_image", 0}};
    static const std::string vertex;
    static const std::string fragment;
};

} // namespace vlr::gl
