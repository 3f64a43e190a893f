/*
 * Describes the uniform data of symbol drawing as three field lists and declares one uniform block
 * from each. A list is a macro that calls X once per field with a type, a precision and a name and
 * hands S through untouched, so whoever passes X decides what a field turns into. Under std140 the
 * order of the entries fixes the byte offsets, so moving or inserting one can shift those after
 * it.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// By std140 rules the matrices fill bytes 0 to 191, the two Vec2 fields share 192 to 207, and the
// five bools, at four bytes each, run from 208 to 227. The seven floats after them end at 256, a
// multiple of 16, so this list needs no padding entry.
#define VLR_SYMBOL_DRAWABLE_UBO(X, S)                                                                        \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Mat4, High, u_label_plane_matrix)                                                                   \
    X(S, Mat4, High, u_coord_matrix)                                                                         \
    X(S, Vec2, High, u_texsize)                                                                              \
    X(S, Vec2, High, u_texsize_icon)                                                                         \
    X(S, Bool, Default, u_is_text_prop)                                                                      \
    X(S, Bool, Default, u_rotate_symbol)                                                                     \
    X(S, Bool, Default, u_pitch_with_map)                                                                    \
    X(S, Bool, Default, u_is_size_zoom_constant)                                                             \
    X(S, Bool, Default, u_is_size_feature_constant)                                                          \
    X(S, Float, High, u_size_t)                                                                              \
    X(S, Float, High, u_size)                                                                                \
    X(S, Float, High, u_fill_color_t)                                                                        \
    X(S, Float, High, u_halo_color_t)                                                                        \
    X(S, Float, High, u_opacity_t)                                                                           \
    X(S, Float, High, u_halo_width_t)                                                                        \
    X(S, Float, High, u_halo_blur_t)

// Two bools and one float take 12 bytes; tileprops_pad1 brings the block to 16, the step to which
// std140 rounds a block's size.
#define VLR_SYMBOL_TILE_PROPS_UBO(X, S)                                                                      \
    X(S, Bool, Default, u_is_text)                                                                           \
    X(S, Bool, Default, u_is_halo)                                                                           \
    X(S, Float, High, u_gamma_scale)                                                                         \
    X(S, Float, Low, tileprops_pad1)

// props_pad1 sits at byte 44, so that u_icon_fill_color lands on 48: a Vec4 must start on a
// multiple of 16. props_pad2 does the same at the end and closes the block at 96 bytes. The text
// half and the icon half thus have the same layout, 48 bytes apart.
#define VLR_SYMBOL_EVALUATED_PROPS_UBO(X, S)                                                                 \
    X(S, Vec4, High, u_text_fill_color)                                                                      \
    X(S, Vec4, High, u_text_halo_color)                                                                      \
    X(S, Float, High, u_text_opacity)                                                                        \
    X(S, Float, High, u_text_halo_width)                                                                     \
    X(S, Float, High, u_text_halo_blur)                                                                      \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Vec4, High, u_icon_fill_color)                                                                      \
    X(S, Vec4, High, u_icon_halo_color)                                                                      \
    X(S, Float, High, u_icon_opacity)                                                                        \
    X(S, Float, High, u_icon_halo_width)                                                                     \
    X(S, Float, High, u_icon_halo_blur)                                                                      \
    X(S, Float, Low, props_pad2)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(SymbolDrawableUBO, 1, VLR_SYMBOL_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(SymbolTilePropsUBO, 2, VLR_SYMBOL_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(SymbolEvaluatedPropsUBO, 3, VLR_SYMBOL_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
