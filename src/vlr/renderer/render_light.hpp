#pragma once

#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/light_impl.hpp>
#include <vlr/style/transition_parameters.hpp>
#include <vlr/util/immutable.hpp>

#include <array>
#include <utility>

namespace vlr {

class TransformState;

// The light of one frame: anchor, position (with its cartesian form), colour and intensity.
class EvaluatedLight : public style::LightProperties::Evaluated {
public:
    EvaluatedLight() = default;
    explicit EvaluatedLight(style::LightProperties::Evaluated evaluated)
        : style::LightProperties::Evaluated(std::move(evaluated)) {}

    // The light's cartesian position as the map's drawables see it: a light anchored to the
    // viewport turns with the map's rotation, one anchored to the map stays.
    std::array<float, 3> positionForBearing(const TransformState& state) const;
};

// The render side of the style's light: its transitions and the light evaluated from them.
// Render thread; owned by the render orchestrator.
class RenderLight {
public:
    explicit RenderLight(Immutable<style::Light::Impl> impl);

    // Every property starts over, also the unchanged ones, each from where it stands now.
    void transition(const TransitionParameters& parameters);
    // Releases the priors of transitions that ended.
    EvaluatedLight evaluate(const EvaluationParameters& parameters);
    bool hasTransition() const;

    const Immutable<style::Light::Impl>& getImpl() const { return impl_; }
    void setImpl(Immutable<style::Light::Impl> impl) { impl_ = std::move(impl); }

private:
    Immutable<style::Light::Impl> impl_;
    style::LightProperties::Transitioning transitioning_;
};

} // namespace vlr
