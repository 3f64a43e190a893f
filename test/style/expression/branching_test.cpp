/*
 * Checks what the any, all, case, coalesce, image and match expressions parse to, evaluate to and
 * serialize as. Most tests walk a table of JSON expressions, hand each to evaluated() and compare
 * the text it returns: a parse failure starts with "parse: ", an evaluation failure with "error:
 * ", and a success is the JSON of the value. Where that text is not enough, parseExpression gives
 * access to the parsed object. The last test skips expressions and converts style values to Image.
 * A context holds only pointers to its feature and image set, so these locals have to outlive the
 * evaluations.
 */
#include "expression_test_util.hpp"

#include <vlr/style/conversion/image.hpp>
#include <vlr/style/expression/case.hpp>

#include <set>

using namespace vlr::style::expression;
using vlr::test::evaluated;

namespace {

// Pairs an expression with the exact text expected for it. In SerializesAndCompares the text is
// the serialized form of the expression, so the "parse: " and "error: " prefixes do not apply
// there.
struct Row {
    const char* json;
    const char* result;
};

} // namespace

// With no operands, any is false and all is true. An operand whose type is unknown at parse time
// is checked for being boolean when it is reached: ["any", ["get", "missing"], true] fails on the
// null although a true follows.
TEST(ExpressionBranching, AnyAllCase) {
    vlr::test::StubFeature f;
    // k is a real boolean and can serve as a condition. s is a string, so ["boolean", ["get",
    // "s"]] fails whenever it is evaluated, which reveals whether an operand was reached.
    f.properties = {{"k", true}, {"s", std::string("x")}};
    EvaluationContext context;
    context.feature = &f;
    // The arguments of case are pairs of condition and output, then one fallback, hence the odd
    // count: true, 1, false, 2 makes four and is refused. The first output fixes the type of the
    // later ones, so after a 1 the "x" at index 3 is reported as a number expected. Indexes count
    // the operator name as 0.
    const Row cases[] = {
        {R"(["any"])", "false"},
        {R"(["all"])", "true"},
        {R"(["any", true, ["get", "k"]])", "true"},
        // Short-circuiting: the failing input is never evaluated.
        {R"(["all", false, ["boolean", ["get", "s"]]])", "false"},
        {R"(["all", true, ["boolean", ["get", "s"]]])",
         "error: Expected value to be of type boolean, but found string instead."},
        {R"(["any", ["get", "missing"], true])",
         "error: Expected value to be of type boolean, but found null instead."},
        {R"(["any", 1, ["linear"]])", "parse: [1]: Expected boolean but found number instead."},
        {R"(["case", true])", "parse: Expected at least 3 arguments, but found only 1."},
        {R"(["case", true, 1])", "parse: Expected at least 3 arguments, but found only 2."},
        {R"(["case", true, 1, false, 2])", "parse: Expected an odd number of arguments"},
        {R"(["case", ["get", "k"], 1, "x"])", "parse: [3]: Expected number but found string instead."},
        {R"(["case", ["!", ["get", "k"]], 1, ["get", "k"], 2, 3])", "2"},
        {R"(["case", ["!", ["get", "k"]], 1, 3])", "3"},
        {R"(["case", ["boolean", ["get", "s"]], 1, true, 2, 3])",
         "error: Expected value to be of type boolean, but found string instead."},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // source tells which row it was.
    for (const auto& c : cases) {
        EXPECT_EQ(evaluated(c.json, context), c.result) << c.json;
    }
    // Built directly from an empty operand list, these must still serialize as an array holding
    // just the operator name.
    EXPECT_EQ(vlr::test::jsonOf(Any({}).serialize()), R"(["any"])");
    EXPECT_EQ(vlr::test::jsonOf(All({}).serialize()), R"(["all"])");
    auto branches = vlr::test::parseExpression(R"(["case", ["get", "k"], "a", "b"])");
    ASSERT_TRUE(branches.expression);
    // possibleOutputs lists the results in source order with the fallback last. The condition
    // ["get", "k"] is not among them, which is why two entries are expected and not three.
    auto outputs = branches.expression->possibleOutputs();
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(*outputs[0], Value(std::string("a")));
    EXPECT_EQ(*outputs[1], Value(std::string("b")));
}

// coalesce gives the first argument that is not null, but an error is not skipped: ["number",
// ["get", "s"]] fails although 0 follows. An image that is not available is passed over like a
// null. With only b available, images a and b give b, while a and c give a, the first one, marked
// unavailable.
TEST(ExpressionBranching, CoalesceAndImages) {
    vlr::test::StubFeature f;
    // n is present and null, while "missing" and "b" are absent as properties; coalesce treats
    // both kinds alike. That b is also the name of an available image has no bearing on ["get",
    // "b"].
    f.properties = {{"a", std::string("A")}, {"s", std::string("x")}, {"n", vlr::Value()}};
    const std::set<std::string> images = {"b"};
    EvaluationContext context;
    context.feature = &f;
    context.availableImages = &images;
    const struct {
        const char* json;
        // Type demanded of the outermost expression, or nullopt for no demand. It can change the
        // result: image a followed by the missing property x gives null without it, but the
        // unavailable image a when an image is expected.
        std::optional<ValueType> expected;
        const char* result;
    } cases[] = {
        {R"(["coalesce"])", std::nullopt, "parse: Expected at least one argument."},
        {R"(["coalesce", ["get", "n"], ["get", "a"], "none"])", std::nullopt, "\"A\""},
        {R"(["coalesce", ["get", "n"], ["get", "b"], "none"])", std::nullopt, "\"none\""},
        {R"(["coalesce", ["get", "missing"]])", std::nullopt, "null"},
        {R"(["coalesce", ["number", ["get", "s"]], 0])", std::nullopt,
         "error: Expected value to be of type number, but found string instead."},
        {R"(["coalesce", 1, "x"])", std::nullopt, "parse: [2]: Expected number but found string instead."},
        {R"(["coalesce", ["get", "a"], 0])", ValueType(type::Number),
         "error: Expected value to be of type number, but found string instead."},
        {R"(["coalesce", ["image", "a"], ["image", "b"]])", std::nullopt, R"({"name":"b","available":true})"},
        {R"(["coalesce", ["image", "a"], ["image", "c"]])", std::nullopt,
         R"({"name":"a","available":false})"},
        {R"(["coalesce", ["image", "a"], ["get", "x"]])", std::nullopt, "null"},
        {R"(["coalesce", ["image", "a"], ["get", "x"]])", ValueType(type::Image),
         R"({"name":"a","available":false})"},
        {R"(["image", "b"])", std::nullopt, R"({"name":"b","available":true})"},
        {R"(["image", ["get", "a"]])", std::nullopt, R"({"name":"A","available":false})"},
        {R"(["image"])", std::nullopt, "parse: Invalid number of arguments for 'image' expression."},
        {R"(["image", "b", "ignored"])", std::nullopt, R"({"name":"b","available":true})"},
        {R"(["image", 5])", std::nullopt, "parse: [1]: Expected string but found number instead."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluated(c.json, context, c.expected), c.result) << c.json;
    }
    // Without a set of available images no image is available.
    EXPECT_EQ(evaluated(R"(["image", "b"])"), R"({"name":"b","available":false})");

    // The number assertion goes around the whole coalesce and not around the inner get. Placed
    // inside, it would reject a null before the fallback 0 could be reached. Parsed without an
    // expected type, the same expression has type value, since the type of a property is unknown
    // until evaluation.
    auto typed = vlr::test::parseExpression(R"(["coalesce", ["get", "a"], 0])", ValueType(type::Number));
    ASSERT_TRUE(typed.expression);
    EXPECT_EQ(vlr::test::jsonOf(typed.expression->serialize()), R"(["number",["coalesce",["get","a"],0]])");
    auto numbers = vlr::test::parseExpression(R"(["coalesce", ["get", "a"], 0])");
    EXPECT_EQ(toString(numbers.expression->type()), "value");
    // Even with a constant name the result depends on which images are available, and the
    // dependency has to say so.
    auto image = vlr::test::parseExpression(R"(["image", "x"])");
    EXPECT_TRUE(image.expression->has(Dependency::Image));
}

// Labels are integers, strings or non-empty arrays of one of these, all of one type and unique
// within and across branches: in [1, 2], "a", 2, "b", "c" the 2 at index 4 repeats. The limit
// 9007199254740991 is 2^53 - 1, up to which a double holds each integer exactly. If the input has
// a known type that differs from the labels, the error points at the input, index 1.
TEST(ExpressionMatch, LabelRules) {
    // The arguments are the input, pairs of label and output, and a fallback, so their count is
    // even: the input with 1, "a", 2, "b" makes five and is refused.
    const Row cases[] = {
        {R"(["match", ["get", "k"], 1, "a"])", "parse: Expected at least 4 arguments, but found only 3."},
        {R"(["match", ["get", "k"], 1, "a", 2, "b"])", "parse: Expected an even number of arguments."},
        {R"(["match", ["get", "k"], [], "a", "b"])", "parse: [2]: Expected at least one branch label."},
        {R"(["match", ["get", "k"], 1.5, "a", "b"])",
         "parse: [2]: Numeric branch labels must be integer values."},
        {R"(["match", ["get", "k"], 9007199254740992, "a", "b"])",
         "parse: [2]: Branch labels must be integers no larger than 9007199254740991."},
        {R"(["match", ["get", "k"], 1e300, "a", "b"])",
         "parse: [2]: Branch labels must be integers no larger than 9007199254740991."},
        {R"(["match", ["get", "k"], -9007199254740992, "a", "b"])",
         "parse: [2]: Branch labels must be integers no larger than 9007199254740991."},
        {R"(["match", ["get", "k"], true, "a", "b"])",
         "parse: [2]: Branch labels must be numbers or strings."},
        {R"(["match", ["get", "k"], null, "a", "b"])",
         "parse: [2]: Branch labels must be numbers or strings."},
        {R"(["match", ["get", "k"], {}, "a", "b"])", "parse: [2]: Branch labels must be numbers or strings."},
        {R"(["match", ["get", "k"], [1, "x"], "a", "b"])",
         "parse: [2]: Expected number but found string instead."},
        {R"(["match", ["get", "k"], 1, "a", "b", "c", "d"])",
         "parse: [4]: Expected number but found string instead."},
        {R"(["match", ["get", "k"], [1, 2], "a", 2, "b", "c"])", "parse: [4]: Branch labels must be unique."},
        {R"(["match", ["get", "k"], [1, 1], "a", "c"])", "parse: [2]: Branch labels must be unique."},
        {R"(["match", ["to-string", ["get", "k"]], 1, "a", "b"])",
         "parse: [1]: Expected number but found string instead."},
        {R"(["match", ["get", "k"], 1, "a", 2])", "parse: [4]: Expected string but found number instead."},
        {R"(["match", ["get", "k"], 9007199254740991, "a", -9007199254740991, "b", "c"])",
         "error: Feature data is unavailable in the current evaluation context."},
    };
    // No feature is supplied, so a row that parses ends in the feature data error. The last row
    // relies on this to show that both limits, positive and negative, are accepted as labels.
    for (const auto& c : cases) {
        EXPECT_EQ(evaluated(c.json), c.result) << c.json;
    }
}

// An input of the wrong type selects the fallback instead of failing, unless the expression itself
// asserts a type, as the last row does. Label 1 matches 1 stored as a double or as an integer, but
// 1.5 is not truncated to it, nor does 1e300 turn into label 0.
TEST(ExpressionMatch, Selects) {
    const struct {
        const char* json;
        // Feature properties for this row. An empty map leaves k missing, which selects the
        // fallback just as a null k does.
        vlr::PropertyMap properties;
        const char* result;
    } cases[] = {
        {R"(["match", ["get", "k"], 1, "a", "b"])", {{"k", 1.0}}, "\"a\""},
        {R"(["match", ["get", "k"], 1, "a", "b"])", {{"k", std::int64_t(1)}}, "\"a\""},
        {R"(["match", ["get", "k"], 1, "a", "b"])", {{"k", 1.5}}, "\"b\""},
        {R"(["match", ["get", "k"], 1, "a", "b"])", {{"k", std::string("1")}}, "\"b\""},
        {R"(["match", ["get", "k"], 1, "a", "b"])", {{"k", vlr::Value()}}, "\"b\""},
        {R"(["match", ["get", "k"], 1, "a", "b"])", {}, "\"b\""},
        {R"(["match", ["get", "k"], 0, "a", "b"])", {{"k", 1e300}}, "\"b\""},
        {R"(["match", ["get", "k"], "1", "a", "b"])", {{"k", std::string("1")}}, "\"a\""},
        {R"(["match", ["get", "k"], "1", "a", "b"])", {{"k", 1.0}}, "\"b\""},
        {R"(["match", ["get", "k"], ["é", "ü"], "umlaut", "other"])",
         {{"k", std::string("ü")}},
         "\"umlaut\""},
        {R"(["match", ["number", ["get", "k"]], 1, "a", "b"])",
         {{"k", std::string("x")}},
         "error: Expected value to be of type number, but found string instead."},
    };
    for (const auto& c : cases) {
        // A new feature for each row keeps properties from carrying over to the next one.
        vlr::test::StubFeature f;
        f.properties = c.properties;
        EvaluationContext context;
        context.feature = &f;
        EXPECT_EQ(evaluated(c.json, context), c.result) << c.json;
    }
}

// Serialization follows label order, not source order, so the output can differ from the input:
// [3, 1] becomes [1,3]. Labels of one branch stay grouped, but separate branches with equal
// outputs are not merged: 2, "y", 1, "y" comes back as 1, "y", 2, "y".
TEST(ExpressionMatch, SerializesAndCompares) {
    const Row cases[] = {
        {R"(["match", ["get", "k"], [3, 1], "x", 2, "y", "z"])",
         R"(["match",["get","k"],[1,3],"x",2,"y","z"])"},
        {R"(["match", ["get", "k"], 2, "y", 1, "y", "z"])", R"(["match",["get","k"],1,"y",2,"y","z"])"},
        {R"(["match", ["get", "k"], ["b", "a"], 1, "c", 2, 0])",
         R"(["match",["get","k"],["a","b"],1,"c",2,0])"},
    };
    for (const auto& c : cases) {
        auto parsed = vlr::test::parseExpression(c.json);
        ASSERT_TRUE(parsed.expression) << parsed.errors;
        EXPECT_EQ(vlr::test::jsonOf(parsed.expression->serialize()), c.result) << c.json;
    }
    // The first two differ only in the label, 1 against "1", and must compare unequal. The third
    // is parsed separately from the same source, so equality has to rest on content and not on
    // identity.
    auto numbers = vlr::test::parseExpression(R"(["match", ["get", "k"], 1, "a", "b"])");
    auto strings = vlr::test::parseExpression(R"(["match", ["get", "k"], "1", "a", "b"])");
    auto again = vlr::test::parseExpression(R"(["match", ["get", "k"], 1, "a", "b"])");
    EXPECT_FALSE(*numbers.expression == *strings.expression);
    EXPECT_TRUE(*numbers.expression == *again.expression);
}

// Two shapes convert: a plain string, and an array whose first element is an array starting with a
// string. Later elements are ignored, so [["pin", 1], 2] gives pin. ["pin"] is refused because its
// first element is not itself an array. Arrays without an id and values of another kind get
// different messages.
TEST(ExpressionImage, ConvertsStyleValues) {
    const struct {
        const char* json;
        const char* result; // the id, or the error message
        // Selects how result is read: as the id when true, as the error message when false.
        bool converts;
    } rows[] = {
        {R"("pin")", "pin", true},
        {R"([["pin"]])", "pin", true},
        {R"([["pin", 1], 2])", "pin", true},
        {"[]", "Image has to contain an ID.", false},
        {"[[]]", "Image has to contain an ID.", false},
        {R"(["pin"])", "Image has to contain an ID.", false},
        {"[[5]]", "Image has to contain an ID.", false},
        {"7", "Image must be plain string or array type.", false},
    };
    for (const auto& row : rows) {
        rapidjson::Document document;
        document.Parse(row.json);
        vlr::style::conversion::ConversionError error;
        auto image =
            vlr::style::conversion::convert<Image>(vlr::style::conversion::GenericValue(document), error);
        if (row.converts) {
            ASSERT_TRUE(image) << row.json;
            // A converted image is marked unavailable, as no set of available images takes part in
            // the conversion.
            EXPECT_EQ(*image, Image(row.result, false));
        } else {
            EXPECT_FALSE(image) << row.json;
            EXPECT_EQ(error.message, row.result);
        }
    }
    EXPECT_EQ(Image("x").toObject(),
              vlr::Value(vlr::PropertyMap{{"name", std::string("x")}, {"available", false}}));
}
