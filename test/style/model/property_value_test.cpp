/*
 * Checks a style property value, which is undefined, a constant or an expression, from evaluation
 * through to output. JSON text is parsed into a typed expression, either used directly or wrapped
 * in a property value. Evaluators then fold that value to a constant where the zoom alone decides
 * it and otherwise hand back an expression. The last tests follow the same values outwards, as a
 * kind plus a generic value or as JSON text. The tests share no mutable state, only the two
 * helpers at the top, so they can run in any order.
 */
#include <vlr/style/conversion/property_value.hpp>
#include <vlr/style/conversion/serialize.hpp>
#include <vlr/style/conversion/stringify.hpp>
#include <vlr/style/property_evaluator.hpp>
#include <vlr/style/property_value.hpp>

#include <style/expression/expression_test_util.hpp>

#include <gtest/gtest.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

using namespace vlr;
using namespace vlr::style;
using vlr::test::jsonOf;
using vlr::test::parseExpression;

namespace {

// The parse check is non-fatal: on bad JSON the failure is recorded with the parser's errors, but
// the result is still built from whatever pointer came back. Callers therefore have to pass
// expressions that parse. The default stays empty unless given, which lets tests tell a declared
// default from the fallback used when there is none.
template <class T>
PropertyExpression<T> expressionOf(const std::string& json, std::optional<T> defaultValue = {}) {
    auto parsed = parseExpression(json, std::nullopt, true);
    EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
    return PropertyExpression<T>(std::move(parsed.expression), std::move(defaultValue));
}

// The writer streams into the local buffer, and the returned string copies its characters before
// the buffer is destroyed.
template <class T> std::string stringified(const PropertyValue<T>& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    conversion::stringify(writer, value);
    return buffer.GetString();
}

// An expression that yields no usable float must not fail the evaluation. The declared default is
// used first, and 0 when none was declared.
TEST(PropertyExpression, FallsBackToTheDeclaredDefaultThenToZero) {
    struct Case {
        const char* json;
        std::optional<float> declared;
        float expected;
    };
    // The first row succeeds: at zoom 7 the curve from 0 to 10 gives exactly 7. The others fail to
    // give a float, through a string result, a property read with no feature supplied, or a
    // heatmap density that was never passed in.
    const Case cases[] = {
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 10])", std::nullopt, 7.0f},
        {R"(["literal", "text"])", 3.0f, 3.0f},
        {R"(["literal", "text"])", std::nullopt, 0.0f},
        {R"(["get", "missing"])", 2.0f, 2.0f},
        {R"(["heatmap-density"])", std::nullopt, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expressionOf<float>(c.json, c.declared).evaluate(7.0f), c.expected) << c.json;
    }
}

// Names are matched case-sensitively, so "Square" is as unknown as "nope"; with no declared
// default the result is Round.
TEST(PropertyExpression, EnumerationResultsAreReadByName) {
    EXPECT_EQ(expressionOf<LineCapType>(R"(["literal", "square"])").evaluate(0.0f), LineCapType::Square);
    EXPECT_EQ(expressionOf<LineCapType>(R"(["literal", "Square"])").evaluate(0.0f), LineCapType::Round);
    EXPECT_EQ(expressionOf<LineCapType>(R"(["literal", "nope"])", LineCapType::Butt).evaluate(0.0f),
              LineCapType::Butt);
    // A number is not taken as an enumerator's index; it falls back to the default just as an
    // unknown name does.
    EXPECT_EQ(expressionOf<LineCapType>(R"(["literal", 1])", LineCapType::Butt).evaluate(0.0f),
              LineCapType::Butt);
}

// Zoom, feature and runtime dependence are tracked separately: reading a feature property leaves
// an expression zoom-constant, and an image is feature-constant yet not runtime-constant.
TEST(PropertyExpression, FlagsFollowTheDependencies) {
    auto constant = expressionOf<float>(R"(["+", 1, 2])");
    EXPECT_TRUE(constant.isZoomConstant());
    EXPECT_TRUE(constant.isFeatureConstant());
    EXPECT_TRUE(constant.isRuntimeConstant());
    // Integer zoom is off after parsing; the integer evaluator turns it on, as a later test shows.
    EXPECT_FALSE(constant.useIntegerZoom);

    auto dataDriven = expressionOf<float>(R"(["get", "width"])");
    EXPECT_FALSE(dataDriven.isFeatureConstant());
    EXPECT_TRUE(dataDriven.isZoomConstant());

    auto image = expressionOf<expression::Image>(R"(["image", "marker"])");
    EXPECT_FALSE(image.isRuntimeConstant());
    EXPECT_TRUE(image.isFeatureConstant());
}

