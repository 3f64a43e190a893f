#pragma once

#include <algorithm>
#include <cmath>

namespace vlr {

// How visible a label or icon is and where its fade goes: up to 1 while placed, else down to 0.
struct OpacityState {
    float opacity = 0;
    bool placed = false;

    // A symbol new to the placement shows at once only when its change is not to fade.
    static OpacityState initial(bool placed, bool skipFade) {
        return {placed && skipFade ? 1.0f : 0.0f, placed};
    }
    // The previous state faded on by increment, heading for placed.
    static OpacityState faded(const OpacityState& previous, float increment, bool placed) {
        return {std::clamp(previous.opacity + (previous.placed ? increment : -increment), 0.0f, 1.0f),
                placed};
    }

    bool isHidden() const { return opacity == 0 && !placed; }
};

struct JointOpacityState {
    OpacityState icon;
    OpacityState text;

    bool isHidden() const { return icon.isHidden() && text.isHidden(); }
};

// The value of an opacity vertex: the opacity in steps of 1/127 doubled, plus 1 while placed. The
// shaders take it apart again.
inline float packOpacity(const OpacityState& state) {
    return static_cast<float>(static_cast<int>(std::trunc(state.opacity * 127)) * 2 + (state.placed ? 1 : 0));
}

} // namespace vlr
