/*
 * Answers whether an expression's result can change with the feature, with a named global property
 * or with global state, and whether it can be treated as a constant. The first three walk the tree
 * recursively and stop at the first dependent node. The constant test combines two of them with a
 * check of the direct children. A separate test decides whether raw style data has the form of an
 * expression.
 */
#include <vlr/style/expression/is_constant.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <string_view>

namespace vlr::style::expression {

namespace {

// forEachChild cannot be interrupted, so the flag skips the predicate after the first failure. A
// node without children yields true.
template <class Predicate> bool allChildren(const Expression& expression, Predicate predicate) {
    bool result = true;
    expression.forEachChild([&](const Expression& child) {
        if (result && !predicate(child)) {
            result = false;
        }
    });
    return result;
}

} // namespace

bool isFeatureIndependent(const Expression& expression) {
    if (expression.kind() == ExpressionKind::BuiltinCall) {
        const auto& call = static_cast<const BuiltinCall&>(expression);
        const std::string_view name = call.overload().name();
        if (name == "id" || name == "properties" || name == "geometry-type" || name == "feature-state") {
            return false;
        }
        // With one parameter these read from the feature. The two-parameter form reads from an
        // object argument, so it depends on the feature only if its children do.
        if (name == "get" || name == "has") {
            const auto* fixed = std::get_if<std::vector<ValueType>>(&call.overload().params());
            if (fixed && fixed->size() == 1) {
                return false;
            }
        }
        if (name.starts_with("filter-")) {
            return false;
        }
    }
    switch (expression.kind()) {
    case ExpressionKind::Collator:
    case ExpressionKind::FormatSectionOverride:
    case ExpressionKind::Within:
    case ExpressionKind::Distance:
        return false;
    default:
        break;
    }
    return allChildren(expression, [](const Expression& child) { return isFeatureIndependent(child); });
}

bool isGlobalPropertyIndependent(const Expression& expression, std::string_view name) {
    if (expression.kind() == ExpressionKind::BuiltinCall &&
        static_cast<const BuiltinCall&>(expression).overload().name() == name) {
        return false;
    }
    return allChildren(expression,
                       [&](const Expression& child) { return isGlobalPropertyIndependent(child, name); });
}

bool isGlobalStateIndependent(const Expression& expression) {
    if (expression.kind() == ExpressionKind::BuiltinCall) {
        const std::string_view name = static_cast<const BuiltinCall&>(expression).overload().name();
        if (name == "zoom" || name == "heatmap-density" || name == "line-progress" || name == "accumulated") {
            return false;
        }
    }
    return allChildren(expression, [](const Expression& child) { return isGlobalStateIndependent(child); });
}

// A variable is judged by the expression it is bound to, through chains of variables as well.
bool isConstantExpression(const Expression& expression) {
    const Expression* e = &expression;
    while (e->kind() == ExpressionKind::Var) {
        e = &static_cast<const Var*>(e)->getBoundExpression();
    }
    // A call to "error" fails when evaluated, so it must not count as a constant even with a
    // literal message.
    if (e->kind() == ExpressionKind::BuiltinCall &&
        std::string_view(static_cast<const BuiltinCall*>(e)->overload().name()) == "error") {
        return false;
    }
    const bool annotation =
        e->kind() == ExpressionKind::TypeAssertion || e->kind() == ExpressionKind::Coercion;
    // Assertions and coercions are looked through recursively. Other nodes need literal children,
    // so 1 + (2 + 3) qualifies only once the inner sum is a literal.
    const bool childrenConstant = allChildren(*e, [&](const Expression& child) {
        return annotation ? isConstantExpression(child) : child.kind() == ExpressionKind::Literal;
    });
    return childrenConstant && isFeatureIndependent(*e) && isGlobalStateIndependent(*e);
}

bool isExpressionArray(const conversion::GenericValue& value) {
    if (!conversion::isArray(value) || conversion::arrayLength(value) == 0) {
        return false;
    }
    std::string scratch;
    auto name = conversion::toStringView(conversion::arrayMember(value, 0), scratch);
    // An array such as ["a", "b"] is plain data unless its first string names a known operator or
    // builtin.
    return name && (findOperator(*name) || findBuiltinEntry(*name));
}

} // namespace vlr::style::expression
