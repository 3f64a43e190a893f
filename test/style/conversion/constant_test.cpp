/*
 * Checks the converters that turn constant JSON values of a map style into typed values. Each test
 * hands checkRows() a table of JSON texts, with the expected value or the exact error message.
 * checkRows() parses a text, wraps it in a GenericValue and calls convert() for the type under
 * test. Where equality alone would not show how a value is stored, the test also reads its fields
 * directly.
 */
#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/light_position.hpp>
#include <vlr/style/conversion/rotation.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// An empty expected value means that conversion must fail with message. For a row that succeeds,
// message is not used.
template <class T> struct Row {
    std::string json;
    std::optional<T> expected;
    std::string message = {};
};

// Each row converts as expected; a success leaves an earlier message alone,
// a failure replaces it with the row's text.
template <class T> void checkRows(const std::vector<Row<T>>& rows) {
    // The trace adds the row's JSON to failure output, as the checks themselves sit in a shared
    // loop.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        rapidjson::Document document;
        // NaN and infinities reach converters through other backings.
        document.Parse<rapidjson::kParseNanAndInfFlag>(row.json.c_str());
        // Leaves checkRows() at once, so one malformed row also skips the rows after it in that
        // table.
        ASSERT_FALSE(document.HasParseError());
        // The starting text makes both rules visible: success must not touch it, failure must
        // overwrite it.
        ConversionError error{"earlier"};
        const std::optional<T> result = convert<T>(GenericValue(document), error);
        EXPECT_EQ(result.has_value(), row.expected.has_value());
        // Both are tested because a mismatch is reported above without stopping, and either could
        // be empty here.
        if (result && row.expected) {
            EXPECT_TRUE(*result == *row.expected);
        }
        EXPECT_EQ(error.message, row.expected ? "earlier" : row.message);
    }
}

// The same text serves for a wrong type, a wrong length and a wrong element, so these converters
// do not say which it was.
const std::string arrayOf2 = "value must be an array of 2 numbers";
const std::string arrayOf3 = "value must be an array of 3 numbers";
const std::string arrayOf4 = "value must be an array of 4 numbers";
const std::string paddingMessage = "value must be a number or an array of numbers (between 1 and 4 elements)";

} // namespace

