/*
 * Checks the text made from time points as HTTP dates, UTC stamps and ISO 8601 with milliseconds,
 * including times before the epoch, a leap day and the last second of the year 9999. Times too far
 * off for the calendar must give empty text.
 */
#include <vlr/util/chrono.hpp>

#include <gtest/gtest.h>

using namespace std::chrono;
using vlr::Timestamp;

namespace {

TEST(Chrono, HTTPAndUTCDates) {
    struct Case {
        long long seconds;
        const char* http;
        const char* utc;
    };
    const Case cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01 00:00:00"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT", "2000-02-29 00:00:00"},
        {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT", "2023-11-14 22:13:20"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT", "1969-12-31 23:59:59"},
        {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT", "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        const Timestamp time{seconds(c.seconds)};
        EXPECT_EQ(vlr::util::formatHTTPDate(time), c.http);
        EXPECT_EQ(vlr::util::formatUTCTimestamp(time), c.utc);
    }
}

TEST(Chrono, ISO8601KeepsMilliseconds) {
    struct Case {
        long long millis;
        const char* text;
    };
    // -1500 ms falls in the second that starts at -2 s, so it prints as 58 seconds and 500 ms;
    // cutting towards zero would give 59.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1500, "1970-01-01T00:00:01.500Z"},
        {1772352309042, "2026-03-01T08:05:09.042Z"},
        // Before the epoch the milliseconds still count forward within their second.
        {-1500, "1969-12-31T23:59:58.500Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::util::formatISO8601(time_point<system_clock, milliseconds>(milliseconds(c.millis))),
                  c.text);
    }
}

TEST(Chrono, TimesTheCalendarCannotHoldGiveNoText) {
    // This is roughly 146 billion years ahead; the millisecond maximum below is still about 292
    // million.
    const Timestamp far{seconds(std::numeric_limits<long long>::max() / 2)};
    EXPECT_EQ(vlr::util::formatHTTPDate(far), "");
    EXPECT_EQ(vlr::util::formatUTCTimestamp(far), "");
    EXPECT_EQ(vlr::util::formatISO8601(time_point<system_clock, milliseconds>(
                  milliseconds(std::numeric_limits<long long>::max()))),
              "");
}

} // namespace
