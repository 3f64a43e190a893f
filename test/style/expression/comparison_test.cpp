/*
 * Tests equality and ordering of values, with and without a collator as third argument.
 * Expressions are parsed from JSON and evaluated against an empty context or a stub feature, and
 * the outcome is compared as text. Operand types known to the parser are rejected there; those
 * read from a feature are checked at evaluation, where a mismatch makes equality false but
 * ordering an error. The final test covers equality between expressions, serialization and
 * folding.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/comparison.hpp>
#include <vlr/style/expression/dsl.hpp>

#include <gtest/gtest.h>

using vlr::CanonicalTileID;
using vlr::Color;
using vlr::FeatureType;
using vlr::GeometryCollection;
using vlr::GeometryCoordinate;
using vlr::GeometryCoordinates;
using vlr::Point;
using vlr::PropertyMap;
namespace style = vlr::style;
using namespace vlr::style::expression;
using vlr::test::evaluateJSON;
using vlr::test::parseExpression;

TEST(Comparison, ParseErrors) {
    // The leading index names the argument at fault, counting the operator as 0, and nested errors
    // add a further index such as [1][0]. In the "<" rows the first operand that cannot be ordered
    // is named: [1] for true, [2] for null after a valid 1. Messages about the pair as a whole
    // have no index.
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["==", 1])", "Expected two or three arguments."},
        {R"(["==", 1, 2, 3, 4])", "Expected two or three arguments."},
        {R"(["==", 1, "a"])", "Cannot compare types 'number' and 'string'."},
        {R"(["<", true, false])", "[1]: \"<\" comparisons are not supported for type 'boolean'."},
        {R"(["<", 1, null])", "[2]: \"<\" comparisons are not supported for type 'null'."},
        {R"(["==", ["literal", [1, 2]], 1])",
         "[1]: \"==\" comparisons are not supported for type 'array<number, 2>'."},
        {R"(["==", 1, 1, ["collator", {}]])", "Cannot use collator to compare non-string types."},
        {R"(["==", "a", "b", 5])", "[3]: Expected collator but found number instead."},
        {R"(["==", ["linear"], 1])",
         "[1][0]: Unknown expression \"linear\". If you wanted a literal array, use "
         "[\"literal\", [...]]."},
    };
    vlr::test::expectParseErrors(cases);
}

TEST(Comparison, Evaluation) {
    vlr::test::StubFeature feature;
    // The property one is stored as an unsigned integer and two as a double, so the numeric rows
    // also show that values compare across storage types.
    feature.properties = {{"one", std::uint64_t(1)},
                          {"two", 2.0},
                          {"x", std::string("x")},
                          {"a", std::string("a")},
                          {"nothing", vlr::NullValue{}}};
    EvaluationContext context;
    context.feature = &feature;
    struct Case {
        const char* json;
        const char* result;
    };
    // A get has no known type, so comparing it with "a" parses and simply gives false, whereas "<"
    // between a number and a string fails at evaluation. A missing property reads as null, like
    // the stored null. Without a collator strings compare by bytes: a is 0x61 and B is 0x42, so
    // "a" is not less than "B", and é begins with 0xC3, above z at 0x7A. 0/0 gives NaN, for which
    // both "<" and ">=" are false.
    const Case cases[] = {
        {R"(["==", true, false])", "false"},
        {R"(["==", null, null])", "true"},
        {R"(["!=", 1, 2])", "true"},
        {R"(["==", ["get", "one"], "a"])", "false"},
        {R"(["==", ["get", "one"], 1])", "true"},
        {R"(["!=", ["get", "one"], "1"])", "true"},
        {R"(["<", ["get", "one"], ["get", "two"]])", "true"},
        {R"([">=", ["get", "one"], ["get", "two"]])", "false"},
        {R"(["<", ["get", "one"], ["get", "x"]])",
         R"(error: Expected arguments for "<" to be (string, string) or (number, number), but found (number, string) instead.)"},
        {R"(["<=", ["get", "nothing"], ["get", "missing"]])",
         R"(error: Expected arguments for "<=" to be (string, string) or (number, number), but found (null, null) instead.)"},
        // The left operand is asserted to be a number before any comparison.
        {R"(["<", ["get", "x"], 5])",
         "error: Expected value to be of type number, but found string instead."},
        {R"(["<", "a", "B"])", "false"},
        {R"(["<", "ab", "abc"])", "true"},
        {R"([">", "é", "z"])", "true"}, // bytes, not letters
        {R"(["<", 1, ["/", 0, 0]])", "false"},
        {R"([">=", ["/", 0, 0], 1])", "false"},
        {R"(["<=", 2, 2])", "true"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, context), c.result) << c.json;
    }
}

TEST(Comparison, CollatorSensitivity) {
    struct Case {
        const char* lhs;
        const char* rhs;
        const char* options;
        bool equal;
    };
    // Each flag makes one kind of difference count. "Ångström" and "angstrom" differ in case and
    // in accents, so either flag alone is enough to make them unequal, while with neither they are
    // equal.
    const Case cases[] = {
        {"A", "a", "{}", true},
        {"A", "a", R"({"case-sensitive": true})", false},
        {"e", "é", "{}", true},
        {"e", "é", R"({"diacritic-sensitive": true})", false},
        {"Ångström", "angstrom", "{}", true},
        {"Ångström", "angstrom", R"({"case-sensitive": true})", false},
        {"Ångström", "angstrom", R"({"diacritic-sensitive": true})", false},
        {"façade", "FACADE", R"({"locale": "fr"})", true},
        {"a", "b", "{}", false},
    };
    for (const auto& c : cases) {
        const std::string json =
            std::string(R"(["==", ")") + c.lhs + R"(", ")" + c.rhs + R"(", ["collator", )" + c.options + "]]";
        EXPECT_EQ(evaluateJSON(json), c.equal ? "true" : "false") << json;
        // The first five characters are the bracket and the quoted "==", so cutting them off and
        // putting "!=" in front gives the same operands and collator under the opposite operator.
        const std::string notEqual = "[\"!=\"" + json.substr(5);
        EXPECT_EQ(evaluateJSON(notEqual), c.equal ? "false" : "true") << notEqual;
    }
    // Collation puts letters in alphabetical order whatever their case.
    EXPECT_EQ(evaluateJSON(R"(["<", "a", "B", ["collator", {}]])"), "true");
    // The same operands without a collator compare by bytes, and the order is reversed.
    EXPECT_EQ(evaluateJSON(R"(["<", "a", "B"])"), "false");
    // With accents counted, é sorts after its base letter.
    EXPECT_EQ(evaluateJSON(R"([">=", "é", "e", ["collator", {"diacritic-sensitive": true}]])"), "true");
}

TEST(Comparison, CollatorOnValues) {
    vlr::test::StubFeature feature;
    feature.properties = {{"one", 1.0}, {"a", std::string("A")}};
    EvaluationContext context;
    context.feature = &feature;
    struct Case {
        const char* json;
        const char* result;
    };
    // The collator matters once both operands turn out to be strings. With the number 1 on the
    // left, equality is false at once and the failing locale goes unnoticed; with "A" on the left
    // the locale is evaluated and its error is the result. Ordering accepts string pairs alone
    // here, so two numbers, fine without a collator, are an error. An operand that fails its own
    // type assertion passes that error on.
    const Case cases[] = {
        // Equality of a non-string needs no collation, and the failing
        // collator is never evaluated.
        {R"(["==", ["get", "one"], "a", ["collator", {"locale": ["error", "x"]}]])", "false"},
        {R"(["==", ["get", "a"], "a", ["collator", {}]])", "true"},
        {R"(["==", ["get", "a"], "a", ["collator", {"locale": ["error", "broken locale"]}]])",
         "error: broken locale"},
        // Ordering of non-strings with a collator has no meaning.
        {R"(["<", ["get", "one"], ["get", "a"], ["collator", {}]])",
         R"(error: Expected arguments for "<" to be (string, string), but found (number, string) instead.)"},
        {R"(["<", ["get", "one"], 2, ["collator", {}]])",
         R"(error: Expected arguments for "<" to be (string, string), but found (number, number) instead.)"},
        {R"(["<", ["get", "a"], ["get", "missing"], ["collator", {}]])",
         R"(error: Expected arguments for "<" to be (string, string), but found (string, null) instead.)"},
        {R"(["==", "a", ["string", ["get", "one"]], ["collator", {}]])",
         "error: Expected value to be of type string, but found number instead."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(evaluateJSON(c.json, context), c.result) << c.json;
    }
}

TEST(Comparison, ExpressionProperties) {
    // The untyped get keeps the comparison from folding, so the parsed expression can be examined
    // as a comparison.
    auto plain = parseExpression(R"(["==", ["get", "a"], "b"])").expression;
    auto again = parseExpression(R"(["==", ["get", "a"], "b"])").expression;
    auto collated = parseExpression(R"(["==", ["get", "a"], "b", ["collator", {}]])").expression;
    auto other = parseExpression(R"(["!=", ["get", "a"], "b"])").expression;
    ASSERT_TRUE(plain && again && collated && other);
    EXPECT_TRUE(*plain == *again);
    EXPECT_FALSE(*plain == *other);
    // Equality stays symmetric between the plain and the collator form.
    EXPECT_FALSE(*plain == *collated);
    EXPECT_FALSE(*collated == *plain);
    // Both answers are listed even though the operands are unknown, as equality cannot give
    // anything but true or false.
    EXPECT_EQ(plain->possibleOutputs(), (std::vector<std::optional<Value>>{Value(true), Value(false)}));
    // The collator is written as a fourth element after the two operands, with its default flags
    // spelled out.
    EXPECT_EQ(
        collated->serialize(),
        vlr::Value(std::vector<vlr::Value>{
            std::string("=="), std::vector<vlr::Value>{std::string("get"), std::string("a")},
            std::string("b"),
            std::vector<vlr::Value>{std::string("collator"), PropertyMap{{"case-sensitive", false},
                                                                         {"diacritic-sensitive", false}}}}));
    EXPECT_TRUE(collated->has(Dependency::Feature));
    // A constant comparison folds to its value.
    auto folded = parseExpression(R"(["<", 1, 2])").expression;
    ASSERT_TRUE(folded);
    // Both operands are constants and no collator is involved, so the parser replaces the call
    // with a literal.
    EXPECT_EQ(folded->kind(), ExpressionKind::Literal);
}
