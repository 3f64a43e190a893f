/*
 * Tests reading, searching, measuring and slicing arrays and strings through the at, in, index-of,
 * length and slice expressions. Most tests fill a stub feature, point an evaluation context at it
 * and run a table of JSON expressions, comparing each outcome as text. Arguments read from the
 * feature force the work to happen at evaluation, while literal arguments let the parser check
 * types or prepare a lookup. The last test runs the same searches over a literal array and over an
 * equal property, and expects identical answers from both.
 */
#include "expression_test_util.hpp"

using namespace vlr::style::expression;
using vlr::test::evaluated;

namespace {

// One expression and its outcome as text. A value is written as JSON, so strings keep their
// quotes; a failure while evaluating starts with "error: " and a failure while parsing with
// "parse: ", which lets one table cover all three.
struct Row {
    const char* json;
    const char* result;
};

// Properties read at evaluation, so that nothing folds while parsing.
EvaluationContext withProperties(vlr::test::StubFeature& feature) {
    // The names aeb and ae hold text with é, two bytes in UTF-8, so aeb has four bytes: a, C3, A9,
    // b. Its literal is split before the b because b is a hex digit and would otherwise be read as
    // part of the \xA9 escape.
    feature.properties = {
        {"abc", std::string("abc")},
        {"abcb", std::string("abcb")},
        {"aeb", std::string("a\xC3\xA9"
                            "b")},
        {"ae", std::string("a\xC3\xA9")},
        {"abcdef", std::string("abcdef")},
        {"letters", std::vector<vlr::Value>{std::string("a"), std::string("b"), std::string("c")}},
        {"numbers", std::vector<vlr::Value>{1.0, 2.0, 3.0, 4.0}},
        {"withNull", std::vector<vlr::Value>{1.0, vlr::Value()}},
        {"empty", std::vector<vlr::Value>{}},
        {"five", 5.0},
        {"text", std::string("x")},
        {"object", vlr::PropertyMap{{"a", 1.0}}},
    };
    EvaluationContext context;
    // The context keeps a pointer, so the feature must outlive it. That is why the caller owns the
    // feature and passes it by reference.
    context.feature = &feature;
    return context;
}

} // namespace

TEST(ExpressionCollection, At) {
    vlr::test::StubFeature feature;
    const auto context = withProperties(feature);
    // Positions start at 0 and must be whole numbers within the array; neither rounding nor
    // counting from the end applies. With three letters the last position is 2, hence "3 > 2", and
    // the same message for an empty array gives -1 as the last position. A wrong argument count,
    // or a constant of the wrong type, is already caught while parsing.
    const Row rows[] = {
        {R"(["at", 1, ["literal", ["a", "b", "c"]]])", "\"b\""},
        {R"(["at", 1, ["array", ["get", "letters"]]])", "\"b\""},
        // An element of a constant array read at a position known only per feature.
        {R"(["at", ["number", ["get", "five"]], ["literal", [0, 1, 2, 3, 4, ["x"]]]])", "[\"x\"]"},
        {R"(["at", 3, ["array", ["get", "letters"]]])", "error: Array index out of bounds: 3 > 2."},
        {R"(["at", -1, ["array", ["get", "letters"]]])", "error: Array index out of bounds: -1 < 0."},
        {R"(["at", 1.5, ["array", ["get", "letters"]]])",
         "error: Array index must be an integer, but found 1.5 instead."},
        {R"(["at", 0.5, ["array", ["get", "numbers"]]])",
         "error: Array index must be an integer, but found 0.5 instead."},
        // An empty array has no element to read.
        {R"(["at", 0, ["array", ["get", "empty"]]])", "error: Array index out of bounds: 0 > -1."},
        {R"(["at", 1])", "parse: Expected 2 arguments, but found 1 instead."},
        {R"(["at", "1", ["literal", [1]]])", "parse: [1]: Expected number but found string instead."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evaluated(row.json, context), row.result) << row.json;
    }
    // The result type comes from the element type of the array, so at over an array of strings is
    // known to be a string before anything is evaluated.
    auto typed = vlr::test::parseExpression(R"(["at", 1, ["literal", ["a", "b"]]])");
    EXPECT_EQ(toString(typed.expression->type()), "string");
}