TEST(PropertyExpression, ZoomCurves) {
    auto linear = expressionOf<float>(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])");
    // Linear progress between the two given zooms: (3 - 2) / (4 - 2) = 0.5. The range comes from
    // the caller, not from the curve's own stops at 0 and 10.
    EXPECT_FLOAT_EQ(linear.interpolationFactor({2.0f, 4.0f}, 3.0f), 0.5f);
    // The covering stops enclose the requested range, so 2 to 4 widens to the stops at 0 and 10.
    EXPECT_EQ(linear.getCoveringStops(2.0f, 4.0f), std::make_pair(0.0f, 10.0f));

    auto exponential = expressionOf<float>(R"(["interpolate", ["exponential", 2], ["zoom"], 0, 0, 10, 100])");
    // With base 2 the factor is (2^1 - 1) / (2^2 - 1) = 1/3, where a linear curve would give 1/2.
    EXPECT_NEAR(exponential.interpolationFactor({0.0f, 2.0f}, 1.0f), 1.0f / 3.0f, 1e-6);

    auto step = expressionOf<float>(R"(["step", ["zoom"], 1, 5, 2, 10, 3])");
    // A step curve never blends, so the factor is 0 below, on, between and beyond the given zooms.
    for (float zoom : {0.0f, 5.0f, 7.5f, 12.0f}) {
        EXPECT_EQ(step.interpolationFactor({5.0f, 10.0f}, zoom), 0.0f);
    }
    // No stop lies at or above 11, so the upper end is the last stop, 10, and the pair does not
    // enclose the range.
    EXPECT_EQ(step.getCoveringStops(6.0f, 11.0f), std::make_pair(5.0f, 10.0f));

    // Without a zoom curve both queries still answer, with zeros, so a caller that must tell this
    // apart from a real result needs to ask hasZoomCurve.
    auto none = expressionOf<float>(R"(["get", "width"])");
    EXPECT_EQ(none.interpolationFactor({0.0f, 1.0f}, 0.5f), 0.0f);
    EXPECT_EQ(none.getCoveringStops(0.0f, 1.0f), std::make_pair(0.0f, 0.0f));
}

// A converted property takes the curve its parse found; it must be the one a search of the tree finds.
TEST(PropertyExpression, ConvertedPropertiesKeepTheCurveOfTheirParse) {
    // The curve is the root in the first two cases and nested in a let or a coalesce in the next
    // two. The last has none and must stay at index 4, because the loop singles it out by that
    // position.
    const char* const cases[] = {
        R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])",
        R"(["step", ["zoom"], 1, 5, 2, 10, 3])",
        R"(["let", "a", 2, ["interpolate", ["exponential", 2], ["zoom"], 3, ["var", "a"], 9, 50]])",
        R"(["coalesce", ["step", ["zoom"], ["get", "w"], 4, 2, 8, 3], 0])",
        R"(["*", ["get", "w"], 2])",
    };
    for (const char* json : cases) {
        rapidjson::Document document;
        document.Parse(json);
        conversion::ConversionError error;
        const auto converted =
            conversion::convert<PropertyValue<float>>(conversion::GenericValue(document), error, true, false);
        // Has to be fatal, since the next line dereferences the converted value. A failure ends
        // the whole test, leaving later cases unchecked.
        ASSERT_TRUE(converted && converted->isExpression()) << json << ": " << error.message;
        const PropertyExpression<float>& expression = converted->asExpression();
        const PropertyExpression<float> searched = expressionOf<float>(json);
        // Compares addresses, not text: json is a copy of one of the array's pointers, so it
        // equals cases[4] only on the last pass.
        EXPECT_EQ(expression.hasZoomCurve(), json != cases[4]) << json;
        EXPECT_EQ(expression.hasZoomCurve(), searched.hasZoomCurve()) << json;
        EXPECT_EQ(expression.hasInterpolateCurve(), searched.hasInterpolateCurve()) << json;
        // The range 3.5 to 8.5 fits between the let curve's stops at 3 and 9 but reaches past both
        // written stops, 4 and 8, of the coalesce case, so the edges are compared too.
        EXPECT_EQ(expression.getCoveringStops(3.5f, 8.5f), searched.getCoveringStops(3.5f, 8.5f)) << json;
        EXPECT_FLOAT_EQ(expression.interpolationFactor({4.0f, 6.0f}, 5.0f),
                        searched.interpolationFactor({4.0f, 6.0f}, 5.0f))
            << json;
    }
}

