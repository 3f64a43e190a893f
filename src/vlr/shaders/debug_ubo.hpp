/*
 * Defines one uniform block, a matrix, a colour and an overlay scale, bound at point 3 and checked
 * against std140 at compile time.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// u_overlay_scale takes 80 to 84, and the three pad words fill the rest of that 16-byte row,
// giving 96 bytes.
#define VLR_DEBUG_UBO(X, S)                                                                                  \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Float, High, u_overlay_scale)                                                                       \
    X(S, Float, Low, pad1)                                                                                   \
    X(S, Float, Low, pad2)                                                                                   \
    X(S, Float, Low, pad3)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(DebugUBO, 3, VLR_DEBUG_UBO);

} // namespace vlr::shaders