TEST(ExpressionCollection, InAndIndexOf) {
    vlr::test::StubFeature feature;
    const auto context = withProperties(feature);
    // With a string haystack the needle is turned into text first: 1 is found in "a1", and null is
    // found at 2 in "a null". With an array the elements are compared as values. A start is cut to
    // a whole number, so 1.9 searches from 1 and finds the b there, while 2 skips it and finds the
    // one at 3. An empty needle matches at the start itself up to the length of the text: 3 works
    // for "abc", 4 gives -1. Wrong types fail while parsing if the type is known, otherwise at
    // evaluation.
    const Row rows[] = {
        {R"(["in", "b", ["get", "abc"]])", "true"},
        {R"(["in", 1, "a1"])", "true"},
        {R"(["in", true, "x true"])", "true"},
        {R"(["in", "", ["get", "abc"]])", "true"},
        {R"(["in", 2, ["literal", [1, 2]]])", "true"},
        {R"(["in", null, ["literal", [1, null]]])", "false"},
        {R"(["in", "é", ["get", "aeb"]])", "true"},
        {R"(["in", ["literal", [1]], "abc"])", "parse: Expected first argument to be of type boolean, string "
                                               "or number, but found array<number, 1> instead."},
        {R"(["in", ["get", "object"], "abc"])",
         "error: Expected first argument to be of type boolean, string or number, but found object instead."},
        {R"(["in", "a", 5])",
         "parse: Expected second argument to be of type array or string, but found number instead."},
        {R"(["in", "a", ["get", "five"]])",
         "error: Expected second argument to be of type array or string, but found number instead."},
        {R"(["index-of", "b", ["get", "abcb"]])", "1"},
        {R"(["index-of", "b", ["get", "abcb"], 2])", "3"},
        {R"(["index-of", "b", ["get", "abcb"], -5])", "1"},
        {R"(["index-of", "b", ["get", "abcb"], 1.9])", "1"},
        {R"(["index-of", "b", ["get", "abcb"], 99])", "-1"},
        {R"(["index-of", "", ["get", "abc"], 3])", "3"},
        {R"(["index-of", "", ["get", "abc"], 4])", "-1"},
        // Positions count bytes: é is two.
        {R"(["index-of", "é", ["get", "aeb"]])", "1"},
        {R"(["index-of", "b", ["get", "aeb"]])", "3"},
        {R"(["index-of", null, "a null"])", "2"},
        {R"(["index-of", null, ["get", "withNull"]])", "1"},
        {R"(["index-of", 1, "x1"])", "1"},
        {R"(["index-of", 3, ["get", "numbers"], 3])", "-1"},
        {R"(["index-of", "a", ["get", "abc"], ["get", "text"]])",
         "error: Expected third argument to be of type number, but found string instead."},
        {R"(["index-of", "a", ["get", "five"]])",
         "error: Expected second argument to be of type array or string, but found number instead."},
        {R"(["index-of", "a"])", "parse: Expected 2 or 3 arguments, but found 1 instead."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evaluated(row.json, context), row.result) << row.json;
    }
}

