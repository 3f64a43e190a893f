/*
 * Defines the uniform blocks for two heatmap passes. One pass takes a drawable block at point 1
 * and the evaluated weight, radius and intensity at point 3. The colour pass has a block at point
 * 3 that carries its matrix and opacity together, so that point needs binding again between the
 * passes.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// Three floats after the matrix end at 76 and one pad word completes 80. Low affects the GLSL
// qualifier alone; u_weight_t and u_radius_t are 32-bit floats in the record.
#define VLR_HEATMAP_DRAWABLE_UBO(X, S)                                                                       \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, High, u_extrude_scale)                                                                       \
    X(S, Float, Low, u_weight_t)                                                                             \
    X(S, Float, Low, u_radius_t)                                                                             \
    X(S, Float, Low, drawable_pad1)

#define VLR_HEATMAP_EVALUATED_PROPS_UBO(X, S)                                                                \
    X(S, Float, High, u_weight)                                                                              \
    X(S, Float, High, u_radius)                                                                              \
    X(S, Float, High, u_intensity)                                                                           \
    X(S, Float, Low, props_pad1)

// The colour pass: an orthographic matrix from render-target pixels to clip space.
#define VLR_HEATMAP_TEXTURE_PROPS_UBO(X, S)                                                                  \
    X(S, Mat4, High, u_matrix)                                                                               \
    X(S, Float, High, u_opacity)                                                                             \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Float, Low, props_pad2)                                                                             \
    X(S, Float, Low, props_pad3)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(HeatmapDrawableUBO, 1, VLR_HEATMAP_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(HeatmapEvaluatedPropsUBO, 3, VLR_HEATMAP_EVALUATED_PROPS_UBO);
// This block takes 80 bytes against the 16 of HeatmapEvaluatedPropsUBO at the same point, so a
// buffer sized for that one is too small here.
VLR_UNIFORM_BLOCK(HeatmapTexturePropsUBO, 3, VLR_HEATMAP_TEXTURE_PROPS_UBO);

} // namespace vlr::shaders
