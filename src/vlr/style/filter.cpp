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

} // namespace vlr::style
