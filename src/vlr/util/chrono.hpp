#pragma once

#include <chrono>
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

// "Thu, 01 Jan 1970 00:00:00 GMT", as HTTP headers write dates.
std::string formatHTTPDate(Timestamp time);
// "1970-01-01 00:00:00" in UTC.
std::string formatUTCTimestamp(Timestamp time);
// "1970-01-01T00:00:01.500Z".
std::string formatISO8601(std::chrono::time_point<Clock, Milliseconds> time);

} // namespace util
} // namespace vlr