// The type is checked before the text is parsed, which is why 1 and "not a colour" fail with
// different messages. Half-transparent blue becomes 1 * 0.5 = 0.5 in the blue channel, with alpha
// 0.5.
TEST(ConvertConstant, Colour) {
    checkRows<Color>({
        {R"("red")", Color(1, 0, 0, 1)},
        {R"("#00ff00")", Color(0, 1, 0, 1)},
        // Colours are kept premultiplied.
        {R"j("rgba(0, 0, 255, 0.5)")j", Color(0, 0, 0.5f, 0.5f)},
        {R"("not a colour")", std::nullopt, "value must be a valid color"},
        {R"("")", std::nullopt, "value must be a valid color"},
        {"1", std::nullopt, "value must be a string"},
        {"[1, 0, 0, 1]", std::nullopt, "value must be a string"},
        {"null", std::nullopt, "value must be a string"},
    });
}

// Nothing is coerced between types: 0 is no boolean, "1" is no number and 5 is no string. An empty
// string is a valid string.
TEST(ConvertConstant, BooleanNumberAndString) {
    checkRows<bool>({
        {"true", true},
        {"false", false},
        {"0", std::nullopt, "value must be a boolean"},
        {R"("true")", std::nullopt, "value must be a boolean"},
        {"null", std::nullopt, "value must be a boolean"},
    });
    checkRows<float>({
        {"1.5", 1.5f},
        {"-3", -3.0f},
        {"0.1", 0.1f},
        {R"("1")", std::nullopt, "value must be a number"},
        {"[1]", std::nullopt, "value must be a number"},
        {"true", std::nullopt, "value must be a number"},
    });
    checkRows<std::string>({
        {R"("abc")", std::string("abc")},
        {R"("")", std::string()},
        {"5", std::nullopt, "value must be a string"},
        {R"(["a"])", std::nullopt, "value must be a string"},
    });
}

// Names must match exactly, including case and spaces. A value that is no string fails earlier,
// with the string message.
TEST(ConvertConstant, EnumerationNamesAreLookedUpInTheirOwnTable) {
    checkRows<TranslateAnchorType>({
        {R"("map")", TranslateAnchorType::Map},
        {R"("viewport")", TranslateAnchorType::Viewport},
        {R"("Viewport")", std::nullopt, "value must be a valid enumeration value"},
        {R"(" map")", std::nullopt, "value must be a valid enumeration value"},
        {R"("")", std::nullopt, "value must be a valid enumeration value"},
        {"1", std::nullopt, "value must be a string"},
        {"null", std::nullopt, "value must be a string"},
    });
    // "none" is a name for visibility and icon text fit but not for line joins, so a table shared
    // between enumerations would wrongly accept it.
    checkRows<LineJoinType>({
        {R"("fakeround")", LineJoinType::FakeRound},
        {R"("none")", std::nullopt, "value must be a valid enumeration value"},
    });
    checkRows<AlignmentType>({{R"("auto")", AlignmentType::Auto}});
    checkRows<SymbolZOrderType>({{R"("auto")", SymbolZOrderType::Auto}});
    checkRows<VisibilityType>({{R"("none")", VisibilityType::None}});
    checkRows<IconTextFitType>({{R"("none")", IconTextFitType::None}});
}

// The order of the list is kept and an empty list is valid. One bad element fails the whole list,
// and that element's own message is passed on, so a number gives the string message and an unknown
// name the enumeration one.
TEST(ConvertConstant, EnumerationLists) {
    using Anchors = std::vector<TextVariableAnchorType>;
    checkRows<Anchors>({
        {R"(["top", "bottom-left"])",
         Anchors{TextVariableAnchorType::Top, TextVariableAnchorType::BottomLeft}},
        {"[]", Anchors{}},
        {R"(["top", "middle"])", std::nullopt, "value must be a valid enumeration value"},
        {R"(["top", 1])", std::nullopt, "value must be a string"},
        {R"("top")", std::nullopt, "value must be an array"},
    });
    using Modes = std::vector<TextWritingModeType>;
    checkRows<Modes>({
        {R"(["vertical", "horizontal"])",
         Modes{TextWritingModeType::Vertical, TextWritingModeType::Horizontal}},
        {R"(["diagonal"])", std::nullopt, "value must be a valid enumeration value"},
        {"[null]", std::nullopt, "value must be a string"},
        {"{}", std::nullopt, "value must be an array"},
    });
}

// Length must match exactly; neither padding with zeros nor dropping extra elements is accepted.
// In the double case, 0.1 read through a float would no longer equal 0.1, and 1e300 would not fit
// at all.
TEST(ConvertConstant, FixedLengthNumberArrays) {
    using F2 = std::array<float, 2>;
    using F3 = std::array<float, 3>;
    using F4 = std::array<float, 4>;
    using D3 = std::array<double, 3>;
    checkRows<F2>({
        {"[1, -2.5]", F2{1, -2.5f}},
        {"[1]", std::nullopt, arrayOf2},
        {"[1, 2, 3]", std::nullopt, arrayOf2},
        {R"([1, "2"])", std::nullopt, arrayOf2},
        {"1", std::nullopt, arrayOf2},
    });
    checkRows<F3>({
        {"[1, 2, 3]", F3{1, 2, 3}},
        {"[1, 2]", std::nullopt, arrayOf3},
        {R"([1, "x", 3])", std::nullopt, arrayOf3},
    });
    checkRows<F4>({
        {"[1, 2, 3, 4]", F4{1, 2, 3, 4}},
        {"[]", std::nullopt, arrayOf4},
        {"[1, 2, 3, null]", std::nullopt, arrayOf4},
    });
    // Read as doubles, not through a float.
    checkRows<D3>({
        {"[0.1, 45.123456789012, 1e300]", D3{0.1, 45.123456789012, 1e300}},
        {"[1, 2]", std::nullopt, arrayOf3},
        {"null", std::nullopt, arrayOf3},
    });
}

// Unlike the enumeration lists, a bad element is reported with a message about the list as a
// whole. A value that is no array has a message of its own.
TEST(ConvertConstant, NumberAndStringLists) {
    using Numbers = std::vector<float>;
    checkRows<Numbers>({
        {"[2, 1.5, 0]", Numbers{2, 1.5f, 0}},
        {"[]", Numbers{}},
        {R"([1, "2"])", std::nullopt, "value must be an array of numbers"},
        {"2", std::nullopt, "value must be an array"},
    });
    using Strings = std::vector<std::string>;
    checkRows<Strings>({
        {R"(["Open Sans", "Arial"])", Strings{"Open Sans", "Arial"}},
        {"[]", Strings{}},
        {R"(["a", 1])", std::nullopt, "value must be an array of strings"},
        {R"("a")", std::nullopt, "value must be an array"},
    });
}

TEST(ConvertConstant, PaddingInTheCSSOrder) {
    // The order is top, right, bottom, left, with missing sides copied from their opposites: [1,
    // 2] gives 1, 2, 1, 2, and [1, 2, 3] takes its left side from the right one, giving 1, 2, 3,
    // 2. A bare number sets all four sides.
    checkRows<Padding>({
        {"5", Padding(5)},
        {"[5]", Padding(5)},
        {"[1, 2]", Padding(1, 2, 1, 2)},
        {"[1, 2, 3]", Padding(1, 2, 3, 2)},
        {"[1, 2, 3, 4]", Padding(1, 2, 3, 4)},
        {"[]", std::nullopt, paddingMessage},
        {"[1, 2, 3, 4, 5]", std::nullopt, paddingMessage},
        // The list converter's own message is replaced.
        {R"([1, "2"])", std::nullopt, paddingMessage},
        {R"("5")", std::nullopt, paddingMessage},
        {"null", std::nullopt, paddingMessage},
    });
}

TEST(ConvertConstant, VariableAnchorOffsets) {
    using Entries = std::vector<AnchorOffsetPair>;
    // The array is flat, with anchors and offsets taking turns, so its length must be even. An
    // empty array is refused with the same message although zero is even. A repeated anchor is
    // kept, in order, rather than merged.
    checkRows<VariableAnchorOffsetCollection>({
        {R"(["top", [0, 1.5]])",
         VariableAnchorOffsetCollection(Entries{{TextVariableAnchorType::Top, {0, 1.5f}}})},
        {R"(["left", [-2, 0], "left", [1, 1]])",
         VariableAnchorOffsetCollection(
             Entries{{TextVariableAnchorType::Left, {-2, 0}}, {TextVariableAnchorType::Left, {1, 1}}})},
        {"[]", std::nullopt, "array must contain an even number of elements"},
        {R"(["top"])", std::nullopt, "array must contain an even number of elements"},
        {R"(["middle", [0, 0]])", std::nullopt, "anchor must be a valid anchor value"},
        {R"([1, [0, 0]])", std::nullopt, "anchor must be a valid anchor value"},
        {R"(["top", 0])", std::nullopt, "anchor offset must be an array"},
        {R"(["top", [0, 0, 0]])", std::nullopt, "anchor offset must have two elements"},
        {R"(["top", [0, "1"]])", std::nullopt, "anchor offset must have two numbers"},
        // The first failure drops the entries read before it.
        {R"(["top", [0, 0], "bottom", [1]])", std::nullopt, "anchor offset must have two elements"},
        {R"("top")", std::nullopt, "value must be an array"},
    });
}

TEST(ConvertConstant, SpriteObjects) {
    // id is checked before url, so an empty object and even a plain string report the missing id.
    // A null member counts as missing, while one of another type, such as 5, counts as present.
    checkRows<Sprite>({
        {R"({"id": "a", "url": "https://example.com/a"})", Sprite("a", "https://example.com/a")},
        // A member that is there but is no string gives an empty text.
        {R"({"id": 5, "url": "u"})", Sprite("", "u")},
        {R"({"url": "u"})", std::nullopt, "id must be defined for sprite object"},
        {"{}", std::nullopt, "id must be defined for sprite object"},
        {R"({"id": null, "url": "u"})", std::nullopt, "id must be defined for sprite object"},
        {R"({"id": "a"})", std::nullopt, "url must be defined for sprite object"},
        {R"("https://example.com/a")", std::nullopt, "id must be defined for sprite object"},
    });
}

TEST(ConvertConstant, Coordinates) {
    const std::string numeric = "coordinate array must contain numeric longitude and latitude values";
    // The array holds longitude first and LatLng takes latitude first, so [13.4, 52.5] becomes
    // LatLng(52.5, 13.4). Elements after the second are ignored. Latitude may be exactly 90, and
    // an infinite one is caught by the range check, while NaN and infinite longitudes have
    // messages of their own.
    checkRows<LatLng>({
        {"[13.4, 52.5]", LatLng(52.5, 13.4)},
        // Not wrapped onto the first world copy.
        {"[200, 10]", LatLng(10, 200)},
        {"[1, 2, 3]", LatLng(2, 1)},
        {"[0, 90]", LatLng(90, 0)},
        {"[0, 91]", std::nullopt, "coordinate latitude must be between -90 and 90"},
        {"[0, -90.5]", std::nullopt, "coordinate latitude must be between -90 and 90"},
        {"[0, Infinity]", std::nullopt, "coordinate latitude must be between -90 and 90"},
        {"[1]", std::nullopt, numeric},
        {R"(["1", 2])", std::nullopt, numeric},
        {"[1, null]", std::nullopt, numeric},
        {R"({"lon": 1, "lat": 2})", std::nullopt, numeric},
        // Refused with the coordinate's own words instead of its exception.
        {"[0, NaN]", std::nullopt, "latitude must not be NaN"},
        {"[NaN, 0]", std::nullopt, "longitude must not be NaN"},
        {"[Infinity, 0]", std::nullopt, "longitude must not be infinite"},
        {"[-Infinity, 0]", std::nullopt, "longitude must not be infinite"},
    });
}

TEST(ConvertConstant, LightPosition) {
    checkRows<LightPosition>({
        {"[1.15, 210, 30]", LightPosition(1.15f, 210, 30)},
        {"[1, 2]", std::nullopt, arrayOf3},
        {R"([1, 2, "3"])", std::nullopt, arrayOf3},
    });
    // Equality alone would not show which array element went where, so the fields are read one by
    // one here.
    rapidjson::Document document;
    document.Parse("[1.15, 210, 30]");
    ConversionError error;
    const auto position = convert<LightPosition>(GenericValue(document), error);
    // Must stop the test on failure, as position is dereferenced below.
    ASSERT_TRUE(position);
    EXPECT_EQ(position->radial, 1.15f);
    EXPECT_EQ(position->azimuthal, 210.0f);
    EXPECT_EQ(position->polar, 30.0f);
    // Azimuth 210 points 300 degrees round from east: south-west of up.
    EXPECT_NEAR(position->x, 0.2875, 1e-4);
    // The angle used is 210 + 90 = 300 degrees. x is 1.15 * cos 300 * sin 30 = 1.15 * 0.5 * 0.5 =
    // 0.2875, and y is 1.15 * sin 300 * sin 30 = 1.15 * -0.8660 * 0.5 = -0.4980.
    EXPECT_NEAR(position->y, -0.4980, 1e-4);
    // Height depends on the polar angle alone: 1.15 * cos 30 = 0.9959.
    EXPECT_NEAR(position->z, 0.9959, 1e-4);
}

TEST(ConvertConstant, Rotation) {
    // Angles are brought into the range from 0 up to but not including 360 by whole turns: 725 -
    // 720 = 5, -90 + 360 = 270, and 360 itself becomes 0.
    checkRows<Rotation>({
        {"0", Rotation(0)},
        {"359.5", Rotation(359.5)},
        {"360", Rotation(0)},
        {"-90", Rotation(270)},
        {"725", Rotation(5)},
        {"-720", Rotation(0)},
        {R"("90")", std::nullopt, "value must be a number"},
        {"null", std::nullopt, "value must be a number"},
    });
    rapidjson::Document document;
    document.Parse("-90");
    ConversionError error;
    // Reads the stored angle itself. The rows above compare two Rotation objects and would also
    // pass if -90 were kept unchanged on both sides.
    EXPECT_EQ(convert<Rotation>(GenericValue(document), error)->getAngle(), 270.0);
}
