#pragma once

#include <cstdint>

namespace vlr::gfx {

enum class PrimitiveType : std::uint8_t {
    Points,
    Lines,
    LineLoop,
    LineStrip,
    Triangles,
    TriangleStrip,
    TriangleFan,
};

enum class TexturePixelType : std::uint8_t {
    RGBA,
    Alpha,
    Stencil,
    Depth,
    Luminance,
};

enum class TextureChannelDataType : std::uint8_t {
    UnsignedByte,
    HalfFloat,
    Float,
};

enum class RenderbufferPixelType : std::uint8_t {
    RGBA,
    Depth,
    DepthStencil,
};

enum class BufferUsageType : std::uint8_t {
    StreamDraw,
    StaticDraw,
    DynamicDraw,
};

} // namespace vlr::gfx