// The kind takes part in equality: undefined differs from a constant 0, and a constant 1.5 differs
// from an expression that always yields 1.5. Expressions parsed separately from the same JSON are
// equal, so the comparison looks at content rather than at pointers. Images with one name still
// differ when their availability does.
TEST(PropertyValue, Equality) {
    EXPECT_EQ(PropertyValue<float>(), PropertyValue<float>());
    EXPECT_NE(PropertyValue<float>(), PropertyValue<float>(0.0f));
    EXPECT_EQ(PropertyValue<float>(1.5f), PropertyValue<float>(1.5f));
    EXPECT_NE(PropertyValue<float>(1.5f), PropertyValue<float>(expressionOf<float>(R"(["literal", 1.5])")));
    const char* json = R"(["interpolate", ["linear"], ["zoom"], 0, ["number", ["get", "a"]], 10, 2])";
    EXPECT_EQ(PropertyValue<float>(expressionOf<float>(json)),
              PropertyValue<float>(expressionOf<float>(json)));
    EXPECT_NE(PropertyValue<float>(expressionOf<float>(json)),
              PropertyValue<float>(expressionOf<float>(R"(["get", "a"])")));
    EXPECT_EQ(PropertyValue<expression::Image>(expression::Image("a", true)),
              PropertyValue<expression::Image>(expression::Image("a", true)));
    EXPECT_NE(PropertyValue<expression::Image>(expression::Image("a", true)),
              PropertyValue<expression::Image>(expression::Image("a", false)));
}

// Undefined and constant values answer the zoom and data questions too, as zoom-constant and not
// data-driven, so callers need not check the kind first.
TEST(PropertyValue, Tests) {
    const PropertyValue<float> undefined;
    const PropertyValue<float> constant(2.0f);
    const PropertyValue<float> zoom(
        expressionOf<float>(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 1])"));
    const PropertyValue<float> data(expressionOf<float>(R"(["get", "a"])"));
    EXPECT_TRUE(undefined.isUndefined() && undefined.isZoomConstant() && !undefined.isDataDriven());
    EXPECT_TRUE(constant.isConstant() && constant.isZoomConstant() && !constant.isDataDriven());
    EXPECT_TRUE(zoom.isExpression() && !zoom.isZoomConstant() && !zoom.isDataDriven());
    EXPECT_TRUE(data.isExpression() && data.isZoomConstant() && data.isDataDriven());
}

TEST(ZoomEvaluator, KeepsOnlyWhatThePerFeaturePassNeeds) {
    const EvaluationParameters parameters(5.5f);
    // The second argument stands in for undefined values: the 9 comes back as a constant just
    // below.
    const ZoomEvaluator<float> evaluator(parameters, 9.0f);

    auto undefined = PropertyValue<float>().evaluate(evaluator);
    ASSERT_TRUE(undefined.isConstant());
    EXPECT_EQ(undefined.asConstant(), 9.0f);

    // Only the zoom matters here, so the expression folds to its value at 5.5 and no expression is
    // left to evaluate per feature.
    auto zoom =
        PropertyValue<float>(expressionOf<float>(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 10])"))
            .evaluate(evaluator);
    ASSERT_TRUE(zoom.isConstant());
    EXPECT_FLOAT_EQ(zoom.asConstant(), 5.5f);

    EXPECT_FALSE(
        PropertyValue<float>(expressionOf<float>(R"(["get", "a"])")).evaluate(evaluator).isConstant());

    // "image" reads the available images at run time: never folded, though feature-constant.
    const ZoomEvaluator<expression::Image> images(parameters, {});
    EXPECT_FALSE(PropertyValue<expression::Image>(expressionOf<expression::Image>(R"(["image", "a"])"))
                     .evaluate(images)
                     .isConstant());
}

