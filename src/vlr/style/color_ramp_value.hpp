#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/style/transition_parameters.hpp>
#include <vlr/util/chrono.hpp>
#include <vlr/util/color.hpp>

#include <memory>
#include <utility>

namespace vlr::style {

// A colour ramp ("heatmap-color", "line-gradient"): nothing set, or a colour expression over the
// density or line progress that reads neither feature data nor zoom. The render side bakes the
// ramp into an image, so the value itself never blends and evaluates to transparent.
class ColorRampValue {
public:
    ColorRampValue() = default;
    explicit ColorRampValue(std::shared_ptr<const expression::Expression> expression)
        : expression_(std::move(expression)) {}

    bool isUndefined() const { return !expression_; }
    const expression::Expression* getExpression() const { return expression_.get(); }
    const std::shared_ptr<const expression::Expression>& getSharedExpression() const { return expression_; }

    expression::Dependency dependencies() const {
        return expression_ ? expression_->dependencies() : expression::Dependency::None;
    }

    friend bool operator==(const ColorRampValue& a, const ColorRampValue& b) {
        if (!a.expression_ || !b.expression_) {
            return !a.expression_ && !b.expression_;
        }
        return *a.expression_ == *b.expression_;
    }

private:
    std::shared_ptr<const expression::Expression> expression_;
};

// Whatever the ramp and the parameters, the evaluated colour is transparent.
class ColorRampEvaluator {
public:
    using ResultType = Color;
    template <class Parameters> ColorRampEvaluator(const Parameters&, const ColorRampValue&) {}
    Color operator()(const ColorRampValue&) const { return {0.0f, 0.0f, 0.0f, 0.0f}; }
};

template <class T> class TransitioningValue;
template <class T> class TransitionableValue;

template <> class TransitioningValue<ColorRampValue> {
public:
    TransitioningValue() = default;
    explicit TransitioningValue(ColorRampValue value)
        : value_(std::move(value)) {}

    template <class Evaluator>
    typename Evaluator::ResultType evaluate(const Evaluator& evaluator, TimePoint) {
        return evaluator(value_);
    }
    bool hasTransition() const { return false; }
    const ColorRampValue& getValue() const { return value_; }

private:
    ColorRampValue value_;
};

// The options are kept and read back like any paint property's; the ramp switches at once.
template <> class TransitionableValue<ColorRampValue> {
public:
    TransitionableValue() = default;
    TransitionableValue(ColorRampValue value_, TransitionOptions options_ = {})
        : value(std::move(value_))
        , options(std::move(options_)) {}

    TransitioningValue<ColorRampValue> transition(const TransitionParameters&,
                                                  TransitioningValue<ColorRampValue>) const {
        return TransitioningValue<ColorRampValue>(value);
    }
    // A ramp never reads feature data.
    bool differsInDataDrivenValue(const TransitionableValue&) const { return false; }

    ColorRampValue value;
    TransitionOptions options;

    friend bool operator==(const TransitionableValue&, const TransitionableValue&) = default;
};

} // namespace vlr::style
