/*
 * Runs JSON values through the conversion to PropertyValue for many value types and checks whether
 * each becomes undefined, a constant, an expression or a refusal. Every table goes through
 * checkRows, which parses the row's text, converts it with the row's two flags and inspects the
 * result by expected kind. Constants are compared by value, expressions by their serialised form
 * and refusals by message, so the tables also document how legacy functions and tokens are
 * rewritten into expressions.
 */
#include "conversion_test_util.hpp"

#include <vlr/style/conversion/property_value.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;
using expression::Formatted;
using expression::FormattedSection;
using expression::Image;

namespace {

enum class Kind { Undefined, Constant, Expression, Refused };

// Rows are filled by position, so the order of these fields is part of every table: three trailing
// flags such as false, false, true mean allowData, tokens and hasDefault. The constant must be
// present for Kind::Constant, because checkRows dereferences it unchecked.
template <class T> struct Row {
    std::string json;
    Kind kind;
    // The constant; or the expression written back; or the message of the refusal.
    std::optional<T> constant;
    std::string text;
    // When false, whatever reads a feature is refused, while expressions over zoom alone still
    // pass.
    bool allowData = true;
    // When true, braces in a string stand for a feature property; when false they are ordinary
    // text.
    bool tokens = false;
    bool hasDefault = false;
};

// A failing ASSERT returns from this function only: the remaining rows of the table are skipped,
// but the calling test goes on with its next table.
template <class T> void checkRows(const std::vector<Row<T>>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json + (row.allowData ? " data" : "") + (row.tokens ? " tokens" : ""));
        const auto document = test::parseJSON(row.json);
        // The preset text shows whether the conversion touched the error. Undefined and constant
        // results must leave it alone, and a refusal without a message is recognised by it.
        ConversionError error{"earlier"};
        const auto result =
            convert<PropertyValue<T>>(GenericValue(document), error, row.allowData, row.tokens);
        switch (row.kind) {
        case Kind::Undefined:
            ASSERT_TRUE(result) << error.message;
            EXPECT_TRUE(result->isUndefined());
            EXPECT_EQ(error.message, "earlier");
            break;
        case Kind::Constant:
            ASSERT_TRUE(result) << error.message;
            ASSERT_TRUE(result->isConstant());
            EXPECT_TRUE(result->asConstant() == *row.constant);
            EXPECT_EQ(error.message, "earlier");
            break;
        case Kind::Expression:
            ASSERT_TRUE(result) << error.message;
            ASSERT_TRUE(result->isExpression());
            // The serialised form reveals type assertions the conversion added: a number property
            // given as get h comes back wrapped in number.
            EXPECT_EQ(test::serialized(result->asExpression().getExpression()), row.text);
            EXPECT_EQ(result->asExpression().getDefaultValue().has_value(), row.hasDefault);
            break;
        case Kind::Refused:
            EXPECT_FALSE(result);
            // An empty text stands for a refusal that adds no message.
            EXPECT_EQ(error.message, row.text.empty() ? "earlier" : row.text);
            break;
        }
    }
}

const std::string zoomMessage =
    R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)";

Formatted formattedText(const std::string& text) {
    FormattedSection section;
    section.text = text;
    return Formatted(std::vector<FormattedSection>{section});
}

} // namespace

TEST(ConvertPropertyValue, Numbers) {
    // Literals and foldable arithmetic give constants, not expressions. In the interpolate row the
    // error path [4] is the index of "a", counting the operator name as 0. The function with a
    // default becomes a case expression that yields 5 when zoom is not a number, and it also
    // reports the default separately. It passes with allowData false because it depends on zoom
    // alone.
    checkRows<float>({
        {"null", Kind::Undefined},
        {"3", Kind::Constant, 3.0f},
        {R"("3")", Kind::Refused, std::nullopt, "value must be a number"},
        {"[3]", Kind::Refused, std::nullopt, "value must be a number"},
        {R"(["literal", 3])", Kind::Constant, 3.0f},
        // Folded while parsing.
        {R"(["+", 1, 2])", Kind::Constant, 3.0f},
        {R"(["get", "h"])", Kind::Refused, std::nullopt, "data expressions not supported", false},
        {R"(["get", "h"])", Kind::Expression, std::nullopt, R"(["number",["get","h"]])"},
        {R"(["interpolate", ["linear"], ["zoom"], 0, 1, 10, 2])", Kind::Expression, std::nullopt,
         R"(["interpolate",["linear"],["zoom"],0,1,10,2])", false},
        {R"(["zoom"])", Kind::Refused, std::nullopt, zoomMessage},
        {R"(["+", ["zoom"], 1])", Kind::Refused, std::nullopt, zoomMessage},
        // Neither feature, zoom nor images, yet known only when drawing.
        {R"(["heatmap-density"])", Kind::Refused, std::nullopt, "expected a literal expression"},
        {R"(["literal", "a"])", Kind::Refused, std::nullopt, "Expected number but found string instead."},
        {R"(["interpolate", ["linear"], ["zoom"], 0, "a"])", Kind::Refused, std::nullopt,
         "[4]: Expected number but found string instead."},
        // Legacy functions keep their default.
        {R"({"stops": [[0, 1], [10, 2]], "default": 5})", Kind::Expression, std::nullopt,
         R"(["case",["==",["typeof",["zoom"]],"number"],["interpolate",["linear"],["zoom"],0,1,10,2],5])",
         false, false, true},
        {R"({"property": "h", "stops": [[0, 1]]})", Kind::Refused, std::nullopt,
         "data expressions not supported", false},
        {R"({"property": "h", "stops": [[0, 1]]})", Kind::Expression, std::nullopt,
         R"(["interpolate",["linear"],["number",["get","h"]],0,1])"},
        {R"({"stops": []})", Kind::Refused, std::nullopt, "function must have at least one stop"},
    });
    checkRows<bool>({
        {"true", Kind::Constant, true},
        {"1", Kind::Refused, std::nullopt, "value must be a boolean"},
        {R"(["==", 1, 1])", Kind::Constant, true},
        {R"(["has", "a"])", Kind::Expression, std::nullopt, R"(["has","a"])"},
    });
    // Angles wrap by whole turns: 370 - 360 = 10, and -90 + 360 = 270.
    checkRows<Rotation>({
        {"370", Kind::Constant, Rotation(10)},
        // A literal is brought into [0, 360) too.
        {R"(["literal", -90])", Kind::Constant, Rotation(270)},
        {R"("north")", Kind::Refused, std::nullopt, "value must be a number"},
    });
}

