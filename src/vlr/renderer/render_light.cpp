#include <vlr/renderer/render_light.hpp>

#include <utility>

namespace vlr {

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
