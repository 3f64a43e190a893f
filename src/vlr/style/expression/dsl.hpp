#pragma once

#include <vlr/style/expression/expression.hpp>

#include <memory>
#include <vector>

namespace vlr::style::conversion {
class GenericValue;
}

// Expressions built in code rather than parsed from style JSON. Builders take
// over the expressions given to them; those that can fail answer null and
// never report why.
namespace vlr::style::expression::builder {

using ExpressionPtr = std::unique_ptr<Expression>;

// The built-in call of that name over the arguments, or null when the name is
// not a built-in function or no overload takes the arguments.
ExpressionPtr call(const char* name, std::vector<ExpressionPtr> arguments);
ExpressionPtr call(const char* name);
ExpressionPtr call(const char* name, ExpressionPtr argument);

ExpressionPtr concat(std::vector<ExpressionPtr> arguments);
// ["get", name]
ExpressionPtr get(const char* name);

ExpressionPtr literal(const char* text);
ExpressionPtr literal(const Value& value);

// A missing fallback is a null pointer.
ExpressionPtr assertion(ValueType type, ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr number(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr string(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr boolean(ExpressionPtr expression, ExpressionPtr fallback = nullptr);

ExpressionPtr coercion(ValueType type, ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toColor(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toPadding(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toVariableAnchorOffset(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toString(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toFormatted(ExpressionPtr expression, ExpressionPtr fallback = nullptr);
ExpressionPtr toImage(ExpressionPtr expression, ExpressionPtr fallback = nullptr);

// A plain comparison; the operator is one of "==", "!=", "<", ">", "<=", ">=".
ExpressionPtr compare(const char* op, ExpressionPtr lhs, ExpressionPtr rhs);
ExpressionPtr image(ExpressionPtr expression);

// The parsed expression, or null on a JSON syntax error or a parse failure.
ExpressionPtr fromJSONText(const char* json);
ExpressionPtr fromGenericValue(const conversion::GenericValue& value);

} // namespace vlr::style::expression::builder
