/*
 * Indexes a constant array once, on construction, so that later searches need one hash lookup or
 * one slot read instead of a walk. Both sides must treat numbers alike: numberKey is applied when
 * storing and when searching, and NaN is left out of both.
 */
#include <vlr/style/expression/value_lookup.hpp>

#include <cmath>

namespace vlr::style::expression {

namespace {

// Equal numbers hash alike only when -0 is stored as 0.
double numberKey(double number) {
    // -0 == 0 holds, so either zero takes the first branch and comes out as +0.
    return number == 0 ? 0.0 : number;
}

void keepFirst(std::optional<std::size_t>& slot, std::size_t position) {
    if (!slot) {
        slot = position;
    }
}

} // namespace

ValueLookup::ValueLookup(const ValueArray& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const Value& element = elements[i];
        if (const auto* s = element.getIf<std::string>()) {
            // emplace leaves an existing entry alone, so for ["a", "b", "a"] the key "a" keeps
            // position 0.
            strings_.emplace(*s, i);
        } else if (const auto* n = element.getIf<double>()) {
            if (!std::isnan(*n)) {
                numbers_.emplace(numberKey(*n), i);
            }
        } else if (const auto* b = element.getIf<bool>()) {
            keepFirst(*b ? true_ : false_, i);
        } else if (element.is<NullValue>()) {
            keepFirst(null_, i);
        }
    }
}

std::optional<std::size_t> ValueLookup::find(const Value& needle) const {
    if (const auto* s = needle.getIf<std::string>()) {
        const auto it = strings_.find(*s);
        return it == strings_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
    if (const auto* n = needle.getIf<double>()) {
        if (std::isnan(*n)) {
            return std::nullopt;
        }
        const auto it = numbers_.find(numberKey(*n));
        return it == numbers_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }
    if (const auto* b = needle.getIf<bool>()) {
        // A slot that was never filled is already the "not found" answer.
        return *b ? true_ : false_;
    }
    if (needle.is<NullValue>()) {
        return null_;
    }
    return std::nullopt;
}

} // namespace vlr::style::expression
