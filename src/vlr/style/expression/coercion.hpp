#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

// Converts the first input that converts to the target type.
class Coercion final : public Expression {
public:
    Coercion(ValueType type, std::vector<std::unique_ptr<Expression>> inputs);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    vlr::Value serialize() const override;
    std::string operatorName() const override;

    using Coercer = EvaluationResult (*)(const Value&);

    // What a coercion to the type gives for a single constant input, without building the node.
    static EvaluationResult coerce(const ValueType& type, const Value& input);

private:
    Coercer coercer_;
    std::vector<std::unique_ptr<Expression>> inputs_;
};

// A string read as a number the way "to-number" reads it, independent of the
// process locale; nothing when no number prefix can be read.
std::optional<double> parseNumberPrefix(const std::string& text);

} // namespace vlr::style::expression
