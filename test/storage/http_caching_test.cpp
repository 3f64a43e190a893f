/*
 * Tests the pure timing rules of HTTP caching: reading Cache-Control and Retry-After, choosing the
 * wait after failures, and working out when to refresh. Each rule is checked against a table of
 * inputs and expected results. Results that depend on the clock are allowed one second of
 * difference, because the function under test reads the time again after the table was built. Two
 * special values recur: a time of -1 s marks a date that could not be read, and never means no
 * refresh is due.
 */
#include <vlr/storage/http_caching.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vlr;
using namespace vlr::http;
using namespace std::chrono_literals;
using Reason = Response::Error::Reason;

TEST(HttpCaching, CacheControl) {
    // Names match in lower case only, a comma inside quotes does not split, and the last max-age
    // wins, so "max-age=1, max-age=2" gives 2. Digits are read up to the first other character, so
    // "100x" gives 100. A number beyond 64 bits gives no age, while 18446744073709551615 still
    // fits.
    const struct {
        std::string value;
        std::optional<std::uint64_t> maxAge;
        bool mustRevalidate;
    } cases[] = {
        {"max-age=3600, must-revalidate", 3600, true},
        {" must-revalidate ,max-age = 60", 60, true},
        {"no-cache, max-age=0", 0, false},
        {"s-maxage=100", std::nullopt, false},
        {"MAX-AGE=100", std::nullopt, false},
        {"max-age=abc", std::nullopt, false},
        {"max-age=", std::nullopt, false},
        {"max-age=007", 7, false},
        {"max-age=100x, must-revalidate", 100, false},
        {"private=\"a,b\", max-age=5", 5, false},
        {"x=\"a\\\",b\", max-age=5", 5, false},
        {"max-age=99999999999999999999", std::nullopt, false},
        {"max-age=18446744073709551615", 18446744073709551615ull, false},
        {"max-age=1, max-age=2", 2, false},
        {"must-revalidated, max-age=5", std::nullopt, true},
        {"public, \"unterminated, max-age=5", std::nullopt, false},
        {"public, \xc3\xa9, max-age=5", std::nullopt, false},
        {"", std::nullopt, false},
        {"\tmax-age=9\r\n", 9, false},
    };
    for (const auto& c : cases) {
        const auto d = parseCacheControlHeader(c.value);
        EXPECT_EQ(d.maxAge, c.maxAge) << c.value;
        EXPECT_EQ(d.mustRevalidate, c.mustRevalidate) << c.value;
    }
}

TEST(HttpCaching, RetryAfter) {
    const auto now = util::now();
    // Retry-After may be seconds from now or an HTTP date; text it cannot read, or a count too
    // large, gives -1 s. The reset value, an absolute time in seconds, is used only when
    // Retry-After is absent: "10" beside a reset still gives now + 10 s.
    const struct {
        std::optional<std::string> retryAfter, reset;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"120", std::nullopt, now + 120s},
        {" 30s", std::nullopt, now + 30s},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt, Timestamp(1445412480s)},
        {"garbage", std::nullopt, Timestamp(-1s)},
        {"99999999999", std::nullopt, Timestamp(-1s)},
        {std::nullopt, "1445412480", Timestamp(1445412480s)},
        {std::nullopt, "soon", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
        {"10", "1445412480", now + 10s},
    };
    for (const auto& c : cases) {
        const auto result = parseRetryAfterTime(c.retryAfter, c.reset);
        // Both must be present or both absent before either is dereferenced below.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.retryAfter.value_or("-");
        if (result) {
            // The clock may tick between the two readings.
            EXPECT_LE(std::chrono::abs(*result - *c.expected), 1s) << c.retryAfter.value_or("-");
        }
    }
}

