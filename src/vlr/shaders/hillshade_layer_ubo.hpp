/*
 * Defines the uniform blocks for two hillshade steps, a prepare step and the drawing itself. Both
 * have a matrix at point 1, but the prepare step keeps its tile values at point 3, where the
 * drawing has its evaluated colours; the drawing's tile values go to point 2. Point 3 therefore
 * needs binding again between the steps.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

#define VLR_HILLSHADE_PREPARE_DRAWABLE_UBO(X, S) X(S, Mat4, High, u_matrix)

// The vec4, the vec2 at 16 and the floats at 24 and 28 fill 32 bytes exactly, so no pad is needed.
#define VLR_HILLSHADE_PREPARE_TILE_PROPS_UBO(X, S)                                                           \
    X(S, Vec4, High, u_unpack)                                                                               \
    X(S, Vec2, High, u_dimension)                                                                            \
    X(S, Float, High, u_zoom)                                                                                \
    X(S, Float, High, u_maxzoom)

#define VLR_HILLSHADE_DRAWABLE_UBO(X, S) X(S, Mat4, High, u_matrix)

#define VLR_HILLSHADE_TILE_PROPS_UBO(X, S)                                                                   \
    X(S, Vec2, High, u_latrange)                                                                             \
    X(S, Vec2, High, u_light)

#define VLR_HILLSHADE_EVALUATED_PROPS_UBO(X, S)                                                              \
    X(S, Vec4, High, u_highlight)                                                                            \
    X(S, Vec4, High, u_shadow)                                                                               \
    X(S, Vec4, High, u_accent)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(HillshadePrepareDrawableUBO, 1, VLR_HILLSHADE_PREPARE_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(HillshadePrepareTilePropsUBO, 3, VLR_HILLSHADE_PREPARE_TILE_PROPS_UBO);
// Same 64-byte layout as HillshadePrepareDrawableUBO, but a separate type with its own GLSL block
// name.
VLR_UNIFORM_BLOCK(HillshadeDrawableUBO, 1, VLR_HILLSHADE_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(HillshadeTilePropsUBO, 2, VLR_HILLSHADE_TILE_PROPS_UBO);
VLR_UNIFORM_BLOCK(HillshadeEvaluatedPropsUBO, 3, VLR_HILLSHADE_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
