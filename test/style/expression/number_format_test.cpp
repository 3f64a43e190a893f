/*
 * Covers the number-format operator: the messages for malformed options, locale and currency
 * output, the limits on fraction digits, and serialisation. Evaluated results are compared as JSON
 * text, so an expected string includes its surrounding quotes. The digit limits are tested twice,
 * first on the helper alone and then through a whole expression, to show that the operator really
 * applies them.
 */
#include "operator_test_support.hpp"
#include "parse_errors.hpp"

#include <vlr/style/expression/number_format.hpp>

#include <gtest/gtest.h>

#include <limits>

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

TEST(NumberFormat, ParseErrors) {
    // The counts in the messages leave out the operator name. A wrongly typed argument or option
    // gives two lines, the nested type error first and then the operator's own message saying
    // which part failed.
    const vlr::test::ParseErrorCase cases[] = {
        {R"(["number-format", 1])", "Expected two arguments, but found 1 instead."},
        {R"(["number-format", 1, {}, 2])", "Expected two arguments, but found 3 instead."},
        {R"(["number-format", "x", {}])",
         "[1]: Expected number but found string instead.\nFailed to parse the number."},
        {R"(["number-format", 1, 5])", "Number-format options argument must be an object."},
        {R"(["number-format", 1, {"locale": 5}])",
         "[1]: Expected string but found number instead.\nNumber-format locale parsing failed."},
        {R"(["number-format", 1, {"currency": true}])",
         "[1]: Expected string but found boolean instead.\nNumber-format currency parsing failed."},
        {R"(["number-format", 1, {"min-fraction-digits": "1"}])",
         "[1]: Expected number but found string instead.\nNumber-format min-fraction-digits parsing failed."},
        {R"(["number-format", 1, {"max-fraction-digits": null}])",
         "[1]: Expected number but found null instead.\nNumber-format max-fraction-digits parsing failed."},
    };
    vlr::test::expectParseErrors(cases);
}

TEST(NumberFormat, Locales) {
    struct Case {
        const char* json;
        const char* result;
    };
    // The maximum also pads: 3 with a maximum of 2 becomes "3.00", and with no maximum given 12.5
    // gets three digits. A fractional limit is cut, so 2.9 acts as 2. The euro row escapes the
    // no-break space before the sign, since an ordinary space would look the same but not match.
    const Case cases[] = {
        {R"(["number-format", 1234.5, {"locale": "en", "max-fraction-digits": 2}])", R"("1,234.50")"},
        {R"(["number-format", 1234.5, {"locale": "de", "max-fraction-digits": 2}])", R"("1.234,50")"},
        {R"(["number-format", 3, {"locale": "en", "max-fraction-digits": 2}])", R"("3.00")"},
        {R"(["number-format", 12.5, {"locale": "en"}])", R"("12.500")"},
        {R"(["number-format", 2.25, {"locale": "en", "max-fraction-digits": 2.9}])", R"("2.25")"},
        {R"(["number-format", 1234.5, {"locale": "en", "currency": "USD"}])", R"("$1,234.50")"},
        {R"(["number-format", 1234.5, {"locale": "de", "currency": "EUR"}])", "\"1.234,50\u00a0\u20ac\""},
        {R"(["number-format", ["get", "x"], {}])",
         "error: Feature data is unavailable in the current evaluation context."},
        {R"(["number-format", 1, {"locale": ["error", "no locale"]}])", "error: no locale"},
    };
    for (const auto& c : cases) {
        // No context is passed, so the row that reads a property must report missing feature data.
        EXPECT_EQ(evaluateJSON(c.json), c.result) << c.json;
    }
}

TEST(NumberFormat, FractionDigitsAreClamped) {
    struct Case {
        double digits;
        unsigned expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double to unsigned is undefined in C++ when the truncated value does not fit,
    // as with -1.5, 1e300 or NaN, so the range must be settled before any conversion. The accepted
    // range is 0 to 20, and NaN counts as 0.
    const Case cases[] = {
        {2.9, 2}, {-1.5, 0}, {-1, 0}, {0, 0}, {20, 20}, {255, 20}, {1e300, 20}, {-inf, 0}, {nan, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fractionDigits(c.digits), c.expected) << c.digits;
    }
    // A negative maximum would otherwise ask the formatter for 255 digits.
    EXPECT_EQ(evaluateJSON(R"(["number-format", 2.25, {"locale": "en", "max-fraction-digits": -1}])"),
              R"("2")");
    const std::string many =
        evaluateJSON(R"(["number-format", 0.5, {"locale": "en", "max-fraction-digits": 1000}])");
    // The quoted text has 3 characters for the opening quote and "0.", then 20 digits, then the
    // closing quote: 24 in all, although 1000 digits were requested.
    EXPECT_EQ(many.size(), std::string(R"("0.)").size() + 20 + 1) << many;
}

TEST(NumberFormat, ExpressionProperties) {
    auto plain = parseExpression(R"(["number-format", ["get", "n"], {}])").expression;
    auto full = parseExpression(R"(["number-format", ["get", "n"], {"locale": "en", "currency": "EUR",
                                    "min-fraction-digits": 1, "max-fraction-digits": 2}])")
                    .expression;
    ASSERT_TRUE(plain && full);
    // The untyped get is written back inside a number assertion, and the empty options object is
    // kept.
    EXPECT_EQ(plain->serialize(),
              vlr::Value(std::vector<vlr::Value>{
                  std::string("number-format"),
                  std::vector<vlr::Value>{std::string("number"),
                                          std::vector<vlr::Value>{std::string("get"), std::string("n")}},
                  PropertyMap{}}));
    EXPECT_TRUE(full->has(Dependency::Feature));
    for (const auto* e : {plain.get(), full.get()}) {
        const std::string text = stringifyJSON(fromFeatureValue(e->serialize()));
        auto again = parseExpression(text).expression;
        ASSERT_TRUE(again) << text;
        // Parsing the written text must not wrap the input in a second assertion, or the trees
        // would differ.
        EXPECT_TRUE(*again == *e) << text;
    }
    // Both read the same property and differ only in their options, so equality has to compare
    // those too.
    EXPECT_FALSE(*plain == *full);
}
