#pragma once

#include <vlr/gfx/types.hpp>

namespace vlr::gfx {

struct DrawMode {
    PrimitiveType primitive = PrimitiveType::Triangles;
    // Used by the line primitives only.
    float lineWidth = 1.0f;
};

} // namespace vlr::gfx
