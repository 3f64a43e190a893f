/*
 * Declares the uniform blocks for drawing collision geometry, a matrix block and a small block of
 * tile properties, from std140 member lists.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

#define VLR_COLLISION_DRAWABLE_UBO(X, S) X(S, Mat4, High, u_matrix)

// The Vec2 takes 8 bytes and the float 4, so one pad completes the 16 bytes.
#define VLR_COLLISION_TILE_PROPS_UBO(X, S)                                                                   \
    X(S, Vec2, High, u_extrude_scale)                                                                        \
    X(S, Float, High, u_overscale_factor)                                                                    \
    X(S, Float, Low, drawable_pad1)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(CollisionDrawableUBO, 1, VLR_COLLISION_DRAWABLE_UBO);
VLR_UNIFORM_BLOCK(CollisionTilePropsUBO, 3, VLR_COLLISION_TILE_PROPS_UBO);

} // namespace vlr::shaders
