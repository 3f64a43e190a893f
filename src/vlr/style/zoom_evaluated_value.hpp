#pragma once

#include <vlr/style/cross_faded.hpp>
#include <vlr/style/property_expression.hpp>

#include <utility>
#include <variant>

namespace vlr::style {

// A possibly data-driven property after evaluation at the frame's zoom: a constant, or the
// expression that buckets and binders evaluate per feature.
template <class T> class ZoomEvaluatedValue {
public:
    ZoomEvaluatedValue()
        : value_(std::in_place_index<0>, T()) {}
    ZoomEvaluatedValue(T constant)
        : value_(std::in_place_index<0>, std::move(constant)) {}
    ZoomEvaluatedValue(PropertyExpression<T> expression)
        : value_(std::in_place_index<1>, std::move(expression)) {}

    bool isConstant() const { return value_.index() == 0; }
    const T& asConstant() const { return std::get<0>(value_); }
    const PropertyExpression<T>& asExpression() const { return std::get<1>(value_); }
    std::optional<T> constant() const { return isConstant() ? std::optional<T>(asConstant()) : std::nullopt; }
    T constantOr(const T& fallback) const { return isConstant() ? asConstant() : fallback; }

    // The constant, or the expression on the feature at the zoom with the caller's final default.
    T evaluate(float zoom, const GeometryTileFeature& feature, const T& finalDefault) const {
        return isConstant() ? asConstant() : asExpression().evaluate(zoom, feature, finalDefault);
    }
    T evaluate(const expression::EvaluationContext& context, const T& finalDefault) const {
        return isConstant() ? asConstant() : asExpression().evaluate(context, finalDefault);
    }

    template <class Visitor> auto match(Visitor&& visitor) const {
        return std::visit(std::forward<Visitor>(visitor), value_);
    }

    friend bool operator==(const ZoomEvaluatedValue& a, const ZoomEvaluatedValue& b) {
        return a.value_ == b.value_;
    }

private:
    std::variant<T, PropertyExpression<T>> value_;
};

// A data-driven pattern after evaluation at the frame's zoom: the pair of images to fade between,
// or the image expression that the layout evaluates per feature.
template <class T> class ZoomEvaluatedValue<CrossFaded<T>> {
public:
    ZoomEvaluatedValue()
        : value_(std::in_place_index<0>, CrossFaded<T>{}) {}
    ZoomEvaluatedValue(CrossFaded<T> constant)
        : value_(std::in_place_index<0>, std::move(constant)) {}
    ZoomEvaluatedValue(PropertyExpression<T> expression)
        : value_(std::in_place_index<1>, std::move(expression)) {}

    bool isConstant() const { return value_.index() == 0; }
    const CrossFaded<T>& asConstant() const { return std::get<0>(value_); }
    const PropertyExpression<T>& asExpression() const { return std::get<1>(value_); }
    std::optional<CrossFaded<T>> constant() const {
        return isConstant() ? std::optional<CrossFaded<T>>(asConstant()) : std::nullopt;
    }

    friend bool operator==(const ZoomEvaluatedValue& a, const ZoomEvaluatedValue& b) {
        return a.value_ == b.value_;
    }

private:
    std::variant<CrossFaded<T>, PropertyExpression<T>> value_;
};

} // namespace vlr::style
