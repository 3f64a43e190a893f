#pragma once

#include <vlr/style/transition_options.hpp>
#include <vlr/util/chrono.hpp>

namespace vlr {

// When a style change reaches the render side, and the style-wide transition it falls back to.
class TransitionParameters {
public:
    TimePoint now{};
    style::TransitionOptions transition;
};

} // namespace vlr
