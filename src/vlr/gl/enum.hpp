#pragma once

#include <vlr/gfx/color_mode.hpp>
#include <vlr/gfx/cull_face_mode.hpp>
#include <vlr/gfx/depth_mode.hpp>
#include <vlr/gfx/draw_mode.hpp>
#include <vlr/gfx/stencil_mode.hpp>
#include <vlr/gfx/types.hpp>
#include <vlr/gl/gl_functions.hpp>

#include <cstdint>

// The backend-neutral enumerations as GL constants; a value outside its table is GL_INVALID_ENUM,
// which GL then rejects.
namespace vlr::gl {

// The equation of a blending colour mode.
enum class BlendEquationType : std::uint8_t {
    Add,
    Subtract,
    ReverseSubtract,
};

// The channel type after HalfFloat, which the backend-neutral enumeration does not name.
inline constexpr auto floatChannelType = static_cast<gfx::TextureChannelDataType>(2);

GLenum toGL(gfx::DrawMode::Kind value);
GLenum toGL(gfx::CompareFunction value);
GLenum toGL(gfx::StencilOp value);
GLenum toGL(gfx::BlendFactor value);
GLenum toGL(BlendEquationType value);
GLenum toGL(gfx::CullFaceMode::Side value);
GLenum toGL(gfx::CullFaceMode::Winding value);
GLenum toGL(gfx::TexturePixelType value);
GLenum toGL(gfx::TextureChannelDataType value);
GLenum toGL(gfx::RenderbufferPixelType value);
GLenum toGL(gfx::BufferUsageType value);
// The sized format of a texture with that layout.
GLenum internalFormat(gfx::TexturePixelType format, gfx::TextureChannelDataType type);

} // namespace vlr::gl
