/*
 * Names a value's kind for messages, asking the backing about null, arrays and objects before
 * reading the rest as a plain value.
 */
#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::conversion {

std::string typeNameOf(const GenericValue& value) {
    // Asked before toValue, which turns null into false.
    if (isUndefined(value)) {
        return "null";
    }
    if (isArray(value)) {
        return "array";
    }
    if (isObject(value)) {
        return "object";
    }
    const std::optional<Value> converted = toValue(value);
    if (converted && converted->is<std::string>()) {
        return "string";
    }
    if (converted && converted->is<bool>()) {
        return "boolean";
    }
    // Also the answer when toValue yields nothing.
    return "number";
}

} // namespace vlr::style::conversion
