/*
 * Checks the expressions that assert a value's type and those that convert a value to another
 * type. Most tests go from JSON text through the evaluated helper, which turns the outcome into
 * one string, so results and failures can share a table. Others build Assertion or Coercion inputs
 * by hand from literals, to reach types and values that are easier to make in code. Serialization
 * is checked separately, since implicit conversions are written differently from the text they
 * came from.
 */
#include "expression_test_util.hpp"

using namespace vlr::style::expression;
using vlr::test::evaluated;

namespace {

struct Row {
    const char* json;
    // The expected text as the helpers give it: plain JSON for a value, or a message starting with
    // "parse: " when parsing already fails and "error: " when evaluation does. In the
    // serialization test it is the expression's own JSON.
    const char* result;
};

vlr::test::StubFeature feature(vlr::PropertyMap properties) {
    vlr::test::StubFeature f;
    f.properties = std::move(properties);
    return f;
}

} // namespace

TEST(ExpressionAssertion, ChecksAndFallsBack) {
    auto f = feature({{"a", std::string("x")}, {"n", 5.0}, {"arr", std::vector<vlr::Value>{1.0, 2.0, 3.0}}});
    EvaluationContext context;
    // The context keeps only a pointer, so the feature must live as long as the context is used.
    context.feature = &f;
    // Inputs are tried in order until one has the asserted type: in the first row "a" is a string
    // and "b" is missing, so the 0 is the result. When a value comes from a feature the mismatch
    // shows at evaluation, but the constant "x" in the last row is already refused by the parser.
    // A given length must match exactly, so an array of three fails an assertion of two.
    const Row cases[] = {
        {R"(["number", ["get", "a"], ["get", "b"], 0])", "0"},
        {R"(["number", ["get", "a"], ["get", "n"]])", "5"},
        {R"(["number", ["get", "a"]])",
         "error: Expected value to be of type number, but found string instead."},
        {R"(["string", ["get", "a"]])", "\"x\""},
        {R"(["array", "number", 2, ["get", "arr"]])",
         "error: Expected value to be of type array<number, 2>, but found array<number, 3> instead."},
        {R"(["array", "number", 3, ["get", "arr"]])", "[1,2,3]"},
        {R"(["array", ["literal", []]])", "[]"},
        {R"(["array", "number", ["literal", []]])", "[]"},
        {R"(["array", "object", ["get", "arr"]])",
         R"(parse: [1]: The item type argument of "array" must be one of string, number, boolean)"},
        {R"(["array", "number", -1, ["get", "arr"]])",
         R"(parse: [2]: The length argument to "array" must be a positive integer literal.)"},
        {R"(["array", "number", 1.5, ["get", "arr"]])",
         R"(parse: [2]: The length argument to "array" must be a positive integer literal.)"},
        {R"(["array", "number", 0, ["get", "arr"]])",
         "error: Expected value to be of type array<number, 0>, but found array<number, 3> instead."},
        {R"(["array", "image", ["get", "arr"]])",
         "error: Expected value to be of type array<string>, but found array<number, 3> instead."},
        {R"(["number"])", "parse: Expected at least one argument."},
        {R"(["number", "x"])", "parse: Expected value to be of type number, but found string instead."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluated(c.json, context), c.result) << c.json;
    }
}

// Whatever the kind of the value, an assertion passes exactly what the subtype rule between the
// asserted type and the value's type passes, and fails with the message naming both.
TEST(ExpressionAssertion, EveryKindAgainstEveryAssertedType) {
    // One array holds only numbers and the other mixes a number with a string, so the item type
    // matters as well as the length.
    const Value values[] = {
        Null,
        true,
        2.5,
        std::string("text"),
        vlr::Color(1, 0, 0, 1),
        vlr::VariableAnchorOffsetCollection(),
        Collator(true, false),
        Formatted("formatted"),
        Image("icon"),
        vlr::Padding(1),
        ValueArray{1.0, 2.0},
        ValueArray{1.0, std::string("mixed")},
        ValueObject{{"k", 1.0}},
    };
    const ValueType asserted[] = {
        type::Null,
        type::Number,
        type::Boolean,
        type::String,
        type::Color,
        type::Padding,
        type::Object,
        type::Value,
        type::Collator,
        type::Formatted,
        type::Image,
        type::VariableAnchorOffsetCollection,
        type::Error,
        type::Array(type::Number),
        type::Array(type::Value, 2),
    };
    // With 13 values, 15 asserted types and two input lists, this runs 390 combinations. The lists
    // are built anew for each one, because the assertion takes ownership of its inputs.
    for (const ValueType& expected : asserted) {
        for (const Value& value : values) {
            for (const bool afterFailure : {false, true}) {
                std::vector<std::unique_ptr<Expression>> inputs;
                if (afterFailure) {
                    // An empty array first: the result where the asserted type takes it, else the
                    // value behind it decides.
                    inputs.push_back(std::make_unique<Literal>(type::Array(type::Value, 0), ValueArray{}));
                }
                inputs.push_back(std::make_unique<Literal>(value));
                const auto assertion = makeTypeAssertion(expected, std::move(inputs));
                const std::string json = stringifyJSON(value);
                const ValueType actual = typeOf(value);
                // The expected text is worked out from isSubtype itself. The test therefore proves
                // that assertions agree with that rule and name both types in order, not that the
                // rule is right; a change to isSubtype moves both sides together.
                const std::string expectedText = isSubtype(expected, actual)
                                                     ? json
                                                     : "error: Expected value to be of type " +
                                                           toString(expected) + ", but found " +
                                                           toString(actual) + " instead.";
                const std::string context = toString(expected) + " of " + json;
                // Where the asserted type takes an empty array, the first input already succeeds
                // and the value behind it is not looked at, so the text worked out above does not
                // apply.
                if (afterFailure && isSubtype(expected, type::Array(type::Value, 0))) {
                    EXPECT_EQ(vlr::test::evaluated(*assertion), "[]") << context;
                    continue;
                }
                // Twice: a failure kept for every evaluation reads the same each time.
                EXPECT_EQ(vlr::test::evaluated(*assertion), expectedText) << context;
                EXPECT_EQ(vlr::test::evaluated(*assertion), expectedText) << context;
            }
        }
    }
}

