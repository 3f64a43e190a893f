#pragma once

#include <chrono>
#include <limits>
#include <string>

namespace vlr {

using Clock = std::chrono::system_clock;
using Seconds = std::chrono::seconds;
using Milliseconds = std::chrono::milliseconds;
// A time in whole seconds since 1970-01-01 UTC.
using Timestamp = std::chrono::time_point<Clock, Seconds>;

// Monotonic time for animations and transitions.
using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

namespace util {

// time + span, held at the clock's ends instead of overflowing: still images run at the largest
// time point, and any span added to it must stay there.
constexpr TimePoint saturatingAdd(TimePoint time, Duration span) {
    const auto count = time.time_since_epoch().count();
    const auto add = span.count();
    using Rep = Duration::rep;
    if (add > 0 && count > std::numeric_limits<Rep>::max() - add) {
        return TimePoint::max();
    }
    if (add < 0 && count < std::numeric_limits<Rep>::min() - add) {
        return TimePoint::min();
    }
    return time + span;
}

// "Thu, 01 Jan 1970 00:00:00 GMT", as HTTP headers write dates.
std::string formatHTTPDate(Timestamp time);
// "1970-01-01 00:00:00" in UTC.
std::string formatUTCTimestamp(Timestamp time);
// "1970-01-01T00:00:01.500Z".
std::string formatISO8601(std::chrono::time_point<Clock, Milliseconds> time);

} // namespace util
} // namespace vlr
