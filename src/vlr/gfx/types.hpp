#pragma once

#include <cstddef>
#include <cstdint>

namespace vlr::gfx {

// The graphics API a program source is written for; indexes per-backend tables.
enum class BackendType : std::uint8_t {
    OpenGL = 0,
};
inline constexpr std::size_t backendTypeCount = 4;

enum class ContextMode : std::int32_t {
    Unique = 0,
    Shared = 1,
};

enum class TexturePixelType : std::uint8_t {
    RGBA = 0,
    Alpha = 1,
    Stencil = 2,
    Depth = 3,
    Luminance = 4,
};

enum class TextureChannelDataType : std::uint8_t {
    UnsignedByte = 0,
    HalfFloat = 1,
};

enum class RenderbufferPixelType : std::uint8_t {
    RGBA = 0,
    Depth = 1,
    DepthStencil = 2,
};

enum class BufferUsageType : std::uint8_t {
    StreamDraw = 0,
    StaticDraw = 1,
    DynamicDraw = 2,
};

} // namespace vlr::gfx

namespace vlr {

// Bits of a render pass mask: where a layer or drawable draws.
enum class RenderPass : std::uint8_t {
    None = 0,
    Opaque = 1 << 0,
    Translucent = 1 << 1,
    Pass3D = 1 << 2,
};

constexpr RenderPass operator|(RenderPass a, RenderPass b) {
    return RenderPass(std::uint8_t(a) | std::uint8_t(b));
}
constexpr RenderPass operator&(RenderPass a, RenderPass b) {
    return RenderPass(std::uint8_t(a) & std::uint8_t(b));
}
constexpr bool any(RenderPass pass) {
    return pass != RenderPass::None;
}

} // namespace vlr
