#include <vlr/style/conversion/transition_options.hpp>

#include <cmath>

namespace vlr::style::conversion {

namespace {

// Whole milliseconds; a negative, NaN or infinite span becomes zero rather than a time in the past
// or one that never comes.
bool readSpan(const GenericValue& object, const char* name, const char* message,
              std::optional<Duration>& span, ConversionError& error) {
    const auto member = objectMember(object, name);
    if (!member) {
        return true;
    }
    const std::optional<float> milliseconds = toNumber(*member);
    if (!milliseconds) {
        error.message = message;
        return false;
    }
    span = TransitionOptions::fromMilliseconds(std::trunc(static_cast<double>(*milliseconds)));
    return true;
}

} // namespace

std::optional<TransitionOptions> Converter<TransitionOptions>::operator()(const GenericValue& value,
                                                                          ConversionError& error) const {
    if (!isObject(value)) {
        error.message = "transition must be an object";
        return std::nullopt;
    }
    TransitionOptions result;
    if (!readSpan(value, "duration", "duration must be a number", result.duration, error) ||
        !readSpan(value, "delay", "delay must be a number", result.delay, error)) {
        return std::nullopt;
    }
    return result;
}

} // namespace vlr::style::conversion
