#pragma once

#include <vlr/util/chrono.hpp>
#include <vlr/util/unitbezier.hpp>

#include <functional>
#include <optional>

namespace vlr {

// How a camera change runs. Without a duration (or with zero) it is immediate.
struct AnimationOptions {
    std::optional<Duration> duration;
    // Fly only: average speed in screenfuls per second; 1.2 when absent.
    std::optional<double> velocity;
    // Fly only: the zoom the path reaches at its highest point.
    std::optional<double> minZoom;
    // The ease-out curve through (0, 0) and (0.25, 1) when absent.
    std::optional<util::UnitBezier> easing;
    // Called with the raw progress, 0 to 1, for each frame before the last.
    std::function<void(double)> transitionFrameFn;
    // Called when the change ends, also when it was dropped or cut short.
    std::function<void()> transitionFinishFn;

    AnimationOptions() = default;
    explicit AnimationOptions(Duration duration_)
        : duration(duration_) {}
};

} // namespace vlr
