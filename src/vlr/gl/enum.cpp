/*
 * Translates backend-neutral enumerations to GL constants through one table per enumeration,
 * indexed by the enumerator's number. The toGL overloads differ only in the table they pass to
 * lookUp, which also handles values past the table's end. internalFormat builds on them to choose
 * a texture's storage format from its pixel layout and channel type.
 */
#include <vlr/gl/enum.hpp>

#include <array>
#include <cstddef>

namespace vlr::gl {

namespace {

// stencilIndex, which the ES headers name only from 3.1 on.
constexpr GLenum stencilIndex = 0x1901;

// A negative value becomes a huge index in the cast and so fails the same range check. With three
// blend equations, 1 gives GL_FUNC_SUBTRACT and 3 gives GL_INVALID_ENUM.
template <class Enum, std::size_t N> GLenum lookUp(const std::array<GLenum, N>& table, Enum value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? table[index] : GL_INVALID_ENUM;
}

// The order of each table has to follow its enumeration. An entry dropped without shortening the
// array leaves a 0 at the end, which GL reads as GL_POINTS or GL_ZERO and not as an error.
constexpr std::array<GLenum, 7> primitives{GL_POINTS,    GL_LINES,          GL_LINE_LOOP,   GL_LINE_STRIP,
                                           GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
constexpr std::array<GLenum, 8> compareFunctions{GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
constexpr std::array<GLenum, 8> stencilOps{GL_ZERO, GL_KEEP,   GL_REPLACE,   GL_INCR,
                                           GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
constexpr std::array<GLenum, 15> blendFactors{GL_ZERO,
                                              GL_ONE,
                                              GL_SRC_COLOR,
                                              GL_ONE_MINUS_SRC_COLOR,
                                              GL_SRC_ALPHA,
                                              GL_ONE_MINUS_SRC_ALPHA,
                                              GL_DST_ALPHA,
                                              GL_ONE_MINUS_DST_ALPHA,
                                              GL_DST_COLOR,
                                              GL_ONE_MINUS_DST_COLOR,
                                              GL_SRC_ALPHA_SATURATE,
                                              GL_CONSTANT_COLOR,
                                              GL_ONE_MINUS_CONSTANT_COLOR,
                                              GL_CONSTANT_ALPHA,
                                              GL_ONE_MINUS_CONSTANT_ALPHA};
constexpr std::array<GLenum, 3> blendEquations{GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT};
constexpr std::array<GLenum, 3> cullFaceSides{GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
constexpr std::array<GLenum, 2> windings{GL_CW, GL_CCW};
constexpr std::array<GLenum, 5> pixelTypes{GL_RGBA, GL_ALPHA, stencilIndex, GL_DEPTH_COMPONENT, GL_LUMINANCE};
// The last entry belongs to floatChannelType, whose value is 2; moving it would break that
// constant.
constexpr std::array<GLenum, 3> channelTypes{GL_UNSIGNED_BYTE, GL_HALF_FLOAT, GL_FLOAT};
// Sized formats, because glRenderbufferStorage takes no unsized ones such as GL_RGBA.
constexpr std::array<GLenum, 3> renderbufferTypes{GL_RGBA8, GL_DEPTH_COMPONENT16, GL_DEPTH24_STENCIL8};
constexpr std::array<GLenum, 3> bufferUsages{GL_STREAM_DRAW, GL_STATIC_DRAW, GL_DYNAMIC_DRAW};

} // namespace

GLenum toGL(gfx::DrawMode::Kind value) {
    return lookUp(primitives, value);
}
GLenum toGL(gfx::CompareFunction value) {
    return lookUp(compareFunctions, value);
}
GLenum toGL(gfx::StencilOp value) {
    return lookUp(stencilOps, value);
}
GLenum toGL(gfx::BlendFactor value) {
    return lookUp(blendFactors, value);
}
GLenum toGL(BlendEquationType value) {
    return lookUp(blendEquations, value);
}
GLenum toGL(gfx::CullFaceMode::Side value) {
    return lookUp(cullFaceSides, value);
}
GLenum toGL(gfx::CullFaceMode::Winding value) {
    return lookUp(windings, value);
}
GLenum toGL(gfx::TexturePixelType value) {
    return lookUp(pixelTypes, value);
}
GLenum toGL(gfx::TextureChannelDataType value) {
    return lookUp(channelTypes, value);
}
GLenum toGL(gfx::RenderbufferPixelType value) {
    return lookUp(renderbufferTypes, value);
}
GLenum toGL(gfx::BufferUsageType value) {
    return lookUp(bufferUsages, value);
}

// Byte textures use the pixel layout itself as their format, so RGBA gives the unsized GL_RGBA.
// Half-float and float channels exist for RGBA alone, at 8 and 16 bytes a texel; an alpha texture
// with half-float channels gives GL_INVALID_ENUM.
GLenum internalFormat(gfx::TexturePixelType format, gfx::TextureChannelDataType type) {
    if (type == gfx::TextureChannelDataType::UnsignedByte) {
        return toGL(format);
    }
    if (format != gfx::TexturePixelType::RGBA) {
        return GL_INVALID_ENUM;
    }
    if (type == gfx::TextureChannelDataType::HalfFloat) {
        return GL_RGBA16F;
    }
    return type == floatChannelType ? GL_RGBA32F : GL_INVALID_ENUM;
}

} // namespace vlr::gl
