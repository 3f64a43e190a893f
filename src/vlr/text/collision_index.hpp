#pragma once

#include <vlr/map/mode.hpp>
#include <vlr/map/transform_state.hpp>

namespace vlr {

// The screen-space index of placed labels. No layer places labels yet, so it holds nothing and
// nothing collides with it. Render thread; owned by its placement.
class CollisionIndex {
public:
    CollisionIndex(const TransformState& state, MapMode mode)
        : state_(state)
        , mode_(mode) {}

    const TransformState& getTransformState() const { return state_; }
    MapMode getMapMode() const { return mode_; }
    bool isEmpty() const { return true; }

private:
    TransformState state_;
    MapMode mode_;
};

} // namespace vlr
