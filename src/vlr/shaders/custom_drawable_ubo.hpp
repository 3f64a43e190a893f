/*
 * Defines two uniform blocks, a matrix with a colour at binding point 3 and a longer set of icon
 * placement values at point 1, as field tables that VLR_UNIFORM_BLOCK expands into CPU records and
 * their GLSL field lists.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

#define VLR_CUSTOM_GEOMETRY_DRAWABLE_UBO(X, S)                                                               \
    X(S, Mat4, Default, u_matrix)                                                                            \
    X(S, Vec4, Default, u_color)

// Both vec2 fields follow the matrix directly, at 64 and 72, which meets their 8-byte alignment
// without padding. The two bools take a 32-bit word each, at 84 and 88. u_aspect_ratio ends at
// 100, and three pad words bring the block to 112.
#define VLR_CUSTOM_SYMBOL_ICON_DRAWABLE_UBO(X, S)                                                            \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_extrude_scale)                                                                        \
    X(S, Vec2, High, u_anchor)                                                                               \
    X(S, Float, High, u_angle_degrees)                                                                       \
    X(S, Bool, Default, u_scale_with_map)                                                                    \
    X(S, Bool, Default, u_pitch_with_map)                                                                    \
    X(S, Float, High, u_camera_to_center_distance)                                                           \
    X(S, Float, High, u_aspect_ratio)                                                                        \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)                                                                          \
    X(S, Float, Low, drawable_pad3)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(CustomGeometryDrawableUBO, 3, VLR_CUSTOM_GEOMETRY_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(CustomSymbolIconDrawableUBO, 1, VLR_CUSTOM_SYMBOL_ICON_DRAWABLE_UBO);

} // namespace vlr::shaders