TEST(HttpCaching, Backoff) {
    const auto now = util::now();
    // Server failures wait 1 s for the first three and then double: the fourth waits 2 s, the
    // fifth 4 s. Connection failures double from the start: 1, 2, 4 s. Both stop growing at 2^31
    // s, so a count of 100 cannot overflow the shift. A rate limit waits 5 s unless a future retry
    // time is given.
    const struct {
        Reason reason;
        std::uint32_t count;
        std::optional<Timestamp> retryAt;
        Duration expected;
    } cases[] = {
        {Reason::Server, 1, std::nullopt, 1s},
        {Reason::Server, 2, std::nullopt, 1s},
        {Reason::Server, 3, std::nullopt, 1s},
        {Reason::Server, 4, std::nullopt, 2s},
        {Reason::Server, 5, std::nullopt, 4s},
        {Reason::Server, 100, std::nullopt, 2147483648s},
        {Reason::Connection, 1, std::nullopt, 1s},
        {Reason::Connection, 2, std::nullopt, 2s},
        {Reason::Connection, 3, std::nullopt, 4s},
        {Reason::Connection, 40, std::nullopt, 2147483648s},
        {Reason::RateLimit, 1, std::nullopt, 5s},
        {Reason::RateLimit, 1, now + 60s, 60s},
        // Unreadable (-1 s) or past retry times fall back to the ordinary wait.
        {Reason::RateLimit, 1, Timestamp(-1s), 5s},
        {Reason::RateLimit, 1, now - 60s, 5s},
        {Reason::RateLimit, 1, now, 5s},
        {Reason::NotFound, 1, std::nullopt, never},
        {Reason::Other, 1, std::nullopt, never},
        {Reason::Success, 0, std::nullopt, never},
    };
    for (const auto& c : cases) {
        const auto delay = backoffAfterFailure(c.reason, c.count, c.retryAt);
        EXPECT_LE(std::chrono::abs(delay - c.expected), 1s)
            << int(c.reason) << " " << c.count << " " << delay.count();
    }
}

TEST(HttpCaching, RefreshDelay) {
    const auto now = util::now();
    // The earlier of the failure wait and the expiry wins: a server failure gives 1 s although the
    // expiry is 100 s away, while NotFound, which is not retried, leaves the 100 s. The minimum
    // raises a shorter delay, here 100 s to 300 s. Answers that arrive already expired wait 0, 1
    // and 4 s for counts of 0, 1 and 3.
    const struct {
        Reason reason;
        std::uint32_t failures;
        std::optional<Timestamp> expires;
        std::uint32_t expired;
        Duration minimum;
        Duration expected;
    } cases[] = {
        {Reason::Success, 0, now + 100s, 0, 0s, 100s},
        {Reason::Success, 0, now + 100s, 0, 300s, 300s},
        {Reason::Success, 0, std::nullopt, 0, 0s, never},
        {Reason::Success, 0, now - 100s, 0, 0s, 0s},
        {Reason::Success, 0, now - 100s, 1, 0s, 1s},
        {Reason::Success, 0, now - 100s, 3, 0s, 4s},
        {Reason::Server, 1, now + 100s, 0, 0s, 1s},
        {Reason::Server, 1, std::nullopt, 0, 0s, 1s},
        {Reason::NotFound, 1, now + 100s, 0, 0s, 100s},
        // An expiry past what nanosecond counts hold means "never", not a wrap.
        {Reason::Success, 0, Timestamp(std::chrono::seconds(std::numeric_limits<std::int64_t>::max() / 2)), 0,
         0s, never},
    };
    for (const auto& c : cases) {
        const auto delay = refreshDelay(c.reason, c.failures, std::nullopt, c.expires, c.expired, c.minimum);
        // Compared exactly, since a very long but finite delay must not pass for never.
        if (c.expected == never) {
            EXPECT_EQ(delay, never);
        } else {
            EXPECT_LE(std::chrono::abs(delay - c.expected), 1s) << delay.count();
        }
    }
}

TEST(HttpCaching, AdjustExpiry) {
    const auto now = util::now();
    // An expiry still ahead is kept. A past one is moved to now plus its advance over the prior
    // expiry, but by at least 30 s: from -25 s to -10 s is 15 s, raised to 30 s; from -100 s to
    // -10 s is 90 s. Without an advance, or without a prior, it stays put and counts as expired.
    const struct {
        Timestamp current;
        std::optional<Timestamp> prior;
        Timestamp expected;
        bool expired;
    } cases[] = {
        {now + 60s, std::nullopt, now + 60s, false}, {now - 10s, now - 25s, now + 30s, false},
        {now - 10s, now - 100s, now + 90s, false},   {now - 10s, now - 10s, now - 10s, true},
        {now - 10s, now - 5s, now - 10s, true},      {now - 10s, std::nullopt, now - 10s, true},
    };
    for (const auto& c : cases) {
        const auto [expiry, expired] = adjustExpiry(c.current, c.prior);
        EXPECT_LE(std::chrono::abs(expiry - c.expected), 1s);
        EXPECT_EQ(expired, c.expired);
    }
}

TEST(HttpCaching, SaturatingAdd) {
    const Timestamp t(1000s);
    EXPECT_EQ(addSeconds(t, 5), Timestamp(1005s));
    // The sum stops at the largest count the clock type holds; wrapping would turn a far future
    // time into a past one.
    EXPECT_EQ(addSeconds(t, std::numeric_limits<std::uint64_t>::max()).time_since_epoch().count(),
              std::numeric_limits<std::int64_t>::max());
}
