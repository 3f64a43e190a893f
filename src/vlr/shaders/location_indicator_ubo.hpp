#pragma once

#include <vlr/shaders/std140.hpp>

#include <cstddef>

// Declared without precision qualifiers: each stage takes its own.
#define VLR_LOCATION_INDICATOR_DRAWABLE_UBO(X, S)                                                            \
    X(S, Mat4, Default, u_matrix)                                                                            \
    X(S, Vec4, Default, u_color)

namespace vlr::shaders {

VLR_UNIFORM_BLOCK(LocationIndicatorDrawableUBO, 3, VLR_LOCATION_INDICATOR_DRAWABLE_UBO);

} // namespace vlr::shaders
