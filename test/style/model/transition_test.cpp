/*
 * Checks how a style property moves from an old value to a new one over time, and how a record of
 * paint properties does the same. A helper settles the old value, then starts a transition to the
 * new one at a fixed time, and tests evaluate it at chosen moments after that. The prior value is
 * let go only when an evaluation reaches the end, so hasTransition reflects the times evaluated so
 * far. Samples of one value therefore run forward in time.
 */
#include <vlr/style/properties.hpp>
#include <vlr/style/transition_options.hpp>

#include <style/expression/expression_test_util.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace vlr;
using namespace vlr::style;
using namespace std::chrono_literals;
using vlr::test::parseExpression;

namespace {

// Later than the default TimePoint at which moving settles the old value, so that value is
// complete before the tested transition begins.
const TimePoint start = TimePoint(10s);

template <class T> PropertyExpression<T> expressionOf(const std::string& json) {
    auto parsed = parseExpression(json, std::nullopt, true);
    EXPECT_TRUE(parsed.expression) << json << ": " << parsed.errors;
    return PropertyExpression<T>(std::move(parsed.expression));
}

TransitionParameters at(TimePoint now, TransitionOptions styleWide = {}) {
    return {now, styleWide};
}

// A value that is at from, then moves to to by a transition started at start.
template <class T>
TransitioningValue<T> moving(PropertyValue<T> from, PropertyValue<T> to, TransitionOptions options,
                             TransitionOptions styleWide = {}) {
    // With neither options nor a prior, the old value applies at once. It is then moved into the
    // new value as the prior to blend from.
    auto first = TransitionableValue<T>(std::move(from)).transition(at(TimePoint()), {});
    return TransitionableValue<T>(std::move(to), options).transition(at(start, styleWide), std::move(first));
}

// Takes a non-const reference because evaluate updates the value when its transition ends. The
// zoom of 0 plays no part, as callers pass constant values.
template <class T> T valueAt(TransitioningValue<T>& value, Duration elapsed, T defaultValue = T()) {
    const EvaluationParameters parameters(0.0f, start + elapsed);
    return value.evaluate(PropertyEvaluator<T>(parameters, defaultValue), start + elapsed);
}

TEST(Transition, OpacityEasesOutOverItsDuration) {
    auto opacity = moving<float>(0.0f, 1.0f, TransitionOptions(300ms));
    struct Sample {
        Duration elapsed;
        float expected;
    };
    // The curve is quick at first: a quarter of the time covers 0.548 of the way and half covers
    // 0.823, where a straight line would give 0.25 and 0.5.
    const Sample samples[] = {{0ms, 0.0f}, {75ms, 0.548f}, {150ms, 0.823f}, {225ms, 0.960f}};
    for (const auto& s : samples) {
        EXPECT_NEAR(valueAt(opacity, s.elapsed), s.expected, 0.001) << s.elapsed.count();
        EXPECT_TRUE(opacity.hasTransition());
    }
    EXPECT_EQ(valueAt(opacity, 300ms), 1.0f);
    EXPECT_FALSE(opacity.hasTransition());
    EXPECT_EQ(valueAt(opacity, 400ms), 1.0f);
}

TEST(Transition, WithoutOptionsTheValueAppliesAtOnce) {
    auto opacity = moving<float>(0.0f, 1.0f, TransitionOptions());
    EXPECT_FALSE(opacity.hasTransition());
    EXPECT_EQ(valueAt(opacity, 0ms), 1.0f);
}

TEST(Transition, PropertyOptionsFallBackToTheStyleWideOnesFieldByField) {
    // Duration from the style, delay from the property.
    auto opacity =
        moving<float>(0.0f, 1.0f, TransitionOptions(std::nullopt, 100ms), TransitionOptions(200ms, 1s));
    // The effective delay is 100 ms and the duration 200 ms. At 200 ms half the duration has
    // passed, hence 0.823, and the end falls at 300 ms. With the style's delay of 1 s the value
    // would still be 0 there.
    EXPECT_EQ(valueAt(opacity, 99ms), 0.0f);
    EXPECT_NEAR(valueAt(opacity, 200ms), 0.823f, 0.001);
    EXPECT_EQ(valueAt(opacity, 300ms), 1.0f);
}

TEST(Transition, DelayHoldsThePriorValue) {
    // 0.25 is neither the new value nor the default, so reading it shows that the prior is held.
    // The change itself runs from 100 ms to 300 ms.
    auto opacity = moving<float>(0.25f, 1.0f, TransitionOptions(200ms, 100ms));
    EXPECT_EQ(valueAt(opacity, 0ms), 0.25f);
    EXPECT_EQ(valueAt(opacity, 99ms), 0.25f);
    EXPECT_TRUE(opacity.hasTransition());
    EXPECT_EQ(valueAt(opacity, 300ms), 1.0f);
    EXPECT_FALSE(opacity.hasTransition());
}

TEST(Transition, ASecondChangeBlendsFromTheRunningTransition) {
    auto running = moving<float>(0.0f, 1.0f, TransitionOptions(300ms));
    auto second = TransitionableValue<float>(0.0f, TransitionOptions(300ms))
                      .transition(at(start + 150ms), std::move(running));
    // At the start of the second transition it stands where the first one is.
    EXPECT_NEAR(valueAt(second, 150ms), 0.823f, 0.001);
    // Later the prior keeps moving towards 1 while the new value pulls towards 0.
    const float prior = 1.0f; // the first transition has ended at 300 ms
    // The second transition runs from 150 ms to 450 ms, so 300 ms is its middle: (300 - 150) / 300
    // = 0.5, eased to about 0.823, which leaves about 0.177 of the prior.
    const float eased = static_cast<float>(TransitioningValue<float>::easing.solve(0.5, 0.001));
    EXPECT_NEAR(valueAt(second, 300ms), prior * (1.0f - eased), 0.001);
    EXPECT_EQ(valueAt(second, 450ms), 0.0f);
    EXPECT_FALSE(second.hasTransition());
}

TEST(Transition, ValuesThatCannotBlendSwitchAtTheEnd) {
    auto anchor = moving<TranslateAnchorType>(TranslateAnchorType::Map, TranslateAnchorType::Viewport,
                                              TransitionOptions(300ms));
    EXPECT_EQ(valueAt(anchor, 150ms), TranslateAnchorType::Map);
    EXPECT_EQ(valueAt(anchor, 299ms), TranslateAnchorType::Map);
    EXPECT_EQ(valueAt(anchor, 300ms), TranslateAnchorType::Viewport);
}

TEST(Transition, BearingTakesTheShorterArc) {
    auto bearing = moving<Rotation>(Rotation(350.0), Rotation(10.0), TransitionOptions(300ms));
    for (auto elapsed : {0ms, 30ms, 60ms, 90ms, 120ms, 150ms, 180ms, 240ms, 299ms}) {
        const double angle = valueAt(bearing, elapsed).getAngle();
        EXPECT_GE(angle, 0.0);
        EXPECT_LT(angle, 360.0);
        // The short way from 350 to 10 is 20 degrees across north, so no sample may fall between
        // 10 and 350. At 150 ms the sum is 350 + 20 × 0.823 = 366.46, wrapped to 6.46.
        EXPECT_TRUE(angle >= 350.0 || angle <= 10.0) << angle << " at " << elapsed.count();
    }
    // Half way in the eased fraction, exactly on north.
    auto reverse = moving<Rotation>(Rotation(10.0), Rotation(350.0), TransitionOptions(300ms));
    // A quarter of the time gives 10 - 20 × 0.548 = -0.96, which comes out wrapped as about
    // 359.04.
    const double towardsWest = valueAt(reverse, 75ms).getAngle();
    EXPECT_TRUE(towardsWest < 10.0 || towardsWest > 350.0) << towardsWest;
    EXPECT_EQ(valueAt(bearing, 300ms).getAngle(), 10.0);
}

TEST(Transition, ColorsAndOffsetsBlendComponentwise) {
    auto color = moving<Color>(Color(0, 0, 0, 0), Color(1, 0.5f, 0, 1), TransitionOptions(300ms));
    const Color half = valueAt(color, 150ms);
    // One eased fraction serves each channel: green reaches 0.5 × 0.823 = 0.4115, while blue,
    // equal at both ends, stays exactly 0.
    EXPECT_NEAR(half.r, 0.823f, 0.001);
    EXPECT_NEAR(half.g, 0.4115f, 0.001);
    EXPECT_EQ(half.b, 0.0f);
    EXPECT_NEAR(half.a, 0.823f, 0.001);

    auto translate = moving<std::array<float, 2>>(std::array<float, 2>{0, 10}, std::array<float, 2>{10, 0},
                                                  TransitionOptions(300ms));
    const auto offset = valueAt(translate, 150ms);
    EXPECT_NEAR(offset[0], 8.23f, 0.01);
    EXPECT_NEAR(offset[1], 1.77f, 0.01);
}

TEST(Transition, DataDrivenValuesAreNeverBlended) {
    const PropertyValue<float> dataDriven(expressionOf<float>(R"(["get", "width"])"));
    const EvaluationParameters parameters(0.0f, start + 150ms);
    // Returns a value that may still depend on feature data, so the test can ask isConstant. The
    // evaluator in valueAt yields a plain T instead.
    const ZoomEvaluator<float> evaluator(parameters, 0.0f);

    // An expression offers no single number to blend towards, so it applies at once and no
    // transition is left after one evaluation.
    auto toExpression = moving<float>(1.0f, dataDriven, TransitionOptions(300ms));
    EXPECT_FALSE(toExpression.evaluate(evaluator, start + 150ms).isConstant());
    EXPECT_FALSE(toExpression.hasTransition());

    // Away from an expression, the prior is held unblended for the full duration, and the constant
    // replaces it in one step at 300 ms.
    auto fromExpression = moving<float>(dataDriven, 2.0f, TransitionOptions(300ms));
    EXPECT_FALSE(fromExpression.evaluate(evaluator, start + 150ms).isConstant());
    EXPECT_TRUE(fromExpression.hasTransition());
    const auto done = fromExpression.evaluate(evaluator, start + 300ms);
    ASSERT_TRUE(done.isConstant());
    EXPECT_EQ(done.asConstant(), 2.0f);

    auto constants = moving<float>(0.0f, 1.0f, TransitionOptions(300ms));
    const auto blended = constants.evaluate(evaluator, start + 150ms);
    ASSERT_TRUE(blended.isConstant());
    EXPECT_NEAR(blended.asConstant(), 0.823f, 0.001);
}

TEST(Transition, NegativeSpansAreTreatedAsZero) {
    // A negative delay must not start the transition in the past, nor a negative duration end it there.
    auto early = moving<float>(0.0f, 1.0f, TransitionOptions(300ms, -1000ms));
    // Taken literally, a delay of -1000 ms would put the end 700 ms before the start and give 1
    // here. Treated as zero, it gives the usual midpoint.
    EXPECT_NEAR(valueAt(early, 150ms), 0.823f, 0.001);
    auto reversed = moving<float>(0.0f, 1.0f, TransitionOptions(-300ms));
    EXPECT_EQ(valueAt(reversed, 0ms), 1.0f);
    EXPECT_FALSE(reversed.hasTransition());
}

TEST(TransitionOptions, MillisecondsFromAStyle) {
    struct Case {
        double milliseconds;
        Duration expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions of a millisecond survive, as 1.5 becomes 1500 microseconds. Negative and
    // non-finite input gives zero, so infinity is handled unlike the huge finite value below,
    // which is capped.
    const Case cases[] = {
        {300.0, 300ms},
        {1.5, 1500us},
        {0.0, 0ns},
        {-5.0, 0ns},
        {std::numeric_limits<double>::quiet_NaN(), 0ns},
        {infinity, 0ns},
        {-infinity, 0ns},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransitionOptions::fromMilliseconds(c.milliseconds), c.expected) << c.milliseconds;
    }
    // Huge values stay far from overflowing a time point.
    const Duration huge = TransitionOptions::fromMilliseconds(1e300);
    EXPECT_GT(huge, Duration(std::chrono::hours(24 * 365 * 50)));
    EXPECT_LT(huge, Duration::max() / 2);
}

// Evaluates to a plain float and takes no bit in constantsMask. The two data-driven types evaluate
// to values that may depend on features, and they take bits 0 and 1 in their TestPaint order.
struct TestOpacity : PaintProperty<float> {
    static float defaultValue() { return 1.0f; }
};
struct TestColor : DataDrivenPaintProperty<Color> {
    static Color defaultValue() { return {0, 0, 0, 1}; }
};
struct TestWidth : DataDrivenPaintProperty<float> {
    static float defaultValue() { return 1.0f; }
};
struct TestPattern : CrossFadedPaintProperty<expression::Image> {
    static expression::Image defaultValue() { return {}; }
};
using TestPaint = PaintProperties<TestOpacity, TestColor, TestWidth, TestPattern>;

TEST(PaintRecords, TransitionEveryPropertyFromItsOwnPrior) {
    TestPaint::Transitionable before;
    before.get<TestOpacity>().value = 0.0f;
    TestPaint::Transitionable after = before;
    // Only the opacity gets options, so the width and the pattern switch at once although they too
    // differ from before.
    after.get<TestOpacity>() = {1.0f, TransitionOptions(300ms)};
    after.get<TestWidth>().value = expressionOf<float>(R"(["get", "width"])");
    after.get<TestPattern>().value = expression::Image("dots");

    auto transitioning = after.transitioned(at(start), before.untransitioned());
    EXPECT_TRUE(transitioning.hasTransition());

    auto evaluated = transitioning.evaluate(EvaluationParameters(0.0f, start + 150ms));
    EXPECT_NEAR(evaluated.get<TestOpacity>(), 0.823f, 0.001);
    EXPECT_EQ(evaluated.get<TestColor>().asConstant(), (Color{0, 0, 0, 1}));
    EXPECT_FALSE(evaluated.get<TestWidth>().isConstant());
    EXPECT_EQ(evaluated.get<TestPattern>().to, expression::Image("dots"));
    // Bit 0 the colour, bit 1 the width: only the colour is constant.
    EXPECT_EQ(evaluated.constantsMask(), 1u);

    // Evaluated for its side effect: reaching the end finishes the opacity's transition, and the
    // record then has none left.
    transitioning.evaluate(EvaluationParameters(0.0f, start + 300ms));
    EXPECT_FALSE(transitioning.hasTransition());
}

TEST(PaintRecords, DataDrivenDifference) {
    // Only the values of data-driven properties are compared. A changed opacity is ignored, as are
    // new options on the width, and two expressions parsed separately from the same text count as
    // equal.
    TestPaint::Transitionable a;
    TestPaint::Transitionable b = a;
    b.get<TestOpacity>().value = 0.5f;
    EXPECT_FALSE(a.hasDataDrivenPropertyDifference(b));
    b.get<TestWidth>().value = expressionOf<float>(R"(["get", "width"])");
    EXPECT_TRUE(a.hasDataDrivenPropertyDifference(b));
    TestPaint::Transitionable c = b;
    c.get<TestWidth>().options = TransitionOptions(1s);
    EXPECT_FALSE(b.hasDataDrivenPropertyDifference(c));
    c.get<TestWidth>().value = expressionOf<float>(R"(["get", "width"])");
    EXPECT_FALSE(b.hasDataDrivenPropertyDifference(c));
}

} // namespace
