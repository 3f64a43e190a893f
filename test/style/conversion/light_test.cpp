/*
 * Converts JSON light descriptions into Light objects and checks which are refused, with what
 * message, and which members end up set. Each test passes its text to convertText, which parses
 * it, converts it and copies out the error message. Members that the JSON leaves out are compared
 * with a default-constructed Light, so the default values are not repeated here.
 */
#include <vlr/style/conversion/light.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;
using namespace std::chrono_literals;

namespace {

std::optional<std::unique_ptr<Light>> convertText(const char* json, std::string& message) {
    const auto document = vlr::test::parseJSON(json);
    ConversionError error;
    auto result = convert<std::unique_ptr<Light>>(GenericValue(document), error);
    message = error.message;
    return result;
}

TEST(LightConversion, Refusals) {
    struct Case {
        const char* json;
        // Null means that the refusal must carry some message, whose wording is not pinned.
        const char* error;
    };
    // In the last row intensity stands first in the text, yet the message is about
    // anchor-transition: the reading order is the converter's own, not that of the JSON.
    const Case cases[] = {
        {R"(5)", "light must be an object"},
        {R"([])", "light must be an object"},
        {R"({"anchor": "sky"})", nullptr},
        {R"({"anchor": ["get", "a"]})", nullptr},
        {R"({"anchor-transition": []})", "transition must be an object"},
        {R"({"color": 5})", nullptr},
        {R"({"color-transition": {"delay": "1"}})", "delay must be a number"},
        {R"({"position": [1, 2]})", nullptr},
        {R"({"position-transition": 1})", "transition must be an object"},
        {R"({"intensity": "x"})", nullptr},
        {R"({"intensity-transition": {"duration": true}})", "duration must be a number"},
        // The first failing member in reading order ends the conversion.
        {R"({"intensity": "x", "anchor-transition": []})", "transition must be an object"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(convertText(c.json, message)) << c.json;
        if (c.error) {
            EXPECT_EQ(message, c.error) << c.json;
        } else {
            EXPECT_FALSE(message.empty()) << c.json;
        }
    }
}

// An unknown member is ignored, and a null color counts as not given, so the default colour stays.
// Setting the intensity transition does not touch the one of the anchor.
TEST(LightConversion, SetsTheGivenMembersOnly) {
    std::string message;
    const auto light = convertText(R"({"anchor": "viewport", "intensity": 0.4, "other": 1,
        "intensity-transition": {"duration": 250}, "color": null})",
                                   message);
    ASSERT_TRUE(light) << message;
    const Light defaults;
    EXPECT_EQ((*light)->getAnchor(), PropertyValue<LightAnchorType>(LightAnchorType::Viewport));
    EXPECT_EQ((*light)->getIntensity(), PropertyValue<float>(0.4f));
    EXPECT_EQ((*light)->getIntensityTransition().duration, std::optional<Duration>(250ms));
    EXPECT_EQ((*light)->getColor(), defaults.getColor());
    EXPECT_EQ((*light)->getPosition(), defaults.getPosition());
    EXPECT_EQ((*light)->getAnchorTransition(), defaults.getAnchorTransition());
}

TEST(LightConversion, EveryMember) {
    std::string message;
    const auto light = convertText(R"({"anchor": "map", "anchor-transition": {"delay": 10},
        "color": "#ff0000", "color-transition": {"duration": 1},
        "position": [2, 90, 45], "position-transition": {"duration": 2},
        "intensity": ["interpolate", ["linear"], ["zoom"], 0, 0.1, 10, 0.9], "intensity-transition": {}})",
                                   message);
    ASSERT_TRUE(light) << message;
    const Light& l = **light;
    EXPECT_EQ(l.getAnchor(), PropertyValue<LightAnchorType>(LightAnchorType::Map));
    EXPECT_EQ(l.getAnchorTransition().delay, std::optional<Duration>(10ms));
    // The hexadecimal pair ff is 255 and is scaled to 1, and alpha is 1 when the text gives none.
    EXPECT_EQ(l.getColor(), PropertyValue<Color>(Color(1, 0, 0, 1)));
    EXPECT_EQ(l.getColorTransition().duration, std::optional<Duration>(1ms));
    EXPECT_EQ(l.getPosition(), PropertyValue<LightPosition>(LightPosition(2, 90, 45)));
    EXPECT_EQ(l.getPositionTransition().duration, std::optional<Duration>(2ms));
    // An expression over zoom is accepted for a light, while the anchor row that reads a feature
    // property with get is refused.
    EXPECT_TRUE(l.getIntensity().isExpression());
    // An empty transition object is valid and leaves the duration unset.
    EXPECT_FALSE(l.getIntensityTransition().duration);
}

} // namespace
