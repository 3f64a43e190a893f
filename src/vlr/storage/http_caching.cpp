/*
 * Turns HTTP caching and retry headers into times, and works out from them how long to wait before
 * asking for a resource again. The parsers give directives and timestamps; refreshDelay then
 * combines the wait after a failure with the wait until expiry. Timestamps count whole seconds
 * while durations count nanoseconds, so waits are converted by one helper that saturates. Nothing
 * is kept between calls: the caller holds the failure and expiry counts and passes them in.
 */
#include <vlr/storage/http_caching.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <limits>

namespace vlr::http {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

class CacheControlReader {
public:
    explicit CacheControlReader(std::string_view text)
        : text_(text) {}

    // Each round consumes one directive and goes on only at a comma; anything else ends the
    // reading with what was found so far. "max-age=60, must-revalidate" gives 60 and true, but
    // "max-age=60 must-revalidate" gives only 60.
    CacheControlDirectives read() {
        while (true) {
            element();
            skipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            return result_;
        }
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
    }

    // A failed match still leaves the spaces skipped, and an earlier literal of the same directive
    // consumed, so element puts pos_ back itself.
    bool literal(std::string_view word) {
        skipSpace();
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }

    std::optional<std::uint64_t> number() {
        skipSpace();
        std::uint64_t value = 0;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
            const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tested before multiplying, so the value cannot wrap: 18446744073709551615 is
            // accepted, while a last digit of 6 is refused.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
                return std::nullopt;
            }
            value = value * 10 + digit;
            ++pos_;
        }
        if (pos_ == start) {
            return std::nullopt;
        }
        return value;
    }

    bool quotedString() {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '"') {
            return false;
        }
        std::size_t i = pos_ + 1;
        while (i < text_.size() && text_[i] != '"') {
            // A backslash takes the next character with it, so an escaped quote does not close the
            // string.
            i += text_[i] == '\\' ? 2 : 1;
        }
        if (i >= text_.size()) {
            return false;
        }
        pos_ = i + 1;
        return true;
    }

    void element() {
        const std::size_t start = pos_;
        if (literal("must-revalidate")) {
            result_.mustRevalidate = true;
            return;
        }
        pos_ = start;
        if (literal("max-age") && literal("=")) {
            // Without a readable number the directive is skipped like an unknown one and an
            // earlier max-age stands; of several readable ones the last wins.
            if (const auto value = number()) {
                result_.maxAge = value;
                return;
            }
        }
        pos_ = start;
        // Any other directive is skipped up to the next separator; a comma
        // inside a quoted string does not end it.
        while (true) {
            if (quotedString()) {
                continue;
            }
            skipSpace();
            // An unclosed quote or a non-ASCII byte stops here without a comma, which makes read
            // give up on the rest of the header.
            if (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != ',' &&
                static_cast<unsigned char>(text_[pos_]) < 0x80) {
                ++pos_;
                continue;
            }
            return;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    CacheControlDirectives result_;
};

// Reads an integer the way std::stoi does; empty when there are no digits or
// the value leaves 32 bits.
std::optional<std::int32_t> readInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Lets 2147483648 through because it is valid after a minus sign; the check below refuses
        // it without one. Stopping here also keeps the 64-bit value from overflowing.
        if (value > std::int64_t(INT_MAX) + 1) {
            return std::nullopt;
        }
        ++i;
    }
    if (i == start) {
        return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > INT_MAX || value < INT_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

Duration seconds(std::int64_t count) {
    // The limit is 9223372036 seconds, the most that still fits in 64 bits as nanoseconds.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1000000000;
    if (count > limit) {
        return never;
    }
    if (count < -limit) {
        return Duration::min();
    }
    return Duration(count * 1000000000);
}

Duration powerOfTwoSeconds(std::uint32_t exponent) {
    return seconds(std::int64_t(1) << std::min<std::uint32_t>(exponent, 31));
}

} // namespace

CacheControlDirectives parseCacheControlHeader(std::string_view value) {
    return CacheControlReader(value).read();
}