// The item type and length are written only as far as they are set: an array assertion with
// neither goes back to the short form that holds just its input.
TEST(ExpressionAssertion, SerializesItsType) {
    const Row cases[] = {
        {R"(["array", "number", 2, ["get", "a"]])", R"(["array","number",2,["get","a"]])"},
        {R"(["array", ["get", "a"]])", R"(["array",["get","a"]])"},
        {R"(["number", ["get", "a"]])", R"(["number",["get","a"]])"},
    };
    for (const auto& c : cases) {
        auto parsed = vlr::test::parseExpression(c.json);
        // Checked with ASSERT because the next line dereferences the expression.
        ASSERT_TRUE(parsed.expression) << c.json;
        EXPECT_EQ(vlr::test::jsonOf(parsed.expression->serialize()), c.result) << c.json;
    }
    std::vector<std::unique_ptr<Expression>> inputs;
    inputs.push_back(std::make_unique<Literal>(Value(std::string("a"))));
    inputs.push_back(std::make_unique<Literal>(Value(std::string("b"))));
    // This assertion has an item type, no length and two inputs. The null in the output holds the
    // place of the missing length, so the inputs "a" and "b" still come after it.
    auto assertion = makeTypeAssertion(type::Array(type::String), std::move(inputs));
    EXPECT_EQ(vlr::test::jsonOf(assertion->serialize()), R"(["array","string",null,"a","b"])");
}

