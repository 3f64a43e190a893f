#pragma once

#include <vlr/gfx/types.hpp>

#include <cstdint>

namespace vlr::gfx {

// Which shader family a program belongs to, as the backend numbers them.
using ShaderID = std::uint32_t;

} // namespace vlr::gfx
