#include <vlr/style/conversion/transition_options.hpp>

namespace vlr::style::conversion {

std::optional<TransitionOptions> Converter<TransitionOptions>::operator()(const GenericValue& value,
                                                                          ConversionError& error) const {
    if (!isObject(value)) {
        error.message = "transition must be an object";
        return std::nullopt;
    }
    TransitionOptions result;
    if (auto duration = objectMember(value, "duration")) {
        const std::optional<double> milliseconds = toDouble(*duration);
        if (!milliseconds) {
            error.message = "duration must be a number";
            return std::nullopt;
        }
        result.duration = TransitionOptions::fromMilliseconds(*milliseconds);
    }
    if (auto delay = objectMember(value, "delay")) {
        const std::optional<double> milliseconds = toDouble(*delay);
        if (!milliseconds) {
            error.message = "delay must be a number";
            return std::nullopt;
        }
        result.delay = TransitionOptions::fromMilliseconds(*milliseconds);
    }
    return result;
}

} // namespace vlr::style::conversion