// Zoom 5.5 is floored to 5 before the curve is read, so the result is exactly 5, not 5.5 or 6.
TEST(ZoomEvaluator, IntegerZoomFloorsTheZoom) {
    const EvaluationParameters parameters(5.5f);
    const IntegerZoomEvaluator<float> evaluator(parameters, 0.0f);
    auto zoom =
        PropertyValue<float>(expressionOf<float>(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 10])"))
            .evaluate(evaluator);
    ASSERT_TRUE(zoom.isConstant());
    EXPECT_EQ(zoom.asConstant(), 5.0f);

    // The feature value is still unknown, so nothing can be folded. The request for integer zoom
    // travels on in the returned expression's flag and would otherwise be lost.
    auto data = PropertyValue<float>(
                    expressionOf<float>(
                        R"(["interpolate", ["linear"], ["zoom"], 0, ["number", ["get", "a"]], 10, 10])"))
                    .evaluate(evaluator);
    ASSERT_FALSE(data.isConstant());
    EXPECT_TRUE(data.asExpression().useIntegerZoom);
}

TEST(ZoomFadeEvaluator, TakesFromOneZoomAwayTowardsTheLastIntegerZoom) {
    // The curve maps each zoom to itself, so results read as zooms. It runs to 20 because one
    // ending at 10 would clamp 10.5 and 11.
    const PropertyValue<float> value(
        expressionOf<float>(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 20, 20])"));
    struct Case {
        float zoom;
        float lastIntegerZoom;
        float from;
        float to;
    };
    const Case cases[] = {
        {10.5f, 10.0f, 9.5f, 10.5f}, {10.0f, 10.0f, 11.0f, 10.0f}, {9.5f, 10.0f, 10.5f, 9.5f}};
    for (const auto& c : cases) {
        EvaluationParameters parameters(c.zoom);
        parameters.zoomHistory.lastIntegerZoom = c.lastIntegerZoom;
        const auto faded = value.evaluate(ZoomFadeEvaluator<float>(parameters, 0.0f));
        EXPECT_FLOAT_EQ(faded.from, c.from) << c.zoom;
        EXPECT_FLOAT_EQ(faded.to, c.to) << c.zoom;
    }
    const EvaluationParameters parameters(3.0f);
    // With no zoom dependence both sides are equal: the constant itself, or the evaluator's
    // default when undefined.
    const auto constant = PropertyValue<float>(4.0f).evaluate(ZoomFadeEvaluator<float>(parameters, 1.0f));
    EXPECT_EQ(constant, (CrossFaded<float>{4.0f, 4.0f}));
    const auto undefined = PropertyValue<float>().evaluate(ZoomFadeEvaluator<float>(parameters, 1.0f));
    EXPECT_EQ(undefined, (CrossFaded<float>{1.0f, 1.0f}));
}

