#pragma once

#include <vlr/renderer/layer_tweaker.hpp>
#include <vlr/renderer/render_layer.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace vlr {

// What the render layers of one style layer type share: their typed style and evaluated
// properties, and the paint properties in transition.
template <class Impl, class Evaluated> class TypedRenderLayer : public RenderLayer {
public:
    void transition(const TransitionParameters& parameters) override { transitionPaint(parameters); }
    bool hasTransition() const override { return unevaluated_.hasTransition(); }

protected:
    explicit TypedRenderLayer(Immutable<Impl> impl)
        : RenderLayer(std::make_shared<const Evaluated>(impl))
        , unevaluated_(impl->paint.untransitioned()) {
        styleDependencies_ = static_cast<std::uint32_t>(impl->paint.dependencies());
    }

    const Impl& impl() const { return static_cast<const Impl&>(*baseImpl); }
    const Evaluated& evaluated() const { return static_cast<const Evaluated&>(*evaluatedProperties_); }
    std::shared_ptr<const Impl> typedImpl() const { return std::static_pointer_cast<const Impl>(baseImpl); }

    void transitionPaint(const TransitionParameters& parameters) {
        unevaluated_ = impl().paint.transitioned(parameters, std::move(unevaluated_));
        styleDependencies_ = static_cast<std::uint32_t>(impl().paint.dependencies());
    }

    // Makes this evaluation's properties the layer's, drawn in the given passes, and hands them
    // to the tweaker.
    void takeEvaluated(std::shared_ptr<Evaluated> properties, std::uint8_t passes) {
        evaluatedOnce_ = true;
        renderPasses_ = passes;
        properties->renderPasses = passes;
        evaluatedProperties_ = std::move(properties);
        if (layerTweaker_) {
            layerTweaker_->updateProperties(evaluatedProperties_);
        }
    }

    decltype(std::declval<const Impl&>().paint.untransitioned()) unevaluated_;
    // Until the first evaluation every property is evaluated, whatever changed.
    bool evaluatedOnce_ = false;
};

} // namespace vlr
