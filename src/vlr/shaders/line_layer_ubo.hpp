/*
 * Defines the uniform blocks for four ways of drawing lines: plain, gradient, pattern and SDF.
 * Each has its own drawable block at point 1, the pattern and SDF kinds add a tile block at point
 * 2, and the evaluated values sit at point 3. Blocks with the same point replace one another, so
 * the buffers at points 1 and 2 must match the program in use. The drawable tables place their
 * shared fields at different offsets, so values must be written through the members of the right
 * record.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// u_ratio at 64 and the six _t floats after it run to 92, and one pad word completes 96. Floats
// can change places among themselves without failing the layout checks, since the record and the
// GLSL text both follow this table.
#define VLR_LINE_DRAWABLE_UBO(X, S)                                                                          \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, Medium, u_ratio)                                                                             \
    X(S, Float, Low, u_color_t)                                                                              \
    X(S, Float, Low, u_blur_t)                                                                               \
    X(S, Float, Low, u_opacity_t)                                                                            \
    X(S, Float, Low, u_gapwidth_t)                                                                           \
    X(S, Float, Low, u_offset_t)                                                                             \
    X(S, Float, Low, u_width_t)                                                                              \
    X(S, Float, Low, drawable_pad1)

// There is no u_color_t here, so u_blur_t sits at 68 rather than at 72 as in the plain line table,
// and the fields after it also move up one word. A second pad takes up the freed word and the size
// remains 96 bytes, so size alone cannot tell the two kinds of buffer apart.
#define VLR_LINE_GRADIENT_DRAWABLE_UBO(X, S)                                                                 \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, Medium, u_ratio)                                                                             \
    X(S, Float, Low, u_blur_t)                                                                               \
    X(S, Float, Low, u_opacity_t)                                                                            \
    X(S, Float, Low, u_gapwidth_t)                                                                           \
    X(S, Float, Low, u_offset_t)                                                                             \
    X(S, Float, Low, u_width_t)                                                                              \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)

// u_offset_t comes before u_gapwidth_t here, at 76 and 80, while the gradient table has them the
// other way round. Copying raw bytes from one record to the other would swap the two values. The
// pattern floats use the words at 88 and 92 that the gradient table pads, so the block reaches 96
// without a pad.
#define VLR_LINE_PATTERN_DRAWABLE_UBO(X, S)                                                                  \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, Medium, u_ratio)                                                                             \
    X(S, Float, Low, u_blur_t)                                                                               \
    X(S, Float, Low, u_opacity_t)                                                                            \
    X(S, Float, Low, u_offset_t)                                                                             \
    X(S, Float, Low, u_gapwidth_t)                                                                           \
    X(S, Float, Low, u_width_t)                                                                              \
    X(S, Float, Low, u_pattern_from_t)                                                                       \
    X(S, Float, Low, u_pattern_to_t)

// Three vec4 fill 48 bytes, u_texsize takes 48 to 56, u_fade ends at 60 and the pad completes 64.
// Low and Medium do not shrink the record: u_pattern_from still holds four 32-bit floats.
#define VLR_LINE_PATTERN_TILE_PROPS_UBO(X, S)                                                                \
    X(S, Vec4, Low, u_pattern_from)                                                                          \
    X(S, Vec4, Low, u_pattern_to)                                                                            \
    X(S, Vec4, Medium, u_scale)                                                                              \
    X(S, Vec2, High, u_texsize)                                                                              \
    X(S, Float, High, u_fade)                                                                                \
    X(S, Float, Low, tileprops_pad1)

// The vec2 pair comes right after the matrix, at 64 and 72, where its 8-byte alignment is met.
// This moves u_ratio to 88, against 64 in the other line drawables. The ten floats from u_tex_y_a
// to u_floorwidth_t run from 80 to 120, and two pad words complete 128 bytes.
#define VLR_LINE_SDF_DRAWABLE_UBO(X, S)                                                                      \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_patternscale_a)                                                                       \
    X(S, Vec2, High, u_patternscale_b)                                                                       \
    X(S, Float, High, u_tex_y_a)                                                                             \
    X(S, Float, High, u_tex_y_b)                                                                             \
    X(S, Float, Medium, u_ratio)                                                                             \
    X(S, Float, Low, u_color_t)                                                                              \
    X(S, Float, Low, u_blur_t)                                                                               \
    X(S, Float, Low, u_opacity_t)                                                                            \
    X(S, Float, Low, u_gapwidth_t)                                                                           \
    X(S, Float, Low, u_offset_t)                                                                             \
    X(S, Float, Low, u_width_t)                                                                              \
    X(S, Float, Low, u_floorwidth_t)                                                                         \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)

// Two floats end at 8, and the two pads are still needed because std140 rounds the block up to 16.
#define VLR_LINE_SDF_TILE_PROPS_UBO(X, S)                                                                    \
    X(S, Float, High, u_sdfgamma)                                                                            \
    X(S, Float, High, u_mix)                                                                                 \
    X(S, Float, Low, tileprops_pad1)                                                                         \
    X(S, Float, Low, tileprops_pad2)

// u_color fills the first 16 bytes, six floats run from 16 to 40 and two pads complete 48. The
// names lack the _t suffix of the drawable tables, so u_width here and u_width_t there can stand
// in one shader.
#define VLR_LINE_EVALUATED_PROPS_UBO(X, S)                                                                   \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Float, Low, u_blur)                                                                                 \
    X(S, Float, Low, u_opacity)                                                                              \
    X(S, Float, Medium, u_gapwidth)                                                                          \
    X(S, Float, Low, u_offset)                                                                               \
    X(S, Float, Medium, u_width)                                                                             \
    X(S, Float, Low, u_floorwidth)                                                                           \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Float, Low, props_pad2)

namespace vlr::shaders {

// The macro expands the table three times, for the record's members, its field list and the
// offsets to check, so a field added to the table reaches the record, the GLSL text and the
// assertions together.
VLR_UNIFORM_BLOCK(LineDrawableUBO, 1, VLR_LINE_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(LineGradientDrawableUBO, 1, VLR_LINE_GRADIENT_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(LinePatternDrawableUBO, 1, VLR_LINE_PATTERN_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(LinePatternTilePropsUBO, 2, VLR_LINE_PATTERN_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(LineSDFDrawableUBO, 1, VLR_LINE_SDF_DRAWABLE_UBO);
// Shares point 2 with LinePatternTilePropsUBO but holds 16 bytes against 64, so a buffer made for
// this block cannot serve the pattern program.
VLR_UNIFORM_BLOCK(LineSDFTilePropsUBO, 2, VLR_LINE_SDF_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(LineEvaluatedPropsUBO, 3, VLR_LINE_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
