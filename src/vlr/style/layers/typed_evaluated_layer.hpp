#pragma once

#include <vlr/style/evaluated_layer.hpp>
#include <vlr/util/immutable.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace vlr {

// The frame's fade between the two images of a pattern or the two dash arrays.
struct CrossfadeParameters {
    float fromScale = 0.0f;
    float toScale = 0.0f;
    float t = 0.0f;
};

namespace detail {
struct WithoutCrossfade {};
struct WithCrossfade {
    CrossfadeParameters crossfade;
};
} // namespace detail

// The evaluated record of a layer type: its implementation, the evaluated paint and, for the
// types whose patterns or dash arrays fade, the frame's cross-fade. Built on the render thread
// once per evaluation; immutable afterwards but for the render passes.
template <class ImplT, bool Crossfades, class Evaluated = typename ImplT::PaintProperties::Evaluated>
class TypedEvaluatedLayer
    : public EvaluatedLayer,
      public std::conditional_t<Crossfades, detail::WithCrossfade, detail::WithoutCrossfade> {
public:
    using PaintEvaluated = Evaluated;

    // Constant zeros everywhere until the render layer's first evaluation.
    explicit TypedEvaluatedLayer(Immutable<ImplT> impl)
        : EvaluatedLayer(std::move(impl)) {}
    TypedEvaluatedLayer(Immutable<ImplT> impl, Evaluated evaluated_) requires(!Crossfades)
        : EvaluatedLayer(std::move(impl))
        , evaluated(std::move(evaluated_)) {}
    TypedEvaluatedLayer(Immutable<ImplT> impl, Evaluated evaluated_,
                        CrossfadeParameters crossfade_) requires Crossfades
        : EvaluatedLayer(std::move(impl)),
          evaluated(std::move(evaluated_)) {
        this->crossfade = crossfade_;
    }

    std::uint32_t constantPaintMask() const override { return evaluated.constantsMask(); }
    style::expression::Dependency propertyDependencies() const override {
        return static_cast<const ImplT&>(*layerImpl).propertyDependencies();
    }

    Evaluated evaluated;
};

} // namespace vlr
