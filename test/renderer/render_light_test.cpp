/*
 * Drives a RenderLight through style changes at chosen time points and checks the evaluated
 * properties. A change takes three steps in a fixed order: setImpl hands over the new style light,
 * transition starts moving towards it at a given time, and evaluate returns the values for a later
 * time. No real clock is involved, so each expected value follows from the duration, the delay and
 * the easing curve alone.
 */
#include <vlr/renderer/render_light.hpp>
#include <vlr/style/light_impl.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vlr {
namespace {

using namespace std::chrono_literals;
using style::LightAnchor;
using style::LightAnchorType;
using style::LightColor;
using style::LightIntensity;
using style::LightPositionProperty;

// Time points are plain offsets from the clock's epoch, which makes at(150ms) exactly halfway
// through a 300 ms transition begun at at(0ms).
TimePoint at(Duration since) {
    return TimePoint(since);
}

// Evaluation takes the light by non-const reference: whether a transition is still running is
// asked after this call, once the light has seen the new time.
EvaluatedLight evaluateAt(RenderLight& light, TimePoint now) {
    return light.evaluate(EvaluationParameters(0, now));
}

TEST(RenderLight, DefaultLightEvaluatesToItsDefaults) {
    RenderLight light(std::make_shared<const style::Light::Impl>());
    const auto evaluated = evaluateAt(light, at(0s));
    EXPECT_EQ(evaluated.get<LightAnchor>(), LightAnchorType::Viewport);
    const auto& position = evaluated.get<LightPositionProperty>();
    EXPECT_FLOAT_EQ(position.radial, 1.15f);
    EXPECT_FLOAT_EQ(position.azimuthal, 210.0f);
    EXPECT_FLOAT_EQ(position.polar, 30.0f);
    // The cartesian values follow from the spherical ones with the azimuth turned by 90 degrees: x
    // = 1.15 * cos(300°) * sin(30°) = 0.2875, y = 1.15 * sin(300°) * sin(30°) = -0.498 and z =
    // 1.15 * cos(30°) = 0.996.
    EXPECT_NEAR(position.x, 0.2875, 1e-4);
    EXPECT_NEAR(position.y, -0.498, 1e-3);
    EXPECT_NEAR(position.z, 0.996, 1e-3);
    EXPECT_EQ(evaluated.get<LightColor>(), Color(1, 1, 1, 1));
    EXPECT_FLOAT_EQ(evaluated.get<LightIntensity>(), 0.5f);
    EXPECT_FALSE(light.hasTransition());
}

// Differs from the default light in one property that can be interpolated, intensity 0.5 to 1, and
// one that cannot, the anchor from Viewport to Map. Both get the same timing.
std::shared_ptr<style::Light::Impl> changedLight(std::optional<Duration> duration,
                                                 std::optional<Duration> delay) {
    auto impl = std::make_shared<style::Light::Impl>();
    impl->properties.get<LightIntensity>() = {1.0f, style::TransitionOptions(duration, delay)};
    impl->properties.get<LightAnchor>() = {LightAnchorType::Map, style::TransitionOptions(duration, delay)};
    return impl;
}

TEST(RenderLight, IntensityEasesAndTheAnchorHoldsUntilTheEnd) {
    RenderLight light(std::make_shared<const style::Light::Impl>());
    light.setImpl(changedLight(300ms, std::nullopt));
    light.transition({at(0ms), {}});
    EXPECT_TRUE(light.hasTransition());

    const auto middle = evaluateAt(light, at(150ms));
    // Half of the 300 ms has passed, so the curve is solved at 0.5. The intensity has then covered
    // that share of the way from 0.5 to 1.
    const double eased = style::TransitioningValue<float>::easing.solve(0.5, 0.001);
    EXPECT_NEAR(middle.get<LightIntensity>(), 0.5 + 0.5 * eased, 1e-5);
    // There is no value between two anchors, so the old one stays in force until the transition
    // ends.
    EXPECT_EQ(middle.get<LightAnchor>(), LightAnchorType::Viewport);

    const auto end = evaluateAt(light, at(300ms));
    EXPECT_FLOAT_EQ(end.get<LightIntensity>(), 1.0f);
    EXPECT_EQ(end.get<LightAnchor>(), LightAnchorType::Map);
    EXPECT_FALSE(light.hasTransition());
}

TEST(RenderLight, DelayKeepsThePreviousValue) {
    RenderLight light(std::make_shared<const style::Light::Impl>());
    light.setImpl(changedLight(100ms, 100ms));
    light.transition({at(0ms), {}});
    // The delay runs from 0 to 100 ms and the change from 100 to 200 ms. At 50 ms the old 0.5 must
    // hold exactly, and 200 ms is the first moment at which the new value is complete.
    EXPECT_FLOAT_EQ(evaluateAt(light, at(50ms)).get<LightIntensity>(), 0.5f);
    EXPECT_FLOAT_EQ(evaluateAt(light, at(200ms)).get<LightIntensity>(), 1.0f);
}

TEST(RenderLight, NoDurationAppliesAtOnce) {
    RenderLight light(std::make_shared<const style::Light::Impl>());
    light.setImpl(changedLight(std::nullopt, std::nullopt));
    light.transition({at(0ms), {}});
    // Evaluated at the very time the transition began: with no duration there is no frame that
    // still shows the old value.
    EXPECT_FLOAT_EQ(evaluateAt(light, at(0ms)).get<LightIntensity>(), 1.0f);
    EXPECT_FALSE(light.hasTransition());
}

TEST(RenderLight, StillImageTimeWithOwnDurationStaysFinite) {
    // Still images run at the largest time point; the light's own duration must not overflow it.
    RenderLight light(std::make_shared<const style::Light::Impl>());
    light.setImpl(changedLight(300ms, 100ms));
    light.transition({TimePoint::max(), {}});
    // Expecting the new value means the transition counts as finished even though begin, delay and
    // duration added up would lie past the largest time point.
    EXPECT_FLOAT_EQ(evaluateAt(light, TimePoint::max()).get<LightIntensity>(), 1.0f);
}

TEST(RenderLight, PositionMovesAlongTheCartesianLine) {
    RenderLight light(std::make_shared<const style::Light::Impl>());
    auto impl = std::make_shared<style::Light::Impl>();
    impl->properties.get<LightPositionProperty>() = {style::LightPosition(1, 0, 90),
                                                     style::TransitionOptions(100ms, std::nullopt)};
    auto start = std::make_shared<style::Light::Impl>();
    // The empty options make this position apply at once. It needs its own setImpl and transition
    // before the second change, so that the movement starts from azimuth 180 and not from the
    // default position.
    start->properties.get<LightPositionProperty>() = {style::LightPosition(1, 180, 90), {}};
    light.setImpl(start);
    light.transition({at(0ms), {}});
    light.setImpl(impl);
    light.transition({at(0ms), {}});
    const auto middle = evaluateAt(light, at(50ms)).get<LightPositionProperty>();
    const style::LightPosition from(1, 180, 90);
    const style::LightPosition to(1, 0, 90);
    const float t = static_cast<float>(style::TransitioningValue<float>::easing.solve(0.5, 0.001));
    // The two positions lie opposite each other, at y = -1 and y = 1 with x near 0. Interpolating
    // the azimuth instead would swing the light around the circle and take x close to 1 or -1 on
    // the way, which this check would catch.
    EXPECT_NEAR(middle.x, from.x + (to.x - from.x) * t, 1e-5);
    EXPECT_NEAR(middle.y, from.y + (to.y - from.y) * t, 1e-5);
    EXPECT_NEAR(middle.z, from.z + (to.z - from.z) * t, 1e-5);
}

} // namespace
} // namespace vlr
