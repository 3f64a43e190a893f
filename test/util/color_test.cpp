/*
 * Checks conversion between colour text and premultiplied float channels in both directions.
 * Parsing multiplies red, green and blue by alpha; the array, text and serialized forms divide it
 * out again and scale to 0..255, while the object form shows the stored channels as they are. With
 * alpha zero there is nothing to divide by, so the dividing forms give zeros.
 */
#include <vlr/util/color.hpp>
#include <vlr/util/feature.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

using vlr::Color;

namespace {

struct ParseCase {
    std::string input;
    // Holds no value where the text must be refused.
    std::optional<std::array<float, 4>> expected;
};

TEST(Color, ParsePremultipliesByAlpha) {
    const ParseCase cases[] = {
        {"red", std::array<float, 4>{1, 0, 0, 1}},
        {"rgba(255, 0, 0, 0.5)", std::array<float, 4>{0.5f, 0, 0, 0.5f}},
        {"rgba(255, 255, 255, 0)", std::array<float, 4>{0, 0, 0, 0}},
        {"#808080", std::array<float, 4>{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1}},
        {"hsla(240, 100%, 50%, 0.2)", std::array<float, 4>{0, 0, 0.2f, 0.2f}},
        {"no such colour", std::nullopt},
        {"#12", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto color = Color::parse(c.input);
        // Fatal, since the lines below read the expected value whenever parsing gave a colour.
        ASSERT_EQ(color.has_value(), c.expected.has_value());
        if (color) {
            EXPECT_FLOAT_EQ(color->r, (*c.expected)[0]);
            EXPECT_FLOAT_EQ(color->g, (*c.expected)[1]);
            EXPECT_FLOAT_EQ(color->b, (*c.expected)[2]);
            EXPECT_FLOAT_EQ(color->a, (*c.expected)[3]);
        }
    }
}

struct ArrayCase {
    Color color;
    std::array<double, 4> array;
    std::string text;
};

TEST(Color, ArrayAndTextUndoPremultiplication) {
    // Channels keep their fractions, as 0.125 / 0.5 * 255 = 63.75 shows, but alpha is rounded to
    // two places: 0.125 * 100 = 12.5 goes up to 13.
    const ArrayCase cases[] = {
        {Color(1, 0, 0, 1), {255, 0, 0, 1}, "rgba(255,0,0,1)"},
        {Color(0.5f, 0, 0, 0.5f), {255, 0, 0, 0.5}, "rgba(255,0,0,0.5)"},
        // Nothing to recover from a transparent colour, whatever its channels hold.
        {Color(0.3f, 0.6f, 0.9f, 0), {0, 0, 0, 0}, "rgba(0,0,0,0)"},
        {Color(0, 0, 0, 0.333f), {0, 0, 0, 0.33}, "rgba(0,0,0,0.33)"},
        {Color(0, 0, 0, 0.125f), {0, 0, 0, 0.13}, "rgba(0,0,0,0.13)"},
        // 0.005f * 100 is exactly 0.5 in single precision, and halves go up.
        {Color(0, 0, 0, 0.005f), {0, 0, 0, 0.01}, "rgba(0,0,0,0.01)"},
        {Color(0.25f, 0.5f, 0.125f, 0.5f), {127.5, 255, 63.75, 0.5}, "rgba(127.5,255,63.75,0.5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.color.toArray(), c.array);
        EXPECT_EQ(c.color.stringify(), c.text);
    }
}

} // namespace

namespace {

TEST(Color, ValueForms) {
    using vlr::PropertyMap;
    using vlr::Value;
    using vlr::ValueArray;
    // These channels are exact in binary, so the doubles can be compared for equality: 0.25 / 0.5
    // * 255 is 127.5.
    const Color color(0.25f, 0.5f, 0.125f, 0.5f);
    EXPECT_EQ(color.toObject(), Value(PropertyMap{{"r", 0.25}, {"g", 0.5}, {"b", 0.125}, {"a", 0.5}}));
    EXPECT_EQ(color.serialize(), Value(ValueArray{std::string("rgba"), 127.5, 255.0, 63.75, 0.5}));
    EXPECT_EQ(Color(0.3f, 0, 0, 0).serialize(), Value(ValueArray{std::string("rgba"), 0.0, 0.0, 0.0, 0.0}));
}

} // namespace
