#pragma once

#include <cstdint>

namespace vlr::gfx {

// Which shader family a program belongs to, as the backend numbers them.
using ShaderID = std::uint32_t;

// The graphics API a shader source is written for; the index of its source tables.
enum class BackendType : std::uint8_t {
    OpenGL = 0,
};

} // namespace vlr::gfx
