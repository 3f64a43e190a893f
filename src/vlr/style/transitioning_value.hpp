#pragma once

#include <vlr/style/blend.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/unitbezier.hpp>

#include <chrono>
#include <memory>
#include <utility>

namespace vlr::style {

// A paint value on the render side: the value it moves to, when the move begins and ends, and the
// value it moves from. That prior is itself a transitioning value, so a change during a running
// transition blends from wherever the running one is at each moment. Render thread only.
template <class T> class TransitioningValue {
public:
    TransitioningValue() = default;
    TransitioningValue(PropertyValue<T> value, TransitioningValue<T> prior, const TransitionOptions& options,
                       TimePoint now)
        : begin_(util::saturatingAdd(now, clamped(options.delay)))
        , end_(util::saturatingAdd(begin_, clamped(options.duration)))
        , value_(std::move(value)) {
        if (options.isDefined()) {
            prior_ = std::make_unique<TransitioningValue<T>>(std::move(prior));
        }
    }

    TransitioningValue(TransitioningValue&&) noexcept = default;
    TransitioningValue& operator=(TransitioningValue&&) noexcept = default;

    // The value at now. Passing a node's end frees the chain behind it, hence not const.
    template <class Evaluator>
    typename Evaluator::ResultType evaluate(const Evaluator& evaluator, TimePoint now) {
        if (!prior_) {
            return value_.evaluate(evaluator);
        }
        // Data-driven expressions are evaluated per feature and never blended.
        if (now >= end_ || value_.isDataDriven()) {
            prior_.reset();
            return value_.evaluate(evaluator);
        }
        if (now < begin_) {
            return prior_->evaluate(evaluator, now);
        }
        const float t = std::chrono::duration<float>(now - begin_) / (end_ - begin_);
        const float eased = static_cast<float>(easing.solve(t, 0.001));
        auto from = prior_->evaluate(evaluator, now);
        return blendOrHold(from, value_.evaluate(evaluator), eased);
    }

    bool hasTransition() const { return static_cast<bool>(prior_); }
    const PropertyValue<T>& getValue() const { return value_; }

    // Ease-out: control points (0, 0) and (0.25, 1).
    static constexpr util::UnitBezier easing{0.0, 0.75, 0.25, 0.0, 3.0, -2.0};

private:
    // A negative span would begin a transition in the past.
    static Duration clamped(const std::optional<Duration>& span) {
        return span && *span > Duration::zero() ? *span : Duration::zero();
    }

    std::unique_ptr<TransitioningValue<T>> prior_;
    TimePoint begin_{};
    TimePoint end_{};
    PropertyValue<T> value_;
};

} // namespace vlr::style