TEST(ExpressionCollection, LengthAndSlice) {
    vlr::test::StubFeature feature;
    const auto context = withProperties(feature);
    // A negative bound counts from the end: on the four numbers, 1 to -1 means 1 to 3 and gives
    // [2,3]. Fractions are cut toward zero before that, so -0.5 becomes 0 and keeps the whole
    // text, where rounding down would give -1 and leave just "f". Bounds outside the array or text
    // are limited to its ends, even values as large as 1e300 that fit no integer type, and an end
    // at or before the start gives an empty result.
    const Row rows[] = {
        {R"(["length", ["get", "ae"]])", "3"},
        {R"(["length", ["literal", [1, 2]]])", "2"},
        {R"(["length", 5])", "parse: Expected argument of type string or array, but found number instead."},
        {R"(["length", ["get", "five"]])",
         "error: Expected value to be of type string or array, but found number instead."},
        {R"(["length"])", "parse: Expected one argument, but found 0 instead."},
        {R"(["length", "a", "b"])", "parse: Expected one argument, but found 2 instead."},
        {R"(["slice", ["get", "numbers"], 1])", "[2,3,4]"},
        {R"(["slice", ["get", "numbers"], 1, 3])", "[2,3]"},
        {R"(["slice", ["get", "numbers"], -2])", "[3,4]"},
        {R"(["slice", ["get", "numbers"], 1, -1])", "[2,3]"},
        {R"(["slice", ["get", "numbers"], 3, 1])", "[]"},
        {R"(["slice", ["get", "numbers"], 9, 10])", "[]"},
        // A start before the beginning starts at the beginning.
        {R"(["slice", ["get", "numbers"], -100])", "[1,2,3,4]"},
        {R"(["slice", ["get", "numbers"], -100, 2])", "[1,2]"},
        {R"(["slice", ["get", "abcdef"], -100, 2])", "\"ab\""},
        {R"(["slice", ["get", "numbers"], -2147483648])", "[1,2,3,4]"},
        {R"(["slice", ["get", "numbers"], -1e300, 1e300])", "[1,2,3,4]"},
        {R"(["slice", ["get", "abcdef"], 2, 4])", "\"cd\""},
        {R"(["slice", ["get", "abcdef"], 4, 2])", "\"\""},
        {R"(["slice", ["get", "abcdef"], 10])", "\"\""},
        {R"(["slice", ["get", "abcdef"], 1.7])", "\"bcdef\""},
        {R"(["slice", ["get", "abcdef"], -0.5])", "\"abcdef\""},
        // Slicing cuts bytes, also inside a character.
        {R"(["slice", ["get", "aeb"], 1, 3])", "\"\xC3\xA9\""},
        {R"(["slice", ["get", "aeb"], 0, 2])", "\"a\xC3\""},
        {R"(["slice", ["get", "five"], 0])",
         "error: Expected first argument to be of type array or string, but found number instead."},
        {R"(["slice", ["get", "abc"], ["get", "text"]])",
         "error: Expected value to be of type number, but found string instead."},
        {R"(["slice", ["get", "abc"], 0, ["get", "text"]])",
         "error: Expected value to be of type number, but found string instead."},
        {R"(["slice", ["get", "abc"], ["number", ["get", "text"]]])",
         "error: Expected value to be of type number, but found string instead."},
        {R"(["slice", "abc"])", "parse: Expected 2 or 3 arguments, but found 1 instead."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evaluated(row.json, context), row.result) << row.json;
    }
}

TEST(ExpressionCollection, ArraysTypedErrorParse) {
    // An argument that always fails fits every type; the call then fails when evaluated.
    EXPECT_EQ(evaluated(R"(["at", 0, ["error", "no array"]])"), "error: no array");
    // The same holds for a number argument: the parser accepts the failing operand, and its own
    // message comes out unchanged instead of a type error.
    EXPECT_EQ(evaluated(R"(["+", 1, ["error", "no number"]])"), "error: no number");
}

