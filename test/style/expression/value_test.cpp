/*
 * Checks the values that expressions produce: their types, equality, text and JSON forms, and
 * conversion to and from feature values and typed C++ values. The helpers array and offsets build
 * the two kinds of value that are clumsy to write inline. The tests share no state, and most
 * compare a table of values with exact printed text.
 */
#include <vlr/style/expression/value.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vlr::style::expression;
using vlr::Color;
using vlr::Padding;

namespace {

// Takes Values, so plain numbers, strings and nested array calls convert item by item. An empty
// list gives an empty array, not null.
Value array(std::initializer_list<Value> items) {
    return ValueArray(items);
}

vlr::VariableAnchorOffsetCollection offsets() {
    using vlr::style::TextVariableAnchorType;
    // Top comes before left, and the text, JSON and feature forms checked below must keep that
    // order.
    return vlr::VariableAnchorOffsetCollection(
        {{TextVariableAnchorType::Top, {0.0f, 1.0f}}, {TextVariableAnchorType::Left, {2.0f, 0.0f}}});
}

} // namespace

// An array's type is derived from its items and always includes the length. Items of one type give
// that type, mixed items give value. Lengths count as well: [1] and [2] are both array<number, 1>,
// while [1] and [2, 3] differ and fall back to value.
TEST(ExpressionValue, TypeOf) {
    const struct {
        Value value;
        const char* type;
    } cases[] = {
        {Null, "null"},
        {true, "boolean"},
        {1.5, "number"},
        {std::string("a"), "string"},
        {Color(1, 0, 0, 1), "color"},
        {Padding(1), "padding"},
        {offsets(), "variableAnchorOffsetCollection"},
        {Image("a"), "resolvedImage"},
        {Formatted("a"), "formatted"},
        {Collator(true, false), "collator"},
        {ValueObject{}, "object"},
        {array({}), "array<value, 0>"},
        {array({1.0, 2.0}), "array<number, 2>"},
        {array({1.0, std::string("a")}), "array<value, 2>"},
        {array({array({1.0}), array({2.0})}), "array<array<number, 1>, 2>"},
        {array({array({1.0}), array({2.0, 3.0})}), "array<value, 2>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toString(typeOf(c.value)), c.type);
    }
}

// Values of different kinds are never converted to compare, so 1.0 and true differ. An image's
// availability is part of its value, so the same name can compare unequal. Objects ignore the
// order in which their keys were given.
TEST(ExpressionValue, Equality) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN follows the floating-point rule and is unequal even to itself, so a value can't be
    // assumed equal to its own copy.
    EXPECT_NE(Value(nan), Value(nan));
    EXPECT_EQ(Value(Collator(true, false)), Value(Collator(true, false)));
    EXPECT_NE(Value(Collator(true, false)), Value(Collator(false, false)));
    EXPECT_NE(Value(Image("a", true)), Value(Image("a", false)));
    EXPECT_NE(Value(1.0), Value(true));
    EXPECT_EQ(array({1.0, std::string("x")}), array({1.0, std::string("x")}));
    EXPECT_NE(array({1.0}), array({1.0, 1.0}));
    EXPECT_EQ(Value(ValueObject{{"a", 1.0}, {"b", Null}}), Value(ValueObject{{"b", Null}, {"a", 1.0}}));
    EXPECT_NE(Value(ValueObject{{"a", 1.0}}), Value(ValueObject{{"a", 2.0}}));
}

// The text form is what a string conversion shows, the JSON form is quoted and escaped. They
// differ for null, strings, colors, images and formatted text, and agree for numbers and arrays.
TEST(ExpressionValue, TextAndJSONForms) {
    // A whole number prints without a fraction while it fits in 64 bits: 2^63 fits an unsigned
    // integer and prints in full, but 2^64 does not and takes the floating form.
    // -9007199254740993.0 is already rounded to ...992 by the compiler. Padding and offsets hold
    // floats and keep their ".0".
    const struct {
        Value value;
        const char* text;
        const char* json;
    } cases[] = {
        {Null, "", "null"},
        {true, "true", "true"},
        {3.0, "3", "3"},
        {3.5, "3.5", "3.5"},
        {-0.0, "0", "0"},
        {1e10, "10000000000", "10000000000"},
        {-9007199254740993.0, "-9007199254740992", "-9007199254740992"},
        // Whole numbers beyond the 64-bit range keep the floating form.
        {1e300, "1e300", "1e300"},
        {-1e300, "-1e300", "-1e300"},
        {18446744073709551616.0, "18446744073709553000.0", "18446744073709553000.0"},
        {9223372036854775808.0, "9223372036854775808", "9223372036854775808"},
        {std::numeric_limits<double>::infinity(), "Infinity", "Infinity"},
        {std::string("a\"b"), "a\"b", "\"a\\\"b\""},
        {Color(1, 0, 0, 1), "rgba(255,0,0,1)", "\"rgba(255,0,0,1)\""},
        {Padding(1, 2, 3, 4), "[1.0,2.0,3.0,4.0]", "[1.0,2.0,3.0,4.0]"},
        {offsets(), "[\"top\",[0.0,1.0],\"left\",[2.0,0.0]]", "[\"top\",[0.0,1.0],\"left\",[2.0,0.0]]"},
        {Image("pin", true), "pin", "{\"name\":\"pin\",\"available\":true}"},
        {Formatted("ab"), "ab", "[\"format\",\"ab\",{}]"},
        {array({1.0, std::string("a")}), "[1,\"a\"]", "[1,\"a\"]"},
    };
    for (const auto& c : cases) {
        // Adds the row's JSON to any failure below, since the two comparisons alone would not tell
        // which row was running.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(stringOf(c.value), c.text);
        EXPECT_EQ(stringifyJSON(c.value), c.json);
    }
}

