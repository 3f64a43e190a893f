#pragma once

#include <vlr/style/expression/expression.hpp>

namespace vlr::style::conversion {
class GenericValue;
}

namespace vlr::style::expression {

bool isFeatureIndependent(const Expression& expression);
bool isGlobalPropertyIndependent(const Expression& expression, std::string_view name);
// Independent of "zoom", "heatmap-density", "line-progress" and "accumulated".
bool isGlobalStateIndependent(const Expression& expression);
bool isConstantExpression(const Expression& expression);

// Whether a style value is written as an expression: an array headed by the
// name of an operator or a built-in function.
bool isExpressionArray(const conversion::GenericValue& value);

} // namespace vlr::style::expression
