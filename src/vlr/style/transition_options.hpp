#pragma once

#include <vlr/util/chrono.hpp>

#include <optional>

namespace vlr::style {

// How a paint value moves to a new one: after the delay, over the duration. Options per property
// fall back field by field to the style-wide options.
class TransitionOptions {
public:
    TransitionOptions(std::optional<Duration> duration_ = std::nullopt,
                      std::optional<Duration> delay_ = std::nullopt, bool placementFade_ = true)
        : duration(duration_)
        , delay(delay_)
        , placementFade(placementFade_) {}

    // Each unset field taken from defaults; placementFade stays this one's.
    TransitionOptions reverseMerge(const TransitionOptions& defaults) const {
        return {duration ? duration : defaults.duration, delay ? delay : defaults.delay, placementFade};
    }

    bool isDefined() const { return duration || delay; }

    // A duration from a number of milliseconds as a style writes it. Negative, NaN and infinite
    // values give zero, so no transition starts in the past or never ends; huge values are capped
    // so that adding them to a time point cannot overflow.
    static Duration fromMilliseconds(double milliseconds);

    std::optional<Duration> duration;
    std::optional<Duration> delay;
    // Read only by label placement.
    bool placementFade = true;

    friend bool operator==(const TransitionOptions&, const TransitionOptions&) = default;
};

} // namespace vlr::style
