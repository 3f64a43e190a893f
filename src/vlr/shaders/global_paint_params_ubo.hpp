/*
 * Defines the block of frame-wide values, such as atlas size, world size, zoom and pixel ratio, as
 * one table expanded into a CPU record and its GLSL fields.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// The frame's global block, bound at point 0 for every program that reads it.
#define VLR_GLOBAL_PAINT_PARAMS_UBO(X, S)                                                                    \
    X(S, Vec2, High, u_pattern_atlas_texsize)                                                                \
    X(S, Vec2, High, u_units_to_pixels)                                                                      \
    X(S, Vec2, High, u_world_size)                                                                           \
    X(S, Float, High, u_camera_to_center_distance)                                                           \
    X(S, Float, High, u_symbol_fade_change)                                                                  \
    X(S, Float, High, u_aspect_ratio)                                                                        \
    X(S, Float, High, u_pixel_ratio)                                                                         \
    X(S, Float, High, u_map_zoom)                                                                            \
    X(S, Float, Low, global_pad1)

namespace vlr::shaders {

// Three vec2 fields fill 0 to 24, five floats run on to 44 and global_pad1 completes 48 bytes. A
// layer block given point 0 as well would displace this one when bound.
VLR_UNIFORM_BLOCK(GlobalPaintParamsUBO, 0, VLR_GLOBAL_PAINT_PARAMS_UBO);

} // namespace vlr::shaders
