/*
 * Declares the two uniform blocks of the circle layer from member lists in macro form: one carries
 * the matrix and the values ending in _t, the other the evaluated properties. Larger members come
 * first, so std140 alignment opens no gaps between members, and the pads at the end fill each
 * block to a multiple of 16 bytes. Reordering a list moves the offsets, so whatever fills or reads
 * the block has to agree with it.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// After the 64-byte matrix the Vec2 ends at 72, and seven floats bring the block to 100 bytes.
// Three pads round that up to 112, which is seven times 16.
#define VLR_CIRCLE_DRAWABLE_UBO(X, S)                                                                        \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Vec2, High, u_extrude_scale)                                                                        \
    X(S, Float, Low, u_color_t)                                                                              \
    X(S, Float, Low, u_radius_t)                                                                             \
    X(S, Float, Low, u_blur_t)                                                                               \
    X(S, Float, Low, u_opacity_t)                                                                            \
    X(S, Float, Low, u_stroke_color_t)                                                                       \
    X(S, Float, Low, u_stroke_width_t)                                                                       \
    X(S, Float, Low, u_stroke_opacity_t)                                                                     \
    X(S, Float, Low, drawable_pad1)                                                                          \
    X(S, Float, Low, drawable_pad2)                                                                          \
    X(S, Float, Low, drawable_pad3)

// Two Vec4 members take 32 bytes and five floats reach 52. A std140 bool occupies four bytes, as a
// float does, so the two flags end at 60 and a single pad completes 64. The precision argument has
// no part in this sum, since std140 offsets do not depend on it.
#define VLR_CIRCLE_EVALUATED_PROPS_UBO(X, S)                                                                 \
    X(S, Vec4, High, u_color)                                                                                \
    X(S, Vec4, High, u_stroke_color)                                                                         \
    X(S, Float, Medium, u_radius)                                                                            \
    X(S, Float, Low, u_blur)                                                                                 \
    X(S, Float, Low, u_opacity)                                                                              \
    X(S, Float, Medium, u_stroke_width)                                                                      \
    X(S, Float, Low, u_stroke_opacity)                                                                       \
    X(S, Bool, Default, u_scale_with_map)                                                                    \
    X(S, Bool, Default, u_pitch_with_map)                                                                    \
    X(S, Float, Low, props_pad1)

namespace vlr::shaders {

// The first list belongs with number 1 and the second with number 3; swapping the lists would
// still expand but exchange the layouts.
VLR_UNIFORM_BLOCK(CircleDrawableUBO, 1, VLR_CIRCLE_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(CircleEvaluatedPropsUBO, 3, VLR_CIRCLE_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
