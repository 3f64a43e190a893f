#pragma once

#include <vlr/style/color_ramp_value.hpp>
#include <vlr/style/conversion/stringify.hpp>
#include <vlr/style/cross_faded.hpp>
#include <vlr/style/evaluation_parameters.hpp>
#include <vlr/style/property_evaluator.hpp>
#include <vlr/style/property_value.hpp>
#include <vlr/style/transition_parameters.hpp>
#include <vlr/style/transitionable_value.hpp>
#include <vlr/style/transitioning_value.hpp>
#include <vlr/style/zoom_evaluated_value.hpp>

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vlr::style {

// The kinds of style property. A layer type names each of its properties as a struct deriving
// from one of these, with a static defaultValue(); the records below hold one member per property
// in the type's order.

template <class T> struct LayoutProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = PropertyEvaluator<T>;
    using EvaluatedType = T;
    static constexpr bool IsDataDriven = false;
};

template <class T> struct DataDrivenLayoutProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = ZoomEvaluator<T>;
    using EvaluatedType = ZoomEvaluatedValue<T>;
    static constexpr bool IsDataDriven = true;
};

template <class T> struct PaintProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = PropertyEvaluator<T>;
    using EvaluatedType = T;
    static constexpr bool IsDataDriven = false;
};

template <class T> struct DataDrivenPaintProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = ZoomEvaluator<T>;
    using EvaluatedType = ZoomEvaluatedValue<T>;
    static constexpr bool IsDataDriven = true;
};

// Patterns and dash arrays: evaluated into the pair the render side fades between.
template <class T> struct CrossFadedPaintProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = ZoomFadeEvaluator<T>;
    using EvaluatedType = CrossFaded<T>;
    static constexpr bool IsDataDriven = false;
};

// Patterns that may read the feature: the faded pair, or the expression for the layout.
template <class T> struct DataDrivenCrossFadedPaintProperty {
    using Type = T;
    using Value = PropertyValue<T>;
    using EvaluatorType = DataDrivenZoomFadeEvaluator<T>;
    using EvaluatedType = ZoomEvaluatedValue<CrossFaded<T>>;
    static constexpr bool IsDataDriven = true;
};

// A colour ramp: set and read like a paint property, baked into an image by the render side.
struct ColorRampProperty {
    using Type = ColorRampValue;
    using Value = ColorRampValue;
    using EvaluatorType = ColorRampEvaluator;
    using EvaluatedType = Color;
    static constexpr bool IsDataDriven = false;
    static ColorRampValue defaultValue() { return {}; }
};

namespace detail {

template <class P, class... Ps> constexpr std::size_t indexOf() {
    constexpr bool matches[] = {std::is_same_v<P, Ps>...};
    for (std::size_t i = 0; i < sizeof...(Ps); ++i) {
        if (matches[i]) {
            return i;
        }
    }
    return sizeof...(Ps);
}

template <class T> expression::Dependency dependenciesOf(const PropertyValue<T>& value) {
    return value.isExpression() ? value.asExpression().getExpression().dependencies()
                                : expression::Dependency::None;
}

inline expression::Dependency dependenciesOf(const ColorRampValue& value) {
    return value.dependencies();
}

} // namespace detail

// The layout record of a layer type: one property value per layout property.
template <class... Ps> class LayoutProperties {
public:
    using Properties = std::tuple<Ps...>;
    template <class P> static constexpr std::size_t index = detail::indexOf<P, Ps...>();

    class Unevaluated {
    public:
        template <class P> PropertyValue<typename P::Type>& get() { return std::get<index<P>>(values); }
        template <class P> const PropertyValue<typename P::Type>& get() const {
            return std::get<index<P>>(values);
        }

        // Each value in the type's order, as items of the caller's open array.
        template <class Writer> void stringify(Writer& writer) const {
            std::apply([&](const auto&... value) { (conversion::stringify(writer, value), ...); }, values);
        }

        expression::Dependency dependencies() const {
            return std::apply(
                [](const auto&... value) {
                    return (detail::dependenciesOf(value) | ... | expression::Dependency::None);
                },
                values);
        }

        std::tuple<PropertyValue<typename Ps::Type>...> values;

        friend bool operator==(const Unevaluated&, const Unevaluated&) = default;
    };

    // The layout at a tile's zoom: plain values, and for data-driven properties a constant or the
    // expression kept for per-feature evaluation; undefined values take each property's default.
    class Evaluated {
    public:
        template <class P> const typename P::EvaluatedType& get() const { return std::get<index<P>>(values); }

        std::tuple<typename Ps::EvaluatedType...> values;
    };

    static Evaluated evaluate(const Unevaluated& layout, float zoom) {
        const EvaluationParameters parameters(zoom);
        return std::apply(
            [&](const auto&... value) {
                return Evaluated{
                    {value.evaluate(typename Ps::EvaluatorType(parameters, Ps::defaultValue()))...}};
            },
            layout.values);
    }
};

