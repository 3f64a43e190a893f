#pragma once

#include <vlr/storage/resource.hpp>
#include <vlr/storage/response.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vlr::http {

using Duration = std::chrono::nanoseconds;

// The largest duration: no refresh, no retry.
inline constexpr Duration never = Duration::max();

struct CacheControlDirectives {
    std::optional<std::uint64_t> maxAge;
    bool mustRevalidate = false;
};

CacheControlDirectives parseCacheControlHeader(std::string_view value);

std::optional<Timestamp> parseRetryAfterTime(const std::optional<std::string>& retryAfter,
                                             const std::optional<std::string>& rateLimitReset);

// An HTTP date as seconds since the epoch; text the parser rejects gives -1 s.
Timestamp parseHTTPDate(const std::string& text);

// `now` plus a number of seconds, saturating instead of overflowing.
Timestamp addSeconds(Timestamp time, std::uint64_t seconds);

Duration backoffAfterFailure(Response::Error::Reason reason, std::uint32_t failureCount,
                             const std::optional<Timestamp>& retryAt);

Duration delayUntilExpiry(const std::optional<Timestamp>& expires, std::uint32_t expiredCount);

// The received expiry, corrected when it has already passed, and whether it
// still counts as passed.
std::pair<Timestamp, bool> adjustExpiry(Timestamp current, const std::optional<Timestamp>& prior);

Duration refreshDelay(Response::Error::Reason lastFailureReason, std::uint32_t failureCount,
                      const std::optional<Timestamp>& retryAt, const std::optional<Timestamp>& expires,
                      std::uint32_t expiredCount, Duration minimumUpdateInterval);

} // namespace vlr::http
