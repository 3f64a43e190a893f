/*
 * Declares the uniform blocks of the background layer, one pair for a plain fill and one for a
 * pattern. Each member list is a macro that applies X to every member and passes S along
 * unchanged, so the list is written once and VLR_UNIFORM_BLOCK decides what it expands to. Order
 * and padding follow std140, where a block's size is rounded up to 16 bytes; the pads spell that
 * rounding out.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

#define VLR_BACKGROUND_DRAWABLE_UBO(X, S) X(S, Mat4, High, u_matrix)

// The colour fills bytes 0 to 15 and the opacity sits at 16, so three pads bring the block from 20
// to 32 bytes. A new float can take over a pad without changing the size.
#define VLR_BACKGROUND_PROPS_UBO(X, S)                                                                       \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Float, High, u_opacity)                                                                             \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Float, Low, props_pad2)                                                                             \
    X(S, Float, Low, props_pad3)

// The matrix takes 64 bytes, the two Vec2 members start at 64 and 72 and the float at 80; the pads
// then fill 84 to 96.
#define VLR_BACKGROUND_PATTERN_DRAWABLE_UBO(X, S)                                                            \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_pixel_coord_upper)                                                                    \
    X(S, Vec2, High, u_pixel_coord_lower)                                                                    \
    X(S, Float, High, u_tile_units_to_pixels)                                                                \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)                                                                          \
    X(S, Float, Low, drawable_pad3)

// Needs no pads: six Vec2 members take 48 bytes and four floats the other 16, 64 in all. Another
// float would call for three pads beside it.
#define VLR_BACKGROUND_PATTERN_PROPS_UBO(X, S)                                                               \
    X(S, Vec2, High, u_pattern_tl_a)                                                                         \
    X(S, Vec2, High, u_pattern_br_a)                                                                         \
    X(S, Vec2, High, u_pattern_tl_b)                                                                         \
    X(S, Vec2, High, u_pattern_br_b)                                                                         \
    X(S, Vec2, High, u_pattern_size_a)                                                                       \
    X(S, Vec2, High, u_pattern_size_b)                                                                       \
    X(S, Float, High, u_scale_a)                                                                             \
    X(S, Float, High, u_scale_b)                                                                             \
    X(S, Float, High, u_mix)                                                                                 \
    X(S, Float, High, u_opacity)

namespace vlr::shaders {

// Both pairs use the same numbers, 1 for the drawable block and 3 for the properties.
VLR_UNIFORM_BLOCK(BackgroundDrawableUBO, 1, VLR_BACKGROUND_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(BackgroundPropsUBO, 3, VLR_BACKGROUND_PROPS_UBO);
VLR_UNIFORM_BLOCK(BackgroundPatternDrawableUBO, 1, VLR_BACKGROUND_PATTERN_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(BackgroundPatternPropsUBO, 3, VLR_BACKGROUND_PATTERN_PROPS_UBO);

} // namespace vlr::shaders
