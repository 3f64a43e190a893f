/*
 * Checks how a property expression gives a list of dashes at one zoom. A JSON expression is
 * parsed, wrapped with an optional default and evaluated without a feature, and a result that is
 * not a list of numbers gives way to that default.
 */
#include <vlr/style/property_expression.hpp>

#include <style/expression/expression_test_util.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using vlr::test::parseExpression;

namespace {

std::vector<float> dashesAt(const std::string& json, float zoom, std::optional<std::vector<float>> fallback) {
    auto parsed = parseExpression(json, std::nullopt, true);
    EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
    return PropertyExpression<std::vector<float>>(std::move(parsed.expression), std::move(fallback))
        .evaluate(zoom);
}

} // namespace

TEST(DashArrayExpression, EvaluatesAtOneZoomOrFallsBackToTheDefault) {
    const std::vector<float> fallback{1, 1};
    struct Case {
        const char* json;
        std::optional<std::vector<float>> fallback;
        std::vector<float> expected;
    };
    // All cases run at zoom 7. A step at 10 is not reached yet, which leaves [4, 2], while a step
    // at 5 has been passed and gives [1, 3.5]. Where evaluation fails and there is no default
    // either, the result is an empty list.
    const Case cases[] = {
        {R"(["step", ["zoom"], ["literal", [4, 2]], 10, ["literal", [1, 3]]])", fallback, {4, 2}},
        {R"(["step", ["zoom"], ["literal", [4, 2]], 5, ["literal", [1, 3.5]]])", fallback, {1, 3.5f}},
        // A list with a string in it is not a dash array.
        {R"(["literal", [1, "two"]])", fallback, {1, 1}},
        {R"(["literal", null])", fallback, {1, 1}},
        // Without a feature the assertion fails at evaluation.
        {R"(["array", "number", ["get", "dashes"]])", fallback, {1, 1}},
        {R"(["array", "number", ["get", "dashes"]])", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dashesAt(c.json, 7.0f, c.fallback), c.expected) << c.json;
    }
}
