#pragma once

#include <vlr/map/transform_state.hpp>
#include <vlr/util/mat4.hpp>

namespace vlr {

// The three projections of a frame, derived once from the transform state.
class TransformParameters {
public:
    explicit TransformParameters(const TransformState& state);

    mat4 projMatrix{};
    mat4 alignedProjMatrix{};
    mat4 nearClippedProjMatrix{};
    const TransformState state;
};

} // namespace vlr
