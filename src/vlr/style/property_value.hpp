#pragma once

#include <vlr/style/property_expression.hpp>
#include <vlr/style/undefined.hpp>

#include <utility>
#include <variant>

namespace vlr::style {

// The value of one style property: nothing set, a constant, or an expression. Copies share the
// compiled expression.
template <class T> class PropertyValue {
public:
    PropertyValue() = default;
    PropertyValue(Undefined) {}
    PropertyValue(T constant)
        : value_(std::in_place_index<1>, std::move(constant)) {}
    PropertyValue(PropertyExpression<T> expression)
        : value_(std::in_place_index<2>, std::move(expression)) {}

    bool isUndefined() const { return value_.index() == 0; }
    bool isConstant() const { return value_.index() == 1; }
    bool isExpression() const { return value_.index() == 2; }

    bool isDataDriven() const { return isExpression() && !asExpression().isFeatureConstant(); }
    bool isZoomConstant() const { return !isExpression() || asExpression().isZoomConstant(); }

    const T& asConstant() const { return std::get<1>(value_); }
    const PropertyExpression<T>& asExpression() const { return std::get<2>(value_); }

    // The constant, or fallback for an undefined value or an expression.
    T constantOr(const T& fallback) const { return isConstant() ? asConstant() : fallback; }

    // Applies an evaluator to the held alternative (Undefined, const T& or const PropertyExpression<T>&).
    template <class Evaluator> auto evaluate(const Evaluator& evaluator) const {
        return std::visit(evaluator, value_);
    }

    friend bool operator==(const PropertyValue& a, const PropertyValue& b) { return a.value_ == b.value_; }

private:
    std::variant<Undefined, T, PropertyExpression<T>> value_;
};

} // namespace vlr::style
