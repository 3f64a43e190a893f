/*
 * Applies a filter to a feature: having no expression lets everything pass, while a failed
 * evaluation or a result other than true rejects it.
 */
#include <vlr/style/filter.hpp>

namespace vlr::style {

bool Filter::evaluate(const expression::EvaluationContext& context) const {
    if (!expression || !*expression) {
        return true;
    }
    auto result = (*expression)->evaluate(context);
    if (!result) {
        return false;
    }
    const auto* b = result->getIf<bool>();
    return b && *b;
}

vlr::Value Filter::serialize() const {
    // The stored value takes precedence over the expression's own serialisation.
    if (legacyFilter) {
        return *legacyFilter;
    }
    if (expression && *expression) {
        return (*expression)->serialize();
    }
    return vlr::NullValue();
}

bool sameFilterExpression(const Filter& a, const Filter& b) {
    const bool hasA = a.expression && *a.expression;
    const bool hasB = b.expression && *b.expression;
    if (!hasA || !hasB) {
        return hasA == hasB;
    }
    // Compares identity, not content: equal expressions built separately count as different.
    return a.expression->get() == b.expression->get();
}

} // namespace vlr::style