// The inputs are constants, so conversion happens while parsing and a failure reads "parse: ".
// Both to-number and to-color move on to the next input when one fails: "a" is no number, so "2"
// gives 2, and "nope" is no colour, so "blue" is used.
TEST(ExpressionCoercion, Converts) {
    // Text is read as a number from its start, after spaces, and whatever follows is ignored:
    // "12abc" gives 12, and "0x-5" gives 0 because no hex digit follows the prefix. A second sign
    // or empty text fails. The value passes through a float before it becomes a double, which is
    // why "0.1" comes back as 0.10000000149011612 and "1e50", beyond the largest float of about
    // 3.4e38, is refused, though "inf" is accepted.
    const Row cases[] = {
        {R"(["to-boolean", 1, 2])", "parse: Expected one argument."},
        {R"(["to-string", 1, 2])", "parse: Expected one argument."},
        {R"(["to-number"])", "parse: Expected at least one argument."},
        {R"(["to-number", "a", "2"])", "2"},
        {R"(["to-number", true])", "parse: Could not convert true to number."},
        {R"(["to-number", "12abc"])", "12"},
        {R"(["to-number", "  12px"])", "12"},
        {R"(["to-number", "0.1"])", "0.10000000149011612"},
        {R"(["to-number", "-0x1A"])", "-26"},
        {R"(["to-number", "1e3"])", "1000"},
        {R"(["to-number", "--5"])", "parse: Could not convert \"--5\" to number."},
        {R"(["to-number", "+-5"])", "parse: Could not convert \"+-5\" to number."},
        {R"(["to-number", "0x-5"])", "0"},
        {R"(["to-number", "0x"])", "0"},
        {R"(["to-number", "inf"])", "Infinity"},
        {R"(["to-number", ""])", "parse: Could not convert \"\" to number."},
        {R"(["to-number", "1e50"])", "parse: Could not convert \"1e50\" to number."},
        {R"(["to-number", null])", "0"},
        {R"(["to-color", ["literal", [255, 0, 0]]])", "\"rgba(255,0,0,1)\""},
        {R"(["to-color", ["literal", [300, 0, 0]]])",
         "parse: Invalid rgba value [300, 0, 0, 1]: 'r', 'g', and 'b' must be between 0 and 255."},
        {R"(["to-color", ["literal", [1, 2]]])", "parse: Invalid rbga value [1,2]: expected an array "
                                                 "containing either three or four numeric values."},
        {R"(["to-color", 5])", "parse: Could not parse color from value '5'"},
        {R"(["to-color", "nope"])", "parse: Could not parse color from value 'nope'"},
        {R"(["to-color", "nope", "blue"])", "\"rgba(0,0,255,1)\""},
        {R"(["to-padding", ["literal", [1, 2]]])", "[1.0,2.0,1.0,2.0]"},
        {R"(["to-padding", ["literal", [1, 2, 3]]])", "[1.0,2.0,3.0,2.0]"},
        {R"(["to-padding", 3])", "[3.0,3.0,3.0,3.0]"},
        {R"(["to-padding", "2"])", "parse: Could not parse padding from value '\"2\"'"},
        {R"(["to-padding", ["literal", [1, 2, 3, 4, 5]]])",
         "parse: Invalid padding value [1,2,3,4,5]: expected an array containing from one to four numeric "
         "values."},
        {R"(["to-boolean", ""])", "false"},
        {R"(["to-boolean", "false"])", "true"},
        {R"(["to-boolean", 0])", "false"},
        {R"(["to-boolean", null])", "false"},
        {R"(["to-string", null])", "\"\""},
        {R"(["to-string", ["literal", [1, "a"]]])", R"("[1,\"a\"]")"},
        // Beyond the 64-bit integers a whole number keeps its floating form.
        {R"(["to-string", 1e300])", "\"1e300\""},
        {R"(["to-string", -1e19])", "\"-10000000000000000000.0\""},
        {R"(["to-string", 123456789012])", "\"123456789012\""},
    };
    // Padding lists fill up in the CSS way: [1, 2] gives 1, 2, 1, 2, and [1, 2, 3] repeats the
    // second value as the fourth. For booleans only the emptiness of a string counts, so "false"
    // is true. Null converts to 0, false or empty text, depending on the target.
    for (const auto& c : cases) {
        EXPECT_EQ(evaluated(c.json), c.result) << c.json;
    }
}

TEST(ExpressionCoercion, AnchorOffsets) {
    // The value is a flat list that alternates an anchor name and a pair of numbers, so its length
    // must be even; an empty list is valid and gives no anchors. The rows each break one rule: a
    // name without its offset, an offset of three numbers, an unknown name, and an offset that is
    // not numeric.
    const Row cases[] = {
        {R"(["top", [0, 1], "left", [2, 0]])", R"(["top",[0.0,1.0],"left",[2.0,0.0]])"},
        {"[]", "[]"},
        {R"(["top", [0, 1], "left"])",
         R"(error: Invalid variableAnchorOffset value ["top",[0,1],"left"]: expected an array containing an even number of values.)"},
        {R"(["top", [0, 1, 2]])",
         R"(error: Invalid variableAnchorOffset value ["top",[0,1,2]]: expected a string value as the first and an array with two elements as the second element of each pair.)"},
        {R"(["up", [0, 1]])",
         R"(error: Invalid variableAnchorOffsetCollection value ["up",[0,1]]: unknown anchor type 'up')"},
        {R"(["top", ["a", 1]])",
         R"(error: Invalid variableAnchorOffset value ["top",["a",1]]: expected the offset of each pair to be an array of two numbers.)"},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        document.Parse(c.json);
        ExpressionParser parser;
        // The JSON becomes a plain value first and is wrapped in a literal by hand, so the array
        // is not parsed as an expression whose first item names an operator.
        auto literal = Literal::convertValue(vlr::style::conversion::GenericValue(document), parser);
        ASSERT_TRUE(literal);
        std::vector<std::unique_ptr<Expression>> inputs;
        inputs.push_back(std::make_unique<Literal>(*literal));
        // Built directly, the coercion is not folded by the parser. It converts when evaluated,
        // and that is why the messages here start with "error: ".
        Coercion coercion(type::VariableAnchorOffsetCollection, std::move(inputs));
        EXPECT_EQ(evaluated(coercion), c.result) << c.json;
    }
}

// The type of a property read is not known while parsing, so in a position that wants formatted
// text or an image the parser wraps it in a conversion. That conversion is written as a full
// format or image expression, with the options object that format needs, and not as the bare get
// it came from.
TEST(ExpressionCoercion, ImplicitFormsSerializeSpecially) {
    // The second argument is the type the position expects; it is what makes the parser add the
    // conversion.
    auto formatted = vlr::test::parseExpression(R"(["get", "t"])", ValueType(type::Formatted));
    ASSERT_TRUE(formatted.expression);
    EXPECT_EQ(vlr::test::jsonOf(formatted.expression->serialize()), R"(["format",["get","t"],{}])");
    auto image = vlr::test::parseExpression(R"(["get", "i"])", ValueType(type::Image));
    ASSERT_TRUE(image.expression);
    EXPECT_EQ(vlr::test::jsonOf(image.expression->serialize()), R"(["image",["get","i"]])");
    // A constant string in an image position folds into an unavailable image.
    EXPECT_EQ(evaluated(R"("pin")", {}, ValueType(type::Image)), R"({"name":"pin","available":false})");
}
