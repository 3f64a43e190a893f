/*
 * Defines the three uniform blocks for extruded fills: matrix, pixel coordinates and _t values at
 * point 1, pattern values at point 3, and colour, light and scalar values at point 4. The points
 * differ, so one program can have the three bound together. Pad fields carry a prefix per block
 * because std140::declaration writes no instance name, which puts the members in GLSL's global
 * scope, where a repeated name would clash.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// The two vec2 fields fill bytes 64 to 80 and the seven floats after them run to 108, so one pad
// word completes 112. A single float placed before the vec2 pair would stop the build: the record
// would put u_pixel_coord_upper at 68, while std140 rounds it up to 72.
#define VLR_FILL_EXTRUSION_DRAWABLE_UBO(X, S)                                                                \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_pixel_coord_upper)                                                                    \
    X(S, Vec2, High, u_pixel_coord_lower)                                                                    \
    X(S, Float, High, u_height_factor)                                                                       \
    X(S, Float, High, u_tile_ratio)                                                                          \
    X(S, Float, High, u_base_t)                                                                              \
    X(S, Float, High, u_height_t)                                                                            \
    X(S, Float, High, u_color_t)                                                                             \
    X(S, Float, High, u_pattern_from_t)                                                                      \
    X(S, Float, High, u_pattern_to_t)                                                                        \
    X(S, Float, Low, drawable_pad1)

// Two vec4 take 32 bytes and u_texsize ends at 40, so two pad words complete 48. With one pad
// fewer the record would be 44 bytes against a std140 size of 48.
#define VLR_FILL_EXTRUSION_TILE_PROPS_UBO(X, S)                                                              \
    X(S, Vec4, High, u_pattern_from)                                                                         \
    X(S, Vec4, High, u_pattern_to)                                                                           \
    X(S, Vec2, High, u_texsize)                                                                              \
    X(S, Float, Low, tileprops_pad1)                                                                         \
    X(S, Float, Low, tileprops_pad2)

// The three-component fields start on 16-byte boundaries: a pad word follows the light colour,
// and the base takes the word after the light position.
#define VLR_FILL_EXTRUSION_PROPS_UBO(X, S)                                                                   \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Vec3, High, u_lightcolor)                                                                           \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Vec3, High, u_lightpos)                                                                             \
    X(S, Float, High, u_base)                                                                                \
    X(S, Float, High, u_height)                                                                              \
    X(S, Float, High, u_lightintensity)                                                                      \
    X(S, Float, High, u_vertical_gradient)                                                                   \
    X(S, Float, High, u_opacity)                                                                             \
    X(S, Float, High, u_fade)                                                                                \
    X(S, Float, High, u_from_scale)                                                                          \
    X(S, Float, High, u_to_scale)                                                                            \
    X(S, Float, Low, props_pad2)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(FillExtrusionDrawableUBO, 1, VLR_FILL_EXTRUSION_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(FillExtrusionTilePropsUBO, 3, VLR_FILL_EXTRUSION_TILE_PROPS_UBO);
// In numbers, u_lightcolor covers 16 to 28, props_pad1 fills 28 to 32, u_lightpos covers 32 to 44
// and u_base sits at 44. Without that pad the record would put u_lightpos at 28, and the offset
// assertion would fail.
VLR_UNIFORM_BLOCK(FillExtrusionPropsUBO, 4, VLR_FILL_EXTRUSION_PROPS_UBO);

} // namespace vlr::shaders