// "in" and "index-of" over a constant array answer from a lookup built while
// parsing; the same haystack read from a property is searched element by
// element. Both must give the same answers, errors included.
TEST(ExpressionCollection, ConstantHaystackAgreesWithLinearSearch) {
    // NaN does not equal itself, so it checks that the lookup does not find an element which a
    // plain comparison would miss.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The list mixes types that look alike as text, such as 1 and "1", and repeats two values: 1
    // at positions 0 and 9, "b" at 7 and 12. A search from the beginning must report the first of
    // each.
    const char* const haystack = R"([1, "1", true, null, [1], {"a": 1}, -0.0, "b", NaN, 1, false, "", "b"])";
    // Must keep the same elements in the same order as the JSON text above, since the expected
    // positions are shared by both forms. There are 13 elements, at 0 to 12.
    const std::vector<vlr::Value> linear = {1.0,
                                            std::string("1"),
                                            true,
                                            vlr::Value(),
                                            std::vector<vlr::Value>{1.0},
                                            vlr::PropertyMap{{"a", 1.0}},
                                            -0.0,
                                            std::string("b"),
                                            nan,
                                            1.0,
                                            false,
                                            std::string(""),
                                            std::string("b")};
    // One needle with the expected text for both operators, which differ for null and in the
    // wording of their type errors.
    struct Case {
        vlr::Value needle;
        const char* in;
        const char* indexOf;
    };
    // Numbers match by value, not by how they are stored: the integer 1 finds 1.0 at position 0,
    // and 0.0 and -0.0 both find the -0.0 at position 6. Types are kept apart, so the string "1"
    // is found at 1, not at 0. Arrays and objects are refused as needles even though equal
    // elements are in the list.
    const Case cases[] = {
        {1.0, "true", "0"},
        {std::int64_t(1), "true", "0"},
        {std::string("1"), "true", "1"},
        {true, "true", "2"},
        {false, "true", "10"},
        // null is never "in" anything, but "index-of" finds a null element.
        {vlr::Value(), "false", "3"},
        {0.0, "true", "6"},
        {-0.0, "true", "6"},
        {nan, "false", "-1"},
        {std::string("b"), "true", "7"},
        {std::string(""), "true", "11"},
        {std::string("B"), "false", "-1"},
        {2.0, "false", "-1"},
        {std::vector<vlr::Value>{1.0},
         "error: Expected first argument to be of type boolean, string or number, but found array<number, 1> "
         "instead.",
         "error: Expected first argument to be of type boolean, string, number or null, but found "
         "array<number, 1> instead."},
        {vlr::PropertyMap{{"a", 1.0}},
         "error: Expected first argument to be of type boolean, string or number, but found object instead.",
         "error: Expected first argument to be of type boolean, string, number or null, but found object "
         "instead."},
    };
    vlr::test::StubFeature feature;
    feature.properties = {{"h", linear}};
    EvaluationContext context;
    context.feature = &feature;
    const std::string constant = std::string(R"(["literal", )") + haystack + "]";
    for (const auto& c : cases) {
        // The context points at this feature, so replacing the property is enough to change the
        // needle for the next evaluation.
        feature.properties["n"] = c.needle;
        const std::string needle = vlr::test::jsonOf(c.needle);
        // The first form is the constant array, the second reads the equal list from the property;
        // both are held to the same expected text.
        for (const std::string& h : {constant, std::string(R"(["get", "h"])")}) {
            // The needle is read from the feature in both forms, so the call cannot fold to a
            // constant while parsing and the search really runs at evaluation.
            auto in = vlr::test::parseExpression(R"(["in", ["get", "n"], )" + h + "]");
            auto indexOf = vlr::test::parseExpression(R"(["index-of", ["get", "n"], )" + h + "]");
            ASSERT_TRUE(in.expression && indexOf.expression) << h;
            EXPECT_EQ(evaluated(*in.expression, context), c.in) << needle << " in " << h;
            EXPECT_EQ(evaluated(*indexOf.expression, context), c.indexOf) << needle << " in " << h;
        }
    }

    // A start past the first occurrence finds a later one, or none.
    struct Start {
        // The start is JSON text placed into the expression, so a row can give a number or a whole
        // expression such as a get of the wrong type.
        vlr::Value needle;
        const char* start;
        const char* result;
    };
    // Looking for 1 from position 1 skips the one at 0 and finds the one at 9; from 10 there is
    // none left. A negative start means the beginning, not a count from the end as in slice: -3
    // finds "b" at 7, while counting back from 13 would start at 10 and find 12. NaN also starts
    // at the beginning, 6.9 is cut to 6, and 1e30 lies past the end.
    const Start starts[] = {
        {1.0, "0", "0"},
        {1.0, "1", "9"},
        {1.0, "9", "9"},
        {1.0, "10", "-1"},
        {std::string("b"), "8", "12"},
        {-0.0, "6.9", "6"},
        {std::string("b"), "-3", "7"},
        {std::string("b"), "NaN", "7"},
        {std::string("b"), "1e30", "-1"},
        {vlr::Value(), "4", "-1"},
        {std::string("b"), R"(["get", "h"])",
         "error: Expected third argument to be of type number, but found array<value, 13> instead."},
        // The needle is checked before the start.
        {vlr::PropertyMap{}, R"(["get", "h"])",
         "error: Expected first argument to be of type boolean, string, number or null, but found object "
         "instead."},
    };
    for (const auto& s : starts) {
        feature.properties["n"] = s.needle;
        for (const std::string& h : {constant, std::string(R"(["get", "h"])")}) {
            auto indexOf =
                vlr::test::parseExpression(R"(["index-of", ["get", "n"], )" + h + ", " + s.start + "]");
            ASSERT_TRUE(indexOf.expression) << h;
            EXPECT_EQ(evaluated(*indexOf.expression, context), s.result)
                << vlr::test::jsonOf(s.needle) << " from " << s.start << " in " << h;
        }
    }

    // An error of the needle passes through; a constant haystack cannot fail.
    auto failing = vlr::test::parseExpression(R"(["in", ["number", ["get", "h"]], ["literal", [1, 2]]])");
    ASSERT_TRUE(failing.expression);
    // The property h is an array, so the number assertion around the needle fails first, and its
    // message is returned in place of a false answer.
    EXPECT_EQ(evaluated(*failing.expression, context),
              "error: Expected value to be of type number, but found array<value, 13> instead.");
}
