/*
 * Evaluates expression JSON against contexts built by hand and compares each result as text,
 * errors included. The contexts hold plain pointers to features and state living on the test's
 * stack, so those objects must outlive the evaluation. The same machinery is then driven through
 * filters, through GeoJSON features, and through one property expression shared by several
 * threads.
 */
#include "expression_test_util.hpp"

#include <vlr/style/filter.hpp>
#include <vlr/style/property_expression.hpp>

#include <thread>

using namespace vlr::style::expression;
using vlr::test::evaluated;

TEST(ExpressionEvaluation, ReadsTheContext) {
    vlr::test::StubFeature line;
    line.type = vlr::FeatureType::LineString;
    line.properties = {{"class", std::string("motorway")}, {"lanes", std::int64_t(4)}, {"b", vlr::Value()}};
    line.id = std::uint64_t(7);
    const FeatureState state = {{"hover", true}};

    // The contexts differ only in what they fill in, so a row shows what happens when an input is
    // absent: geometry-type without a feature is an error, while feature-state without a state
    // gives null.
    EvaluationContext full;
    full.zoom = 14.5f;
    full.feature = &line;
    full.featureState = &state;
    EvaluationContext zoomOnly;
    zoomOnly.zoom = 14.5f;
    EvaluationContext ramp;
    ramp.colorRampParameter = 0.25;

    // In the interpolate row, zoom 14.5 lies halfway between stops 14 and 15, and the match gives
    // 10 for motorway, so the result is 10 + 0.5 * (20 - 10) = 15. The step row is past its stop
    // at 14 and takes the concat branch.
    const struct {
        const char* json;
        const EvaluationContext& context;
        const char* result;
    } rows[] = {
        {R"(["zoom"])", zoomOnly, "14.5"},
        {R"(["line-progress"])", zoomOnly,
         "error: The 'line-progress' expression is unavailable in the current evaluation context."},
        {R"(["line-progress"])", ramp, "0.25"},
        {R"(["heatmap-density"])", ramp, "0.25"},
        {R"(["get", "class"])", full, "\"motorway\""},
        {R"(["get", "lanes"])", full, "4"},
        {R"(["has", "b"])", full, "true"},
        {R"(["get", "b"])", full, "null"},
        {R"(["get", "missing"])", full, "null"},
        {R"(["id"])", full, "7"},
        {R"(["geometry-type"])", full, "\"LineString\""},
        {R"(["geometry-type"])", zoomOnly,
         "error: Feature data is unavailable in the current evaluation context."},
        {R"(["feature-state", "hover"])", full, "true"},
        {R"(["feature-state", "hover"])", zoomOnly, "null"},
        {R"(["interpolate", ["linear"], ["zoom"], 14, ["match", ["get", "class"], "motorway", 10, 1], 15, 20])",
         full, "15"},
        {R"(["case", ["boolean", ["feature-state", "hover"], false], ["to-color", "red"], ["to-color", "blue"]])",
         full, "\"rgba(255,0,0,1)\""},
        {R"(["step", ["zoom"], ["geometry-type"], 14, ["concat", ["geometry-type"], "!"]])", full,
         "\"LineString!\""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(evaluated(row.json, row.context), row.result) << row.json;
    }
}

TEST(ExpressionEvaluation, Filters) {
    vlr::test::StubFeature feature;
    feature.properties = {{"n", 1.0}};
    EvaluationContext context;
    context.feature = &feature;
    // No expected type is passed to the parser, so a filter can be built here from an expression
    // that does not yield a boolean.
    auto filterOf = [](const char* json) {
        auto parsed = vlr::test::parseExpression(json);
        return vlr::style::Filter(std::shared_ptr<const Expression>(std::move(parsed.expression)));
    };
    // A filter without an expression accepts the feature.
    EXPECT_TRUE(vlr::style::Filter().evaluate(context));
    EXPECT_TRUE(filterOf(R"(["has", "n"])").evaluate(context));
    EXPECT_FALSE(filterOf(R"(["has", "m"])").evaluate(context));
    // Only the boolean true accepts a feature.
    EXPECT_FALSE(filterOf(R"(["get", "n"])").evaluate(context));
    // Here n is the number 1, so the boolean assertion fails during evaluation; the filter turns
    // that error into a rejection.
    EXPECT_FALSE(filterOf(R"(["boolean", ["get", "n"]])").evaluate(context));
}

TEST(ExpressionEvaluation, OnGeoJSONFeatures) {
    vlr::GeoJSONFeature feature;
    // A multi-point must be reported under the same name as a single point.
    feature.geometry = vlr::MultiPoint<double>{{1, 2}, {3, 4}};
    feature.properties = {{"name", std::string("x")}};
    feature.id = std::string("f1");
    const struct {
        const char* json;
        const char* result;
    } rows[] = {
        {R"(["get", "name"])", "\"x\""},
        {R"(["geometry-type"])", "\"Point\""},
        {R"(["id"])", "\"f1\""},
        {R"(["accumulated"])", "3"},
        {R"(["zoom"])", "error: The 'zoom' expression is unavailable in the current evaluation context."},
    };
    for (const auto& row : rows) {
        auto parsed = vlr::test::parseExpression(row.json);
        ASSERT_TRUE(parsed.expression) << parsed.errors;
        // The value 3 is what the accumulated row reads back. No zoom is supplied, hence the error
        // in the last row.
        auto result = evaluateOnFeature(*parsed.expression, vlr::Value(3.0), feature);
        EXPECT_EQ(result ? stringifyJSON(*result) : "error: " + result.error().message, row.result)
            << row.json;
    }
}

TEST(ExpressionEvaluation, SharedTreesEvaluateOnManyThreads) {
    // The final argument selects the property parser, which allows the zoom curve at the top
    // level.
    auto parsed = vlr::test::parseExpression(
        R"(["interpolate", ["linear"], ["zoom"], 5, ["match", ["get", "class"], ["motorway", "trunk"], 2, 0.5], 18, ["match", ["get", "class"], ["motorway", "trunk"], 20, 6]])",
        ValueType(type::Number), true);
    ASSERT_TRUE(parsed.expression) << parsed.errors;
    const vlr::style::PropertyExpression<float> property(std::move(parsed.expression));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while threads run; everything
        // else is shared by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            vlr::test::StubFeature feature;
            feature.properties = {{"class", std::string(t % 2 ? "motorway" : "path")}};
            EvaluationContext context;
            context.feature = &feature;
            context.zoom = 18.0f;
            // Zoom 18 is the last stop, so no blending occurs and the outputs compare exactly: 20
            // for motorway on odd threads, the fallback 6 for path on even ones.
            const double expected = t % 2 ? 20 : 6;
            for (int i = 0; i < 2000; ++i) {
                auto result = property.getExpression().evaluate(context);
                // Threads only count mismatches; the single expectation runs on the main thread
                // after all of them have been joined.
                if (!result || *result != Value(expected)) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, 0);
}
