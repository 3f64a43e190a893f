/*
 * Turns the style's light into the values of one frame, where a new light passes through setImpl()
 * and then transition() before evaluate() reads it.
 */
#include <vlr/renderer/render_light.hpp>

#include <vlr/map/transform_state.hpp>

#include <cmath>
#include <utility>

namespace vlr {

std::array<float, 3> EvaluatedLight::positionForBearing(const TransformState& state) const {
    const style::LightPosition& position = get<style::LightPositionProperty>();
    if (get<style::LightAnchor>() != style::LightAnchorType::Viewport) {
        return {position.x, position.y, position.z};
    }
    // Turns the position against the bearing, in radians, and leaves z alone. At a quarter turn,
    // cos is 0 and sin is -1, so x = 1, y = 0 becomes x = 0, y = 1.
    const double angle = -state.getBearing();
    const double cos = std::cos(angle);
    const double sin = std::sin(angle);
    return {static_cast<float>(position.x * cos + position.y * sin),
            static_cast<float>(-position.x * sin + position.y * cos), position.z};
}

RenderLight::RenderLight(Immutable<style::Light::Impl> impl)
    : impl_(std::move(impl))
    , transitioning_(impl_->properties.untransitioned()) {}

void RenderLight::transition(const TransitionParameters& parameters) {
    transitioning_ = impl_->properties.transitioned(parameters, std::move(transitioning_));
}

EvaluatedLight RenderLight::evaluate(const EvaluationParameters& parameters) {
    return EvaluatedLight(transitioning_.evaluate(parameters));
}

bool RenderLight::hasTransition() const {
    return transitioning_.hasTransition();
}

} // namespace vlr
