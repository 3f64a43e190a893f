/*
 * Defines the two raster uniform blocks: a matrix at point 1 and, at point 3, the values for the
 * parent tile, fading and colour adjustment.
 */
#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

#define VLR_RASTER_DRAWABLE_UBO(X, S) X(S, Mat4, High, u_matrix)

// std140 pads the three-vector to 16 bytes; the pad word stands in the record too.
#define VLR_RASTER_EVALUATED_PROPS_UBO(X, S)                                                                 \
    X(S, Vec3, High, u_spin_weights)                                                                         \
    X(S, Float, Low, spin_weights_pad1)                                                                      \
    X(S, Vec2, High, u_tl_parent)                                                                            \
    X(S, Float, High, u_scale_parent)                                                                        \
    X(S, Float, High, u_buffer_scale)                                                                        \
    X(S, Float, High, u_fade_t)                                                                              \
    X(S, Float, High, u_opacity)                                                                             \
    X(S, Float, High, u_brightness_low)                                                                      \
    X(S, Float, High, u_brightness_high)                                                                     \
    X(S, Float, High, u_saturation_factor)                                                                   \
    X(S, Float, High, u_contrast_factor)                                                                     \
    X(S, Float, Low, props_pad1)                                                                             \
    X(S, Float, Low, props_pad2)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(RasterDrawableUBO, 1, VLR_RASTER_DRAWABLE_UBO);
// u_spin_weights ends at 12, its pad fills 12 to 16 and u_tl_parent starts at 16. Without that pad
// the record would put u_tl_parent at 12 while std140 rounds it up to 16, and the build would
// stop. The eight floats from u_scale_parent to u_contrast_factor run from 24 to 56, and two pad
// words complete 64.
VLR_UNIFORM_BLOCK(RasterEvaluatedPropsUBO, 3, VLR_RASTER_EVALUATED_PROPS_UBO);

} // namespace vlr::shaders
