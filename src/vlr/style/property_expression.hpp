#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/style/types.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vlr {
class CanonicalTileID;
} // namespace vlr

namespace vlr::style {

namespace expression {
class Interpolate;
class Step;
} // namespace expression

// What every typed property expression shares: the compiled expression, the zoom curve found in it
// once, and its dependency flags. The curve points into the shared expression and lives with it.
class PropertyExpressionBase {
public:
    using ZoomCurve = std::variant<std::nullptr_t, const expression::Interpolate*, const expression::Step*>;

    explicit PropertyExpressionBase(std::shared_ptr<const expression::Expression> expression);
    // With the curve the property parse has already found in the expression.
    PropertyExpressionBase(std::shared_ptr<const expression::Expression> expression, ZoomCurve curve);
    PropertyExpressionBase(const PropertyExpressionBase&) = default;
    PropertyExpressionBase(PropertyExpressionBase&&) noexcept = default;
    PropertyExpressionBase& operator=(const PropertyExpressionBase&) = default;
    PropertyExpressionBase& operator=(PropertyExpressionBase&&) noexcept = default;
    virtual ~PropertyExpressionBase() = default;

    bool isZoomConstant() const noexcept { return isZoomConstant_; }
    bool isFeatureConstant() const noexcept { return isFeatureConstant_; }
    bool isRuntimeConstant() const noexcept { return isRuntimeConstant_; }

    const expression::Expression& getExpression() const { return *expression_; }
    const std::shared_ptr<const expression::Expression>& getSharedExpression() const { return expression_; }

    // The factor of zoom between the ends of zoomRange along an "interpolate" zoom curve; 0 for a
    // step curve or none. Not clamped.
    float interpolationFactor(std::pair<float, float> zoomRange, float zoom) const;
    // The stop keys of the zoom curve that cover [lower, upper]; (0, 0) without a curve.
    std::pair<float, float> getCoveringStops(float lower, float upper) const;

    bool hasZoomCurve() const { return !std::holds_alternative<std::nullptr_t>(zoomCurve_); }
    bool hasInterpolateCurve() const {
        return std::holds_alternative<const expression::Interpolate*>(zoomCurve_);
    }

    // Set on the copy the integer-zoom evaluator keeps: interpolation factors are then taken at
    // the floored zoom.
    bool useIntegerZoom = false;

protected:
    std::shared_ptr<const expression::Expression> expression_;
    ZoomCurve zoomCurve_;
    bool isZoomConstant_ = true;
    bool isFeatureConstant_ = true;
    bool isRuntimeConstant_ = true;
};

namespace detail {

template <class T> struct IsEnumList : std::false_type {};
template <class E> struct IsEnumList<std::vector<E>> : std::is_enum<E> {};

// An expression's result as the property's value type; enumerations (and lists of them) are read
// by name through their tables.
template <class T> std::optional<T> propertyValueOf(const expression::Value& value) {
    if constexpr (std::is_enum_v<T>) {
        if (const auto* name = value.getIf<std::string>()) {
            return Enum<T>::fromName(*name);
        }
        return std::nullopt;
    } else {
        return expression::valueAs<T>(value);
    }
}

} // namespace detail

// The expression form of a style property: the shared expression and the value the property
// declares for when evaluation fails or yields something of another type.
template <class T> class PropertyExpression final : public PropertyExpressionBase {
public:
    explicit PropertyExpression(std::unique_ptr<expression::Expression> expression,
                                std::optional<T> defaultValue = std::nullopt)
        : PropertyExpressionBase(expression::share(std::move(expression)))
        , defaultValue_(std::move(defaultValue)) {}
    explicit PropertyExpression(std::shared_ptr<const expression::Expression> expression,
                                std::optional<T> defaultValue = std::nullopt)
        : PropertyExpressionBase(std::move(expression))
        , defaultValue_(std::move(defaultValue)) {}
    PropertyExpression(std::unique_ptr<expression::Expression> expression, ZoomCurve curve)
        : PropertyExpressionBase(expression::share(std::move(expression)), curve) {}

    const std::optional<T>& getDefaultValue() const { return defaultValue_; }

    // At a zoom, without a feature; falls back to the declared default, then to T's zero value.
    T evaluate(float zoom) const {
        expression::EvaluationContext context;
        context.zoom = zoom;
        return evaluate(context, T());
    }

    T evaluate(const expression::EvaluationContext& context, const T& finalDefault) const {
        expression::EvaluationResult result = expression_->evaluate(context);
        if (result) {
            if constexpr (std::is_same_v<T, expression::Formatted>) {
                // A text field's sections are moved out of the result rather than copied.
                if (!result.isBorrowed() && result->template is<T>()) {
                    expression::Value value = std::move(result).take();
                    return std::move(std::get<T>(static_cast<expression::ValueBase&>(value)));
                }
            }
            if (auto typed = detail::propertyValueOf<T>(*result)) {
                return std::move(*typed);
            }
        }
        return defaultValue_ ? *defaultValue_ : finalDefault;
    }

    T evaluate(const GeometryTileFeature& feature, const T& finalDefault) const {
        expression::EvaluationContext context;
        context.feature = &feature;
        return evaluate(context, finalDefault);
    }

    T evaluate(float zoom, const GeometryTileFeature& feature, const T& finalDefault) const {
        expression::EvaluationContext context;
        context.zoom = zoom;
        context.feature = &feature;
        return evaluate(context, finalDefault);
    }

    T evaluate(float zoom, const GeometryTileFeature& feature, const std::set<std::string>& availableImages,
               const CanonicalTileID& canonical, const T& finalDefault) const {
        expression::EvaluationContext context;
        context.zoom = zoom;
        context.feature = &feature;
        context.availableImages = &availableImages;
        context.canonical = &canonical;
        return evaluate(context, finalDefault);
    }

    T evaluate(const GeometryTileFeature& feature, const expression::FeatureState& state,
               const T& finalDefault) const {
        expression::EvaluationContext context;
        context.feature = &feature;
        context.featureState = &state;
        return evaluate(context, finalDefault);
    }

    T evaluate(float zoom, const GeometryTileFeature& feature, const expression::FeatureState& state,
               const T& finalDefault) const {
        expression::EvaluationContext context;
        context.zoom = zoom;
        context.feature = &feature;
        context.featureState = &state;
        return evaluate(context, finalDefault);
    }

    // Structural: separately parsed equal expressions are equal.
    friend bool operator==(const PropertyExpression& a, const PropertyExpression& b) {
        return a.expression_ == b.expression_ || *a.expression_ == *b.expression_;
    }

private:
    std::optional<T> defaultValue_;
};

} // namespace vlr::style
