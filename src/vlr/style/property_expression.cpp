/*
 * Finds the zoom curve of a compiled expression and answers stop and factor queries from it. The
 * one-argument constructor delegates to the other, which sets the dependency flags, and then looks
 * for a curve only if the expression reads the zoom. Both queries choose their answer by the kind
 * of curve stored.
 */
#include <vlr/style/property_expression.hpp>

#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/step.hpp>

namespace vlr::style {

PropertyExpressionBase::PropertyExpressionBase(std::shared_ptr<const expression::Expression> expression)
    : PropertyExpressionBase(std::move(expression), nullptr) {
    // The delegated constructor has already set this flag; a zoom-constant expression keeps the
    // null curve.
    if (!isZoomConstant_) {
        const expression::ZoomCurvePtr curve = expression::zoomCurveChecked(*expression_);
        // A result that is neither kind leaves the curve null, so hasZoomCurve() stays false.
        if (const auto* interpolate = std::get_if<const expression::Interpolate*>(&curve)) {
            zoomCurve_ = *interpolate;
        } else if (const auto* step = std::get_if<const expression::Step*>(&curve)) {
            zoomCurve_ = *step;
        }
    }
}

// Takes the curve as given: it must point into this same expression, which keeps it alive.
PropertyExpressionBase::PropertyExpressionBase(std::shared_ptr<const expression::Expression> expression,
                                               ZoomCurve curve)
    : expression_(std::move(expression))
    , zoomCurve_(curve) {
    using expression::Dependency;
    isZoomConstant_ = !expression_->has(Dependency::Zoom);
    isFeatureConstant_ = !expression_->has(Dependency::Feature);
    isRuntimeConstant_ = !expression_->has(Dependency::Image);
}

float PropertyExpressionBase::interpolationFactor(std::pair<float, float> zoomRange, float zoom) const {
    if (const auto* interpolate = std::get_if<const expression::Interpolate*>(&zoomCurve_)) {
        // On a linear curve, range (10, 12) at zoom 11 gives 0.5.
        return static_cast<float>((*interpolate)
                                      ->interpolationFactor({static_cast<double>(zoomRange.first),
                                                             static_cast<double>(zoomRange.second)},
                                                            static_cast<double>(zoom)));
    }
    // A step curve holds its value between stops, so there is nothing to blend.
    return 0.0f;
}

std::pair<float, float> PropertyExpressionBase::getCoveringStops(float lower, float upper) const {
    if (const auto* interpolate = std::get_if<const expression::Interpolate*>(&zoomCurve_)) {
        return expression::stopsCoveringRange((*interpolate)->getStops(), lower, upper);
    }
    if (const auto* step = std::get_if<const expression::Step*>(&zoomCurve_)) {
        return expression::stopsCoveringRange((*step)->getStops(), lower, upper);
    }
    return {0.0f, 0.0f};
}

} // namespace vlr::style
