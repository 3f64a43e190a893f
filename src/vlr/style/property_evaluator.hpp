#pragma once

#include <vlr/style/cross_faded.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/property_expression.hpp>
#include <vlr/style/undefined.hpp>
#include <vlr/style/zoom_evaluated_value.hpp>

#include <cmath>
#include <utility>

namespace vlr::style {

// Evaluators turn a property value into what the render side reads, at the frame's zoom. An
// undefined value gives the property's default; an expression that fails falls back to its
// declared default, then to the value type's zero (not to the property default).

// A property that is never data-driven: a plain value.
template <class T> class PropertyEvaluator {
public:
    using ResultType = T;

    PropertyEvaluator(const EvaluationParameters& parameters, T defaultValue)
        : parameters_(parameters)
        , defaultValue_(std::move(defaultValue)) {}

    T operator()(const Undefined&) const { return defaultValue_; }
    T operator()(const T& constant) const { return constant; }
    T operator()(const PropertyExpression<T>& expression) const {
        return expression.evaluate(parameters_.zoom);
    }

private:
    EvaluationParameters parameters_;
    T defaultValue_;
};

// A property that may be data-driven: a constant where the zoom decides it, else the expression.
template <class T> class ZoomEvaluator {
public:
    using ResultType = ZoomEvaluatedValue<T>;

    ZoomEvaluator(const EvaluationParameters& parameters, T defaultValue)
        : parameters_(parameters)
        , defaultValue_(std::move(defaultValue)) {}

    ResultType operator()(const Undefined&) const { return defaultValue_; }
    ResultType operator()(const T& constant) const { return constant; }
    ResultType operator()(const PropertyExpression<T>& expression) const {
        if (expression.isFeatureConstant() && expression.isRuntimeConstant()) {
            return expression.evaluate(parameters_.zoom);
        }
        return expression;
    }

private:
    EvaluationParameters parameters_;
    T defaultValue_;
};

// As ZoomEvaluator, at the zoom floored to an integer.
template <class T> class IntegerZoomEvaluator {
public:
    using ResultType = ZoomEvaluatedValue<T>;

    IntegerZoomEvaluator(const EvaluationParameters& parameters, T defaultValue)
        : parameters_(parameters)
        , defaultValue_(std::move(defaultValue)) {}

    ResultType operator()(const Undefined&) const { return defaultValue_; }
    ResultType operator()(const T& constant) const { return constant; }
    ResultType operator()(const PropertyExpression<T>& expression) const {
        if (expression.isFeatureConstant() && expression.isRuntimeConstant()) {
            return expression.evaluate(std::floor(parameters_.zoom));
        }
        PropertyExpression<T> copy = expression;
        copy.useIntegerZoom = true;
        return copy;
    }

private:
    EvaluationParameters parameters_;
    T defaultValue_;
};

// A pattern or dash array: the pair of values the render side fades between. Coming from below
// the last integer zoom the fade starts at the value one zoom lower, else one zoom higher.
template <class T> class ZoomFadeEvaluator {
public:
    using ResultType = CrossFaded<T>;

    ZoomFadeEvaluator(const EvaluationParameters& parameters, T defaultValue)
        : parameters_(parameters)
        , defaultValue_(std::move(defaultValue)) {}

    ResultType operator()(const Undefined&) const { return {defaultValue_, defaultValue_}; }
    ResultType operator()(const T& constant) const { return {constant, constant}; }
    ResultType operator()(const PropertyExpression<T>& expression) const {
        const float z = parameters_.zoom;
        T to = expression.evaluate(z);
        T from = z > parameters_.zoomHistory.lastIntegerZoom ? expression.evaluate(z - 1.0f)
                                                             : expression.evaluate(z + 1.0f);
        return {std::move(from), std::move(to)};
    }

private:
    EvaluationParameters parameters_;
    T defaultValue_;
};

// A pattern that may be data-driven: the faded pair where the zoom decides it, else the expression
// for the layout to evaluate per feature.
template <class T> class DataDrivenZoomFadeEvaluator {
public:
    using ResultType = ZoomEvaluatedValue<CrossFaded<T>>;

    DataDrivenZoomFadeEvaluator(const EvaluationParameters& parameters, T defaultValue)
        : fade_(parameters, std::move(defaultValue)) {}

    ResultType operator()(const Undefined& undefined) const { return fade_(undefined); }
    ResultType operator()(const T& constant) const { return fade_(constant); }
    ResultType operator()(const PropertyExpression<T>& expression) const {
        if (expression.isFeatureConstant() && expression.isRuntimeConstant()) {
            return fade_(expression);
        }
        return expression;
    }

private:
    ZoomFadeEvaluator<T> fade_;
};

} // namespace vlr::style
