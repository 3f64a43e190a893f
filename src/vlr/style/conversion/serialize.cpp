/*
 * Writes transition options back as style values, with times in whole milliseconds.
 */
#include <vlr/style/conversion/serialize.hpp>

#include <chrono>

namespace vlr::style::conversion {

namespace {

// 1.5 ms becomes 1, and -1.5 ms becomes -1.
std::int64_t toMilliseconds(Duration duration) {
    // duration_cast truncates towards zero.
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

vlr::Value serialize(const TransitionOptions& options) {
    PropertyMap result;
    // An unset time is left out, while a set time of zero is written as 0.
    if (options.duration) {
        result.emplace("duration", toMilliseconds(*options.duration));
    }
    if (options.delay) {
        result.emplace("delay", toMilliseconds(*options.delay));
    }
    return result;
}

StyleProperty serializeTransition(const TransitionOptions& options) {
    if (!options.isDefined()) {
        return {};
    }
    return {serialize(options), StyleProperty::Kind::Transition};
}

} // namespace vlr::style::conversion