// Feature values know fewer kinds, so some conversions lose the type: a color becomes an array
// starting with "rgba", with channels scaled to 255, an image becomes an object, and a collator
// becomes null.
TEST(ExpressionValue, FeatureValueConversions) {
    EXPECT_EQ(toFeatureValue(Collator(true, true)), vlr::Value());
    EXPECT_EQ(toFeatureValue(Color(1, 0, 0, 1)),
              vlr::Value(std::vector<vlr::Value>{std::string("rgba"), 255.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(toFeatureValue(Padding(1, 2, 3, 4)), vlr::Value(std::vector<vlr::Value>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(toFeatureValue(offsets()),
              vlr::Value(std::vector<vlr::Value>{std::string("top"), std::vector<vlr::Value>{0.0, 1.0},
                                                 std::string("left"), std::vector<vlr::Value>{2.0, 0.0}}));
    EXPECT_EQ(toFeatureValue(Image("x")),
              vlr::Value(vlr::PropertyMap{{"name", std::string("x")}, {"available", false}}));

    // Signed and unsigned integers both become doubles, the only number kind expression values
    // have here. Arrays inside maps are converted at each level.
    EXPECT_EQ(fromFeatureValue(std::int64_t(-3)), Value(-3.0));
    EXPECT_EQ(fromFeatureValue(std::uint64_t(7)), Value(7.0));
    EXPECT_EQ(
        fromFeatureValue(vlr::Value(vlr::PropertyMap{{"a", std::vector<vlr::Value>{true, vlr::Value()}}})),
        Value(ValueObject{{"a", array({true, Null})}}));
}

// The result holds either a message or a color. Channels outside 0 to 255 and an alpha outside 0
// to 1 get different messages, and both quote all four numbers as given.
TEST(ExpressionValue, RgbaError) {
    const struct {
        double r, g, b, a;
        const char* error; // null for a colour
    } cases[] = {
        {300, 0, 0, 1, "Invalid rgba value [300, 0, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255."},
        {0, -1, 0, 1, "Invalid rgba value [0, -1, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255."},
        {0, 0, 0, 1.5, "Invalid rgba value [0, 0, 0, 1.5]: 'a' must be between 0 and 1."},
        {255, 128, 0, 0.5, nullptr},
        {std::nan(""), 0, 0, 1, nullptr},
    };
    for (const auto& c : cases) {
        auto result = rgbaError(c.r, c.g, c.b, c.a);
        if (c.error) {
            // Has to stop the test before std::get, which throws when the variant holds the other
            // alternative.
            ASSERT_TRUE(std::holds_alternative<std::string>(result));
            EXPECT_EQ(std::get<std::string>(result), c.error);
        } else {
            EXPECT_TRUE(std::holds_alternative<Color>(result));
        }
    }
    // The color is stored premultiplied by alpha: red is 255 / 255 * 0.5 = 0.5 and green is 128 /
    // 255 * 0.5, about 0.251.
    auto color = std::get<Color>(rgbaError(255, 128, 0, 0.5));
    EXPECT_FLOAT_EQ(color.r, 0.5f);
    EXPECT_FLOAT_EQ(color.g, 128.0f / 255 * 0.5f);
    EXPECT_FLOAT_EQ(color.b, 0.0f);
    EXPECT_FLOAT_EQ(color.a, 0.5f);
}

// A conversion gives an empty result when the value does not fit the type as a whole: one wrong
// item or an unknown anchor name rejects the entire array. Angles are brought into the range from
// 0 up to but not including 360, so -90 becomes 270 and 720 becomes 0.
TEST(ExpressionValue, TypedConversions) {
    using vlr::style::TextVariableAnchorType;
    EXPECT_EQ(valueAs<vlr::style::Rotation>(Value(-90.0))->getAngle(), 270.0);
    EXPECT_EQ(valueAs<vlr::style::Rotation>(Value(360.0))->getAngle(), 0.0);
    EXPECT_EQ(valueAs<vlr::style::Rotation>(Value(720.0))->getAngle(), 0.0);
    // An empty array converts to an empty vector, which is a success and not the empty result that
    // a failed conversion gives.
    EXPECT_EQ(valueAs<std::vector<float>>(array({})), std::vector<float>{});
    EXPECT_FALSE(valueAs<std::vector<float>>(array({1.0, std::string("x")})));
    EXPECT_FALSE(
        valueAs<std::vector<TextVariableAnchorType>>(array({std::string("top"), std::string("up")})));
    EXPECT_EQ(valueAs<std::vector<TextVariableAnchorType>>(array({std::string("top")})),
              std::vector<TextVariableAnchorType>{TextVariableAnchorType::Top});
    // A fixed-size array needs exactly its number of items; a third one is not dropped. The extra
    // parentheses keep the macro from splitting its arguments at the comma in the template list.
    EXPECT_FALSE((valueAs<std::array<float, 2>>(array({1.0, 2.0, 3.0}))));
    EXPECT_EQ((valueAs<std::array<float, 2>>(array({1.0, 2.0}))), (std::array<float, 2>{1, 2}));
    auto light = valueAs<vlr::style::LightPosition>(array({1.0, 0.0, 90.0}));
    ASSERT_TRUE(light);
    EXPECT_FLOAT_EQ(light->radial, 1.0f);
    // A light position needs all three numbers, in line with the array<number, 3> type reported
    // for it below.
    EXPECT_FALSE(valueAs<vlr::style::LightPosition>(array({1.0, 0.0})));
    EXPECT_EQ(toString(valueTypeOf<vlr::style::LightPosition>()), "array<number, 3>");
    EXPECT_EQ(toString(valueTypeOf<std::vector<std::string>>()), "array<string>");
}
