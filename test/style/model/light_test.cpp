/*
 * Checks that a style light changes by replacing its implementation: a setter puts a new immutable
 * one in place and tells the observer, while whoever holds the earlier one keeps its values.
 * Reading goes in steps: properties that are set or undefined, along with their transition
 * options, become transitioning ones, and evaluating those at a given time yields plain values,
 * with defaults for what was left undefined.
 */
#include <vlr/style/light.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/light_observer.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;

namespace {

// Counts the notifications and ignores the light passed with them, so that a test can tell one
// call from two.
class CountingObserver final : public LightObserver {
public:
    void onLightChanged(const Light&) override { ++changes; }
    int changes = 0;
};

TEST(Light, ANewLightEvaluatesToTheDefaults) {
    Light light;
    EXPECT_TRUE(light.getAnchor().isUndefined());
    EXPECT_TRUE(light.getPosition().isUndefined());
    EXPECT_TRUE(light.getColor().isUndefined());
    EXPECT_TRUE(light.getIntensity().isUndefined());
    EXPECT_FALSE(light.getColorTransition().isDefined());

    // An undefined property takes its default here, in evaluation; the getters above still report
    // it as undefined.
    auto evaluated = light.impl->properties.untransitioned().evaluate(EvaluationParameters(10.0f));
    EXPECT_EQ(evaluated.get<LightAnchor>(), LightAnchorType::Viewport);
    EXPECT_EQ(evaluated.get<LightColor>(), Color(1, 1, 1, 1));
    EXPECT_EQ(evaluated.get<LightIntensity>(), 0.5f);
    const LightPosition& position = evaluated.get<LightPositionProperty>();
    EXPECT_EQ(position.radial, 1.15f);
    EXPECT_EQ(position.azimuthal, 210.0f);
    EXPECT_EQ(position.polar, 30.0f);
    EXPECT_NEAR(position.x, 0.2875002f, 1e-6);
    EXPECT_NEAR(position.y, -0.4979645f, 1e-6);
    EXPECT_NEAR(position.z, 0.9959292f, 1e-6);
}

TEST(Light, EverySetterInstallsANewImplementationAndNotifies) {
    using namespace std::chrono_literals;
    const std::vector<std::pair<std::string, std::function<void(Light&)>>> setters = {
        {"anchor", [](Light& l) { l.setAnchor(LightAnchorType::Map); }},
        {"position", [](Light& l) { l.setPosition(LightPosition(1, 2, 3)); }},
        {"color", [](Light& l) { l.setColor(Color(1, 0, 0, 1)); }},
        {"intensity", [](Light& l) { l.setIntensity(0.25f); }},
        {"anchor-transition", [](Light& l) { l.setAnchorTransition(TransitionOptions(1s)); }},
        {"position-transition", [](Light& l) { l.setPositionTransition(TransitionOptions(1s)); }},
        {"color-transition", [](Light& l) { l.setColorTransition(TransitionOptions(1s)); }},
        {"intensity-transition", [](Light& l) { l.setIntensityTransition(TransitionOptions(1s)); }},
    };
    for (const auto& [name, set] : setters) {
        // A fresh light for each setter, so that the count starts at 0 and the snapshot holds no
        // value of an earlier row.
        Light light;
        CountingObserver observer;
        light.setObserver(&observer);
        // Keeps the implementation from before the call, to check below that the setter left it
        // untouched.
        const Immutable<Light::Impl> snapshot = light.impl;
        set(light);
        EXPECT_EQ(observer.changes, 1) << name;
        EXPECT_NE(light.impl, snapshot) << name;
        EXPECT_EQ(snapshot->properties, LightProperties::Transitionable())
            << "a held implementation never changes";
        // The same value again still notifies.
        set(light);
        EXPECT_EQ(observer.changes, 2) << name;
    }
}

TEST(Light, ValuesAndTransitionsAreSetApart) {
    using namespace std::chrono_literals;
    Light light;
    light.setIntensity(0.75f);
    // Duration comes first, then delay. The value is set both before and after this call, to show
    // that neither setter resets the other's part.
    light.setIntensityTransition(TransitionOptions(2s, 1s));
    EXPECT_EQ(light.getIntensity(), PropertyValue<float>(0.75f));
    light.setIntensity(0.5f);
    EXPECT_EQ(light.getIntensityTransition(), TransitionOptions(2s, 1s));
    EXPECT_TRUE(light.getColor().isUndefined());
}

TEST(Light, PositionsTransitionAlongTheirAngles) {
    using namespace std::chrono_literals;
    LightProperties::Transitionable before;
    before.get<LightPositionProperty>().value = LightPosition(1, 0, 0);
    LightProperties::Transitionable after = before;
    after.get<LightPositionProperty>() = {LightPosition(1, 90, 0), TransitionOptions(1s)};
    // The change begins at 1s and lasts 1s, so the evaluation at 2s falls on its end and must give
    // the target position itself.
    auto transitioning = after.transitioned({TimePoint(1s), {}}, before.untransitioned());
    const auto evaluated = transitioning.evaluate(EvaluationParameters(0.0f, TimePoint(2s)));
    EXPECT_EQ(evaluated.get<LightPositionProperty>(), LightPosition(1, 90, 0));
}

} // namespace