Timestamp parseHTTPDate(const std::string& text) {
    return Timestamp(std::chrono::seconds(curl_getdate(text.c_str(), nullptr)));
}

Timestamp addSeconds(Timestamp time, std::uint64_t count) {
    const auto limit = std::numeric_limits<std::int64_t>::max() - time.time_since_epoch().count();
    if (count > static_cast<std::uint64_t>(limit)) {
        return Timestamp(std::chrono::seconds(std::numeric_limits<std::int64_t>::max()));
    }
    return time + std::chrono::seconds(static_cast<std::int64_t>(count));
}

std::optional<Timestamp> parseRetryAfterTime(const std::optional<std::string>& retryAfter,
                                             const std::optional<std::string>& rateLimitReset) {
    // Retry-After wins whenever it is present, even if unreadable. Its integer is a delay from
    // now, whereas the integer in the other header is a point in time, in seconds since the epoch.
    if (retryAfter) {
        if (const auto delay = readInteger(*retryAfter)) {
            return util::now() + std::chrono::seconds(*delay);
        }
        return parseHTTPDate(*retryAfter);
    }
    if (rateLimitReset) {
        if (const auto reset = readInteger(*rateLimitReset)) {
            return Timestamp(std::chrono::seconds(*reset));
        }
    }
    return std::nullopt;
}

Duration backoffAfterFailure(Response::Error::Reason reason, std::uint32_t failureCount,
                             const std::optional<Timestamp>& retryAt) {
    using Reason = Response::Error::Reason;
    switch (reason) {
    case Reason::Server:
        // The first three failures wait 1 s each, then the wait doubles: 2 s after the fourth, 4 s
        // after the fifth.
        return failureCount <= 3 ? seconds(1) : powerOfTwoSeconds(failureCount - 3);
    case Reason::Connection:
        // Doubles from the start: 1, 2, 4 s. The zero case keeps the unsigned subtraction from
        // wrapping.
        return powerOfTwoSeconds(failureCount == 0 ? 0 : failureCount - 1);
    case Reason::RateLimit: {
        // A retry time that is unreadable (-1 s) or already past would retry
        // at once, over and over; such answers get the ordinary wait.
        const Timestamp now = util::now();
        if (retryAt && *retryAt > now) {
            return seconds((*retryAt - now).count());
        }
        return seconds(5);
    }
    default:
        return never;
    }
}

Duration delayUntilExpiry(const std::optional<Timestamp>& expires, std::uint32_t expiredCount) {
    // Once a resource has expired, its date no longer counts and the wait doubles with each
    // expiry: 1, 2, 4 s.
    if (expiredCount > 0) {
        return powerOfTwoSeconds(expiredCount - 1);
    }
    if (expires) {
        return seconds(std::max<std::int64_t>(0, (*expires - util::now()).count()));
    }
    return never;
}

std::pair<Timestamp, bool> adjustExpiry(Timestamp current, const std::optional<Timestamp>& prior) {
    const Timestamp now = util::now();
    if (current > now) {
        return {current, false};
    }
    // With now at 200 and a prior expiry of 100, a received 100 stays and counts as passed. A
    // received 160 becomes 200 + 60 = 260, and 110 becomes 230 through the 30 s floor.
    if (!prior || current <= *prior) {
        return {current, true};
    }
    // The expiry moved forward but has passed already: the server's clock is
    // behind ours, so keep the interval it meant.
    return {now + std::max(current - *prior, std::chrono::seconds(30)), false};
}

Duration refreshDelay(Response::Error::Reason lastFailureReason, std::uint32_t failureCount,
                      const std::optional<Timestamp>& retryAt, const std::optional<Timestamp>& expires,
                      std::uint32_t expiredCount, Duration minimumUpdateInterval) {
    // The minimum interval holds back only the expiry side, so a retry after a failure may come
    // sooner. A fourth server failure with 60 s left until expiry waits 2 s; if both sides are
    // never, so is the result.
    return std::min(backoffAfterFailure(lastFailureReason, failureCount, retryAt),
                    std::max(delayUntilExpiry(expires, expiredCount), minimumUpdateInterval));
}

} // namespace vlr::http
