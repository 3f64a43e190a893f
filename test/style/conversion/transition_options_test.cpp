/*
 * Converts transition JSON into options and checks both times, or the message when the JSON is
 * refused. One table drives the whole test.
 */
#include <vlr/style/conversion/transition_options.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace vlr::style;
using namespace vlr::style::conversion;
using namespace std::chrono_literals;

namespace {

TEST(TransitionConversion, WholeMillisecondsOrAMessage) {
    struct Case {
        const char* json;
        std::optional<vlr::Duration> duration;
        std::optional<vlr::Duration> delay;
        // Null marks a row that must convert; only then are the two times compared.
        const char* error;
    };
    // Fractions of a millisecond are cut, so 0.9 gives 0 and 20.7 gives 20. Negative times and the
    // huge 1e300 become 0 and are not refused. A missing member stays empty, which is different
    // from 0, and an unknown member is ignored.
    const Case cases[] = {
        {R"({"duration": 500})", 500ms, std::nullopt, nullptr},
        {R"({"duration": 0.9, "delay": 20.7})", 0ms, 20ms, nullptr},
        {R"({"delay": 100, "other": true})", std::nullopt, 100ms, nullptr},
        {R"({})", std::nullopt, std::nullopt, nullptr},
        // Never a time in the past.
        {R"({"duration": -300, "delay": -1})", 0ms, 0ms, nullptr},
        {R"({"duration": 1e300})", 0ms, std::nullopt, nullptr},
        {R"({"delay": "1"})", std::nullopt, std::nullopt, "delay must be a number"},
        {R"({"duration": null})", std::nullopt, std::nullopt, "duration must be a number"},
        {"[]", std::nullopt, std::nullopt, "transition must be an object"},
        {"300", std::nullopt, std::nullopt, "transition must be an object"},
    };
    for (const auto& c : cases) {
        const auto document = vlr::test::parseJSON(c.json);
        ConversionError error;
        const auto options = convert<TransitionOptions>(GenericValue(document), error);
        if (c.error) {
            EXPECT_FALSE(options) << c.json;
            EXPECT_EQ(error.message, c.error) << c.json;
            // The options are empty here, so the checks below must not dereference them.
            continue;
        }
        ASSERT_TRUE(options) << c.json << ": " << error.message;
        EXPECT_EQ(options->duration, c.duration) << c.json;
        EXPECT_EQ(options->delay, c.delay) << c.json;
        // The JSON rows never mention this flag, and it stays on for each accepted one.
        EXPECT_TRUE(options->placementFade);
    }
}

} // namespace
