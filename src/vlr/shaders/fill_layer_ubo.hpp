/*
 * Defines the uniform blocks for plain, outlined and patterned fills. The five drawable blocks use
 * binding point 1, the two pattern tile blocks point 3 and the evaluated block point 4, so a
 * program can combine one block from each group. Blocks in a group replace one another at their
 * point, so the buffer bound there must match the block that the current program declares.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// Two floats follow the matrix and end at 72, so two pad words complete 80 bytes.
#define VLR_FILL_DRAWABLE_UBO(X, S)                                                                          \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, High, u_color_t)                                                                             \
    X(S, Float, High, u_opacity_t)                                                                           \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)

// The offsets equal those of the plain fill table, but the float at 64 is u_outline_color_t. Field
// names go into the GLSL text as written, so the two need separate tables.
#define VLR_FILL_OUTLINE_DRAWABLE_UBO(X, S)                                                                  \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, High, u_outline_color_t)                                                                     \
    X(S, Float, High, u_opacity_t)                                                                           \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)

// The pattern fill and the pattern outline share one layout.
#define VLR_FILL_PATTERN_DRAWABLE_UBO(X, S)                                                                  \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_pixel_coord_upper)                                                                    \
    X(S, Vec2, High, u_pixel_coord_lower)                                                                    \
    X(S, Float, High, u_tile_ratio)                                                                          \
    X(S, Float, High, u_pattern_from_t)                                                                      \
    X(S, Float, High, u_pattern_to_t)                                                                        \
    X(S, Float, High, u_opacity_t)

// A single float after the matrix still costs a full 16-byte row: u_ratio at 64, then three pads,
// 80 bytes in total. Medium changes the GLSL qualifier alone; u_ratio stays a 4-byte float in the
// record.
#define VLR_FILL_OUTLINE_TRIANGULATED_DRAWABLE_UBO(X, S)                                                     \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, Medium, u_ratio)                                                                             \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)                                                                          \
    X(S, Float, Low, drawable_pad3)

// u_texsize runs from 32 to 40 and the two pads complete 48. Their tileprops_ prefix keeps them
// apart from drawable_pad1 and drawable_pad2 when a shader declares a drawable block as well.
#define VLR_FILL_PATTERN_TILE_PROPS_UBO(X, S)                                                                \
    X(S, Vec4, High, u_pattern_from)                                                                         \
    X(S, Vec4, High, u_pattern_to)                                                                           \
    X(S, Vec2, High, u_texsize)                                                                              \
    X(S, Float, Low, tileprops_pad1)                                                                         \
    X(S, Float, Low, tileprops_pad2)

// Two vec4 and four floats come to exactly 48 bytes, so no pad is needed. One more float would end
// at 52 and call for three pad words to reach 64.
#define VLR_FILL_EVALUATED_PROPS_UBO(X, S)                                                                   \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Vec4, High, u_outline_color)                                                                        \
    X(S, Float, High, u_opacity)                                                                             \
    X(S, Float, High, u_fade)                                                                                \
    X(S, Float, High, u_from_scale)                                                                          \
    X(S, Float, High, u_to_scale)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(FillDrawableUBO, 1, VLR_FILL_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(FillOutlineDrawableUBO, 1, VLR_FILL_OUTLINE_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(FillPatternDrawableUBO, 1, VLR_FILL_PATTERN_DRAWABLE_UBO);
// Expands the same table under a second name, which gives a distinct C++ type and a distinct GLSL
// block name. An edit to the table changes both blocks.
VLR_UNIFORM_BLOCK(FillOutlinePatternDrawableUBO, 1, VLR_FILL_PATTERN_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(FillOutlineTriangulatedDrawableUBO, 1, VLR_FILL_OUTLINE_TRIANGULATED_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(FillPatternTilePropsUBO, 3, VLR_FILL_PATTERN_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(FillOutlinePatternTilePropsUBO, 3, VLR_FILL_PATTERN_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(FillEvaluatedPropsUBO, 4, VLR_FILL_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
