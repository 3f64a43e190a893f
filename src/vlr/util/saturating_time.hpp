#pragma once

#include <vlr/util/chrono.hpp>

namespace vlr::util {

// The time point moved by the duration, held at the ends of the range instead of overflowing.
// Still images render at the largest time point, to which every transition and fade end is added.
constexpr TimePoint addSaturated(TimePoint time, Duration duration) {
    const Duration::rep t = time.time_since_epoch().count();
    const Duration::rep d = duration.count();
    if (d > 0 && t > TimePoint::max().time_since_epoch().count() - d) {
        return TimePoint::max();
    }
    if (d < 0 && t < TimePoint::min().time_since_epoch().count() - d) {
        return TimePoint::min();
    }
    return time + duration;
}

} // namespace vlr::util