TEST(ConvertPropertyValue, EnumerationsAreStrings) {
    // An unknown name is refused on both paths, but only the plain string brings a message. Names
    // cannot be blended, so a function over zoom becomes a step: "map" below 5 and "viewport" from
    // 5 on.
    checkRows<TranslateAnchorType>({
        {R"("viewport")", Kind::Constant, TranslateAnchorType::Viewport},
        {R"("bogus")", Kind::Refused, std::nullopt, "value must be a valid enumeration value"},
        {"1", Kind::Refused, std::nullopt, "value must be a string"},
        {R"(["literal", "viewport"])", Kind::Constant, TranslateAnchorType::Viewport},
        // A literal naming no value refuses without a message of its own.
        {R"(["literal", "bogus"])", Kind::Refused},
        {R"(["get", "anchor"])", Kind::Expression, std::nullopt, R"(["to-string",["get","anchor"]])"},
        {R"({"stops": [[0, "map"], [5, "viewport"]]})", Kind::Expression, std::nullopt,
         R"(["step",["zoom"],"map",5,"viewport"])", false},
    });
    using Modes = std::vector<TextWritingModeType>;
    // A plain array is taken as the list itself when its head names no operator, as "vertical"
    // does not. The order of the modes is kept.
    checkRows<Modes>({
        {R"(["vertical"])", Kind::Constant, Modes{TextWritingModeType::Vertical}},
        {R"(["literal", ["vertical", "horizontal"]])", Kind::Constant,
         Modes{TextWritingModeType::Vertical, TextWritingModeType::Horizontal}},
        {R"(["literal", ["sideways"]])", Kind::Refused},
    });
}

TEST(ConvertPropertyValue, ArraysColoursAndPaddings) {
    using FloatPair = std::array<float, 2>;
    // A wrong length is refused with different messages: the plain array fails in the value
    // converter, the literal in the expression's type check.
    checkRows<FloatPair>({
        // Not an expression: the head is a number.
        {"[1, 2]", Kind::Constant, FloatPair{1, 2}},
        {"[1, 2, 3]", Kind::Refused, std::nullopt, "value must be an array of 2 numbers"},
        {R"(["literal", [1, 2]])", Kind::Constant, FloatPair{1, 2}},
        {R"(["literal", [1, 2, 3]])", Kind::Refused, std::nullopt,
         "Expected array<number, 2> but found array<number, 3> instead."},
    });
    checkRows<std::vector<float>>({
        {"[]", Kind::Constant, std::vector<float>{}},
        {R"(["literal", [2, 1]])", Kind::Constant, std::vector<float>{2, 1}},
        {R"([2, "a"])", Kind::Refused, std::nullopt, "value must be an array of numbers"},
    });
    checkRows<std::vector<std::string>>({
        {R"(["Open Sans Regular"])", Kind::Constant, std::vector<std::string>{"Open Sans Regular"}},
        {R"(["literal", ["a", "b"]])", Kind::Constant, std::vector<std::string>{"a", "b"}},
    });
    // The rgb call has constant arguments and folds to a colour, with 255 scaled to 1.
    checkRows<Color>({
        {R"("red")", Kind::Constant, Color(1, 0, 0, 1)},
        {R"(["rgb", 0, 0, 255])", Kind::Constant, Color(0, 0, 1, 1)},
        {R"("nope")", Kind::Refused, std::nullopt, "value must be a valid color"},
        {R"(["to-color", ["get", "c"]])", Kind::Refused, std::nullopt, "data expressions not supported",
         false},
    });
    // A single number applies to all four sides. Of two numbers, the first fills the first and
    // third sides and the second fills the other two.
    checkRows<Padding>({
        {"2", Kind::Constant, Padding(2)},
        {R"(["literal", [1, 2]])", Kind::Constant, Padding(1, 2, 1, 2)},
    });
    checkRows<VariableAnchorOffsetCollection>({
        {R"(["top", [0, 1]])", Kind::Constant,
         VariableAnchorOffsetCollection({{TextVariableAnchorType::Top, {0, 1}}})},
        {R"(["literal", ["top", [0, 1]]])", Kind::Constant,
         VariableAnchorOffsetCollection({{TextVariableAnchorType::Top, {0, 1}}})},
    });
    checkRows<LightPosition>({
        {"[1.15, 210, 30]", Kind::Constant, LightPosition(1.15f, 210, 30)},
        {"[1, 2]", Kind::Refused, std::nullopt, "value must be an array of 3 numbers"},
    });
}