// The three records of a layer type's paint properties: transitionable (held by the layer
// implementation), transitioning (held by the render layer between style changes) and evaluated
// (what buckets and drawables read for one frame).
template <class... Ps> class PaintProperties {
public:
    using Properties = std::tuple<Ps...>;
    template <class P> static constexpr std::size_t index = detail::indexOf<P, Ps...>();
    static constexpr std::size_t count = sizeof...(Ps);

    class Evaluated {
    public:
        template <class P> typename P::EvaluatedType& get() { return std::get<index<P>>(values); }
        template <class P> const typename P::EvaluatedType& get() const { return std::get<index<P>>(values); }

        // Bit i set when the i-th data-driven property (in the type's order) evaluated to a constant.
        std::uint32_t constantsMask() const { return constantsMask(std::index_sequence_for<Ps...>{}); }

        std::tuple<typename Ps::EvaluatedType...> values;

    private:
        template <std::size_t... I> std::uint32_t constantsMask(std::index_sequence<I...>) const {
            std::uint32_t mask = 0;
            std::uint32_t bit = 1;
            auto visit = [&](auto isDataDriven, const auto& value) {
                if constexpr (decltype(isDataDriven)::value) {
                    if (value.isConstant()) {
                        mask |= bit;
                    }
                    bit <<= 1;
                }
            };
            (visit(std::bool_constant<Ps::IsDataDriven>{}, std::get<I>(values)), ...);
            return mask;
        }
    };

    class Transitioning {
    public:
        template <class P> TransitioningValue<typename P::Type>& get() { return std::get<index<P>>(values); }

        // Evaluates every property at the parameters' zoom and time, with each property's default.
        Evaluated evaluate(const EvaluationParameters& parameters) {
            return evaluate(parameters, std::index_sequence_for<Ps...>{});
        }

        bool hasTransition() const {
            return std::apply([](const auto&... value) { return (value.hasTransition() || ...); }, values);
        }

        std::tuple<TransitioningValue<typename Ps::Type>...> values;

    private:
        template <std::size_t... I>
        Evaluated evaluate(const EvaluationParameters& parameters, std::index_sequence<I...>) {
            return Evaluated{{std::get<I>(values).evaluate(
                typename Ps::EvaluatorType(parameters, Ps::defaultValue()), parameters.now)...}};
        }
    };

    class Transitionable {
    public:
        template <class P> TransitionableValue<typename P::Type>& get() { return std::get<index<P>>(values); }
        template <class P> const TransitionableValue<typename P::Type>& get() const {
            return std::get<index<P>>(values);
        }

        // Starts a transition for every property, also the unchanged ones, each from its own prior.
        Transitioning transitioned(const TransitionParameters& parameters, Transitioning&& prior) const {
            return transitioned(parameters, std::move(prior), std::index_sequence_for<Ps...>{});
        }

        // Starts from values that apply at once, for a render layer's first evaluation.
        Transitioning untransitioned() const { return transitioned(TransitionParameters{}, Transitioning{}); }

        bool hasDataDrivenPropertyDifference(const Transitionable& other) const {
            return hasDataDrivenPropertyDifference(other, std::index_sequence_for<Ps...>{});
        }

        expression::Dependency dependencies() const {
            return std::apply(
                [](const auto&... value) {
                    return (detail::dependenciesOf(value.value) | ... | expression::Dependency::None);
                },
                values);
        }

        std::tuple<TransitionableValue<typename Ps::Type>...> values;

        friend bool operator==(const Transitionable&, const Transitionable&) = default;

    private:
        template <std::size_t... I>
        Transitioning transitioned(const TransitionParameters& parameters, Transitioning&& prior,
                                   std::index_sequence<I...>) const {
            return Transitioning{
                {std::get<I>(values).transition(parameters, std::move(std::get<I>(prior.values)))...}};
        }

        template <std::size_t... I>
        bool hasDataDrivenPropertyDifference(const Transitionable& other, std::index_sequence<I...>) const {
            return (std::get<I>(values).differsInDataDrivenValue(std::get<I>(other.values)) || ...);
        }
    };
};

} // namespace vlr::style