// The reported kind follows the written form, not only how the value is held: a constant color,
// padding or anchor collection is reported as an expression, while plain arrays and lists stay
// constants. Color channels are scaled, so a red of 1.0 is written as 255, while alpha stays 1.
TEST(PropertyValueSerialize, KindsAndValues) {
    using Kind = StyleProperty::Kind;
    struct Case {
        StyleProperty property;
        Kind kind;
        const char* json;
    };
    const Case cases[] = {
        {conversion::serialize(PropertyValue<float>()), Kind::Undefined, "null"},
        {conversion::serialize(PropertyValue<float>(0.5f)), Kind::Constant, "0.5"},
        {conversion::serialize(PropertyValue<bool>(true)), Kind::Constant, "true"},
        {conversion::serialize(PropertyValue<LineJoinType>(LineJoinType::FakeRound)), Kind::Constant,
         R"("fakeround")"},
        {conversion::serialize(
             PropertyValue<std::vector<TextWritingModeType>>(std::vector<TextWritingModeType>{
                 TextWritingModeType::Vertical, TextWritingModeType::Horizontal})),
         Kind::Constant, R"(["vertical","horizontal"])"},
        {conversion::serialize(PropertyValue<std::array<float, 2>>(std::array<float, 2>{1.0f, -2.5f})),
         Kind::Constant, "[1,-2.5]"},
        {conversion::serialize(PropertyValue<std::vector<std::string>>(std::vector<std::string>{"a", "b"})),
         Kind::Constant, R"(["a","b"])"},
        {conversion::serialize(PropertyValue<Color>(Color(1.0f, 0.0f, 0.0f, 1.0f))), Kind::Expression,
         R"(["rgba",255,0,0,1])"},
        {conversion::serialize(PropertyValue<Padding>(Padding(1.0f, 2.0f, 3.0f, 4.0f))), Kind::Expression,
         "[1,2,3,4]"},
        {conversion::serialize(PropertyValue<VariableAnchorOffsetCollection>(
             VariableAnchorOffsetCollection({{TextVariableAnchorType::Top, {0.0f, 1.5f}}}))),
         Kind::Expression, R"(["top",[0,1.5]])"},
        {conversion::serialize(PropertyValue<float>(expressionOf<float>(R"(["get", "a"])"))),
         Kind::Expression, R"(["get","a"])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.property.kind, c.kind) << c.json;
        EXPECT_EQ(jsonOf(c.property.value), c.json);
    }
    // Compared as a value instead of as text, so the check does not rest on the order in which the
    // two keys would be printed.
    const auto image =
        conversion::serialize(PropertyValue<expression::Image>(expression::Image("pin", true)));
    EXPECT_EQ(image.kind, Kind::Constant);
    EXPECT_EQ(image.value, (vlr::Value(PropertyMap{{"name", std::string("pin")}, {"available", true}})));
}

// Unlike the serialized form above, whole floats keep a decimal here: 2 is written as 2.0.
// Enumerations use their hyphenated style names.
TEST(PropertyValueStringify, WritesLayoutKeys) {
    EXPECT_EQ(stringified(PropertyValue<float>()), "null");
    EXPECT_EQ(stringified(PropertyValue<float>(2.0f)), "2.0");
    EXPECT_EQ(stringified(PropertyValue<bool>(false)), "false");
    EXPECT_EQ(stringified(PropertyValue<SymbolPlacementType>(SymbolPlacementType::LineCenter)),
              R"("line-center")");
    EXPECT_EQ(stringified(PropertyValue<std::array<float, 4>>(std::array<float, 4>{1, 2, 3, 4})),
              "[1.0,2.0,3.0,4.0]");
    EXPECT_EQ(stringified(PropertyValue<Padding>(Padding(1.0f, 2.0f, 3.0f, 4.0f))), "[1.0,2.0,3.0,4.0]");
    EXPECT_EQ(stringified(PropertyValue<std::vector<std::string>>(std::vector<std::string>{"Open Sans"})),
              R"(["Open Sans"])");
    // Anchors and offsets alternate in one flat array instead of being nested as pairs, and they
    // keep the order in which they were given.
    EXPECT_EQ(
        stringified(PropertyValue<VariableAnchorOffsetCollection>(VariableAnchorOffsetCollection(
            {{TextVariableAnchorType::Top, {0.0f, 1.5f}}, {TextVariableAnchorType::Left, {-2.0f, 0.0f}}}))),
        R"(["top",[0.0,1.5],"left",[-2.0,0.0]])");
    // An expression is written as a JSON array in its own right, not as a quoted string.
    EXPECT_EQ(stringified(PropertyValue<float>(expressionOf<float>(R"(["get", "a"])"))), R"(["get","a"])");
}

TEST(TransitionOptionsSerialize, WholeMillisecondsOfTheSetFields) {
    using namespace std::chrono;
    // 1,500,000 ns is 1.5 ms and is cut down to 1, not rounded to 2. The unset delay gets no key
    // at all.
    EXPECT_EQ(jsonOf(conversion::serialize(TransitionOptions(nanoseconds(1'500'000)))), R"({"duration":1})");
    const auto both = conversion::serializeTransition(TransitionOptions(milliseconds(300), milliseconds(20)));
    EXPECT_EQ(both.kind, StyleProperty::Kind::Transition);
    EXPECT_EQ(both.value,
              (vlr::Value(PropertyMap{{"duration", std::int64_t(300)}, {"delay", std::int64_t(20)}})));
    // With neither field set the result is an undefined property with an empty value, not a
    // transition holding an empty object.
    const auto none = conversion::serializeTransition(TransitionOptions());
    EXPECT_EQ(none.kind, StyleProperty::Kind::Undefined);
    EXPECT_EQ(none.value, vlr::Value());
}

} // namespace