// Unlike the other types, this one accepts neither null nor literals nor functions; each is
// answered as if it were a malformed array.
TEST(ConvertPropertyValue, LocationTakesThreeNumbersOnly) {
    using Location = std::array<double, 3>;
    // The latitude bounds are inclusive, so -90 passes and 90.5 does not, while a finite longitude
    // such as 540 is kept without wrapping. The rows with NaN and Infinity rely on test::parseJSON
    // accepting these words, which standard JSON lacks.
    checkRows<Location>({
        {"[52.5, 13.4, 0]", Kind::Constant, Location{52.5, 13.4, 0}},
        {"[-90, 540, 0]", Kind::Constant, Location{-90, 540, 0}},
        // The render side makes a coordinate of the first two: what it would refuse is refused here.
        {"[90.5, 13.4, 0]", Kind::Refused, std::nullopt, "latitude must be between -90 and 90"},
        {"[-Infinity, 13.4, 0]", Kind::Refused, std::nullopt, "latitude must be between -90 and 90"},
        {"[NaN, 13.4, 0]", Kind::Refused, std::nullopt, "latitude must not be NaN"},
        {"[52.5, NaN, 0]", Kind::Refused, std::nullopt, "longitude must not be NaN"},
        {"[52.5, Infinity, 0]", Kind::Refused, std::nullopt, "longitude must not be infinite"},
        {"null", Kind::Refused, std::nullopt, "value must be an array of 3 numbers"},
        {R"(["literal", [1, 2, 3]])", Kind::Refused, std::nullopt, "value must be an array of 3 numbers"},
        {R"({"stops": [[0, [1, 2, 3]]]})", Kind::Refused, std::nullopt,
         "value must be an array of 3 numbers"},
    });
}

TEST(ConvertPropertyValue, TokensInTextFieldsAndIcons) {
    // With tokens on, a string holding a complete pair of braces becomes a format expression, and
    // empty braces read the property with the empty name. An unclosed brace is plain text, so the
    // value stays constant. Strings inside a function's stops are treated the same way.
    checkRows<Formatted>({
        {R"("{name}")", Kind::Expression, std::nullopt, R"(["format",["to-string",["get","name"]],{}])", true,
         true},
        {R"("{}")", Kind::Expression, std::nullopt, R"(["format",["to-string",["get",""]],{}])", true, true},
        {R"("abc")", Kind::Constant, formattedText("abc"), {}, true, true},
        {R"("a{b")", Kind::Constant, formattedText("a{b"), {}, true, true},
        {R"("{name}")", Kind::Constant, formattedText("{name}")},
        // Only the first section is read for tokens.
        {R"([["{a}", {}], ["b", {}]])", Kind::Expression, std::nullopt,
         R"(["format",["to-string",["get","a"]],{}])", true, true},
        {"[]", Kind::Constant, Formatted(std::vector<FormattedSection>{}), {}, true, true},
        {"5", Kind::Refused, std::nullopt, "Formatted must be plain string or array type.", true, true},
        {R"({"stops": [[0, "{name}"]]})", Kind::Expression, std::nullopt,
         R"(["step",["zoom"],["format",["to-string",["get","name"]],{}]])", true, true},
    });
    // Text around a token is joined to it with concat. An explicit image expression stays an
    // expression even though its argument is constant, unlike the arithmetic that folds for
    // numbers.
    checkRows<Image>({
        {R"("{shield}-x")", Kind::Expression, std::nullopt, R"(["image",["concat",["get","shield"],"-x"]])",
         true, true},
        {R"("plain")", Kind::Constant, Image("plain"), {}, true, true},
        {R"("{shield}")", Kind::Constant, Image("{shield}")},
        {R"(["image", "a"])", Kind::Expression, std::nullopt, R"(["image","a"])"},
    });
}
