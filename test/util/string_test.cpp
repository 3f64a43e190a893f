/*
 * Checks the text helpers: number formatting, JSON parse error messages and joining strings.
 * Doubles are covered twice, once against fixed texts and once by parsing the text back. Parse
 * errors are likewise built by hand from a code and offset, then taken from real documents, which
 * ties the offsets to actual input.
 */
#include <vlr/util/string.hpp>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vlr::util;

TEST(NumberText, Integers) {
    EXPECT_EQ(toString(int32_t{0}), "0");
    EXPECT_EQ(toString(int32_t{-7}), "-7");
    EXPECT_EQ(toString(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(toString(std::numeric_limits<uint32_t>::max()), "4294967295");
    // The smallest value has no positive counterpart in its own type, so a formatter that simply
    // negates it would overflow.
    EXPECT_EQ(toString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(toString(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(toString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(toString(uint64_t{1000000}), "1000000");
}

TEST(NumberText, Doubles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        const char* decimal;
        const char* plain;
    };
    // With the flag set, whole numbers in positional notation gain ".0", while exponent forms such
    // as 1e21 stay as they are. Positional notation covers 1e20 and 1e-6; 1e21 and 1e-7 already
    // use an exponent. NaN and the infinities give empty text.
    const Row rows[] = {
        {0.0, "0.0", "0"},
        {-0.0, "-0.0", "-0"},
        {1.0, "1.0", "1"},
        {2.0, "2.0", "2"},
        {-3.0, "-3.0", "-3"},
        {0.5, "0.5", "0.5"},
        {0.1, "0.1", "0.1"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
        {123.456, "123.456", "123.456"},
        {1e20, "100000000000000000000.0", "100000000000000000000"},
        {1e21, "1e21", "1e21"},
        {1.5e300, "1.5e300", "1.5e300"},
        {1e-6, "0.000001", "0.000001"},
        {1e-7, "1e-7", "1e-7"},
        {5e-324, "5e-324", "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308", "1.7976931348623157e308"},
        {nan, "", ""},
        {inf, "", ""},
        {-inf, "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(toString(row.value, true), row.decimal) << row.decimal;
        EXPECT_EQ(toString(row.value, false), row.plain) << row.decimal;
    }
}

TEST(NumberText, DoublesReadBack) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the literal becomes
    // 9007199254740992 before formatting. -4.9e-324 becomes the negative subnormal nearest zero.
    // The text must restore exactly the stored value, not the literal.
    for (double value : {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 123456789.125, 9007199254740993.0, -4.9e-324}) {
        const std::string text = toString(value, true);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

TEST(JSONParseError, Text) {
    struct Row {
        rapidjson::ParseErrorCode code;
        size_t offset;
        const char* expected;
    };
    // The code 18 lies one past the last one RapidJSON defines and must fall back to the unknown
    // error text.
    const Row rows[] = {
        {rapidjson::kParseErrorNone, 0, "No error. at offset 0"},
        {rapidjson::kParseErrorValueInvalid, 10, "Invalid value. at offset 10"},
        {rapidjson::kParseErrorStringMissQuotationMark, 123456789,
         "Missing a closing quotation mark in string. at offset 123456789"},
        {rapidjson::kParseErrorUnspecificSyntaxError, 5, "Unspecific syntax error. at offset 5"},
        {static_cast<rapidjson::ParseErrorCode>(18), 1, "Unknown error. at offset 1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(formatJSONParseError(rapidjson::ParseResult(row.code, row.offset)), row.expected);
    }
}

TEST(JSONParseError, FromDocument) {
    struct Row {
        const char* json;
        const char* expected;
    };
    // Offsets count from zero and point at the character that broke the parse: in "[1,]" the
    // closing bracket is at 3, and in the third row the 1 found in place of a colon is at 5.
    const Row rows[] = {
        {"", "The document is empty. at offset 0"},
        {"[1,]", "Invalid value. at offset 3"},
        {"{\"a\" 1}", "Missing a colon after a name of object member. at offset 5"},
        {"[1] 2", "The document root must not be followed by other values. at offset 4"},
    };
    for (const auto& row : rows) {
        rapidjson::Document document;
        document.Parse(row.json);
        ASSERT_TRUE(document.HasParseError()) << row.json;
        // The document converts implicitly to a ParseResult carrying its error code and offset.
        EXPECT_EQ(formatJSONParseError(document), row.expected);
    }
}

TEST(Join, PutsSeparatorOnlyBetweenNeighbours) {
    struct Case {
        std::vector<std::string> strings;
        std::string separator;
        std::string expected;
    };
    // Empty strings still count as elements: {"", ""} gives one separator, whereas an empty list
    // gives none.
    const Case cases[] = {
        {{}, ",", ""},
        {{"Open Sans Regular"}, ",", "Open Sans Regular"},
        {{"Open Sans Regular", "Arial Unicode MS Regular"},
         ",",
         "Open Sans Regular,Arial Unicode MS Regular"},
        {{"a", "", "c"}, ", ", "a, , c"},
        {{"", ""}, ",", ","},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join(c.strings, c.separator), c.expected);
    }
}
