#pragma once

#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/properties.hpp>

#include <cstddef>
#include <tuple>
#include <utility>

namespace vlr {

namespace detail {

template <class Property, class Value, class Evaluated>
Evaluated evaluateIfChanged(Value& value, const Evaluated& previous, const EvaluationParameters& parameters,
                            bool all) {
    const auto& current = value.getValue();
    bool zoomDependent = false;
    // A colour ramp is evaluated over its whole range, never at the zoom.
    if constexpr (requires { current.isExpression(); }) {
        zoomDependent = parameters.zoomChanged && current.isExpression() &&
                        (static_cast<std::uint32_t>(style::detail::dependenciesOf(current)) &
                         static_cast<std::uint32_t>(style::expression::Dependency::Zoom)) != 0;
    }
    if (all || value.hasTransition() || zoomDependent) {
        return value.evaluate(typename Property::EvaluatorType(parameters, Property::defaultValue()),
                              parameters.now);
    }
    return previous;
}

template <class Paint, std::size_t... I>
typename Paint::Evaluated
evaluateSelectively(typename Paint::Transitioning& unevaluated, const typename Paint::Evaluated& previous,
                    const EvaluationParameters& parameters, bool all, std::index_sequence<I...>) {
    return typename Paint::Evaluated{{evaluateIfChanged<std::tuple_element_t<I, typename Paint::Properties>>(
        std::get<I>(unevaluated.values), std::get<I>(previous.values), parameters, all)...}};
}

} // namespace detail

// The paint evaluated anew only where it can have changed: every property when the layer is new
// or changed or cross-fading, else the properties in transition and the zoom-dependent
// expressions when the zoom changed; the others keep their previous values.
template <class Paint>
typename Paint::Evaluated evaluateSelectively(typename Paint::Transitioning& unevaluated,
                                              const typename Paint::Evaluated& previous,
                                              const EvaluationParameters& parameters, bool all) {
    return detail::evaluateSelectively<Paint>(unevaluated, previous, parameters,
                                              all || parameters.layerChanged || parameters.crossFading,
                                              std::make_index_sequence<Paint::count>{});
}

} // namespace vlr
