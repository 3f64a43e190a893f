#pragma once

#include <vlr/style/property_value.hpp>
#include <vlr/style/transition_options.hpp>
#include <vlr/style/transition_parameters.hpp>
#include <vlr/style/transitioning_value.hpp>

#include <utility>

namespace vlr::style {

// A paint value as a layer implementation stores it, with its own transition options.
template <class T> class TransitionableValue {
public:
    TransitionableValue() = default;
    TransitionableValue(PropertyValue<T> value_, TransitionOptions options_ = {})
        : value(std::move(value_))
        , options(std::move(options_)) {}

    // Starts moving from prior to this value; the options fall back to the style-wide ones.
    TransitioningValue<T> transition(const TransitionParameters& parameters,
                                     TransitioningValue<T> prior) const {
        return TransitioningValue<T>(value, std::move(prior), options.reverseMerge(parameters.transition),
                                     parameters.now);
    }

    // Whether bucket contents differ: only a change to or from a data-driven expression counts.
    bool differsInDataDrivenValue(const TransitionableValue& other) const {
        if (value == other.value) {
            return false;
        }
        return value.isDataDriven() || other.value.isDataDriven();
    }

    PropertyValue<T> value;
    TransitionOptions options;

    friend bool operator==(const TransitionableValue&, const TransitionableValue&) = default;
};

} // namespace vlr::style
