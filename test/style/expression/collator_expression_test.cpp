/*
 * Checks that a collator expression validates its options, evaluates to a value with two
 * sensitivity flags, and compares UTF-8 text by them. Most tests parse JSON text first, then
 * evaluate the result or inspect its dependencies, equality and serialized form; the last one
 * builds Collator values directly and passes them to compare. A locale is parsed and evaluated,
 * and its errors count, but it makes no difference to the resulting value.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/collator_expression.hpp>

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

TEST(CollatorExpression, ParseErrors) {
    // A wrongly typed option is reported at [1], the position of the options object in the array,
    // without naming the option. Errors about the argument list itself carry no position.
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["collator"])", "Expected one argument."},
        {R"(["collator", {}, {}])", "Expected one argument."},
        {R"(["collator", "x"])", "Collator options argument must be an object."},
        {R"(["collator", {"case-sensitive": "yes"}])", "[1]: Expected boolean but found string instead."},
        {R"(["collator", {"diacritic-sensitive": 1}])", "[1]: Expected boolean but found number instead."},
        {R"(["collator", {"locale": true}])", "[1]: Expected string but found boolean instead."},
    };
    vlr::test::expectParseErrors(cases);
}

TEST(CollatorExpression, EvaluatesLocaleFree) {
    // The context is left empty, so the options evaluated here must not need a feature or zoom.
    // EXPECT_TRUE is used because ASSERT_TRUE returns without a value, which a lambda returning a
    // result does not allow.
    const auto evaluate = [](const char* json) {
        auto parsed = parseExpression(json);
        EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
        return parsed.expression->evaluate({});
    };
    const auto plain = evaluate(R"(["collator", {}])");
    const auto french = evaluate(R"(["collator", {"locale": "fr"}])");
    const auto sensitive = evaluate(R"(["collator", {"case-sensitive": true, "diacritic-sensitive": true}])");
    ASSERT_TRUE(plain && french && sensitive);
    // The locale does not take part in the comparison of collator values; the flags do, as the
    // next line shows.
    EXPECT_EQ(*plain, *french);
    EXPECT_NE(*plain, *sensitive);
    const auto& collator = sensitive->get<Collator>();
    EXPECT_TRUE(collator.caseSensitive());
    EXPECT_TRUE(collator.diacriticSensitive());

    // A locale that fails fails the collator, although it would be dropped.
    const auto failing = evaluate(R"(["collator", {"locale": ["error", "no locale"]}])");
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().message, "no locale");
    EXPECT_EQ(evaluateJSON(R"(["resolved-locale", ["collator", {"locale": "de"}]])"), R"("")");
}

TEST(CollatorExpression, ExpressionProperties) {
    auto plain = parseExpression(R"(["collator", {}])").expression;
    auto french = parseExpression(R"(["collator", {"locale": "fr"}])").expression;
    auto again = parseExpression(R"(["collator", {"case-sensitive": false}])").expression;
    ASSERT_TRUE(plain && french && again);
    // Never folded, and always counted as feature data.
    EXPECT_EQ(plain->kind(), ExpressionKind::Collator);
    EXPECT_TRUE(plain->has(Dependency::Feature));
    // The expressions differ although both evaluate to equal collators, because the locale stays
    // part of the expression. Leaving out an option is the same as writing its default, false.
    EXPECT_FALSE(*plain == *french);
    EXPECT_TRUE(*plain == *again);
    // Defaults are written out, so {} serializes with both flags, while locale appears just when
    // it was given.
    EXPECT_EQ(plain->serialize(), vlr::Value(std::vector<vlr::Value>{
                                      std::string("collator"), PropertyMap{{"case-sensitive", false},
                                                                           {"diacritic-sensitive", false}}}));
    EXPECT_EQ(french->serialize(), vlr::Value(std::vector<vlr::Value>{
                                       std::string("collator"), PropertyMap{{"case-sensitive", false},
                                                                            {"diacritic-sensitive", false},
                                                                            {"locale", std::string("fr")}}}));
}

TEST(CollatorExpression, CompareIsSafeOnTruncatedText) {
    const Collator insensitive(false, false);
    const Collator sensitive(true, true);
    // Sequences cut short by the end of the text must not be read past.
    const std::string truncated[] = {"caf\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3"};
    for (const auto& text : truncated) {
        // Text must equal itself even when its last sequence lacks bytes, such as \xC3 without a
        // continuation byte.
        EXPECT_EQ(compare(insensitive, text, text), 0);
        EXPECT_EQ(compare(sensitive, text, text), 0);
        EXPECT_NE(compare(insensitive, text, "zzz"), 0);
    }
    EXPECT_EQ(compare(insensitive, "CAFÉ", "cafe"), 0);
    // A negative result puts the left side first: ignoring case, a sorts before B although the
    // byte of B is smaller.
    EXPECT_LT(compare(insensitive, "apple", "Banana"), 0);
}
