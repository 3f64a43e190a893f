/*
 * Extends the generated line paint steps with one extra value, the floor width, so that it passes
 * through transition, evaluation, comparison and dependency collection beside the listed
 * properties. The paint functions run the generated step, do the same for the floor width and join
 * the two results. The layer's own methods then work on this widened paint record.
 */
#include <vlr/style/layers/line_layer.hpp>

namespace vlr::style {

std::uint32_t LinePaintEvaluated::constantsMask() const {
    const std::uint32_t others = LinePaintProperties::Evaluated::constantsMask();
    const std::uint32_t floor = floorWidth.isConstant() ? 1u : 0u;
    // Opens a gap at bit 2: the two low bits stay and the higher ones move up by one. With others
    // at 0b101 and a floor width that is not constant, the result is 0b1001.
    return (others & 0b11u) | (floor << 2) | ((others >> 2) << 3);
}

LinePaintTransitioning LinePaintTransitionable::transitioned(const TransitionParameters& parameters,
                                                             LinePaintTransitioning&& prior) const {
    // prior is consumed: its two parts are moved out separately, one into each half of the result.
    return {LinePaintProperties::Transitionable::transitioned(parameters, std::move(prior.properties)),
            floorWidth.transition(parameters, std::move(prior.floorWidth))};
}

LinePaintTransitioning LinePaintTransitionable::untransitioned() const {
    // Runs the usual step with default parameters and an empty prior, so there is no earlier value
    // to blend from.
    return transitioned(TransitionParameters{}, LinePaintTransitioning{});
}

bool LinePaintTransitionable::hasDataDrivenPropertyDifference(const LinePaintTransitionable& other) const {
    return LinePaintProperties::Transitionable::hasDataDrivenPropertyDifference(other) ||
           floorWidth.differsInDataDrivenValue(other.floorWidth);
}

expression::Dependency LinePaintTransitionable::dependencies() const {
    return LinePaintProperties::Transitionable::dependencies() | detail::dependenciesOf(floorWidth.value);
}

LinePaintEvaluated evaluate(LinePaintTransitioning& paint, const EvaluationParameters& parameters) {
    LinePaintEvaluated result{paint.properties.evaluate(parameters), {}};
    // The evaluator uses the zoom rounded down, so at zoom 14.7 a zoom-dependent width is read at
    // 14.
    result.floorWidth = paint.floorWidth.evaluate(
        LineFloorWidth::EvaluatorType(parameters, LineFloorWidth::defaultValue()), parameters.now);
    return result;
}

bool LineLayerImpl::hasLayoutDifference(const Layer::Impl& other) const {
    const auto& line = static_cast<const LineLayerImpl&>(other);
    return baseLayoutDiffers(*this, other) || layout != line.layout ||
           paint.hasDataDrivenPropertyDifference(line.paint);
}

void LineLayerImpl::stringifyLayout(expression::JSONWriter& writer) const {
    LayoutWriter<LineLayoutProperties>::write(writer, layout);
}

expression::Dependency LineLayerImpl::expressionDependencies() const noexcept {
    return propertyDependencies();
}

LineLayer::~LineLayer() = default;

} // namespace vlr::style
