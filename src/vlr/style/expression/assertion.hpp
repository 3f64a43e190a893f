#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

// Passes on the first input whose value already has the asserted type.
class TypeAssertion final : public Expression {
public:
    TypeAssertion(ValueType type, std::vector<std::unique_ptr<Expression>> inputs);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    vlr::Value serialize() const override;
    std::string operatorName() const override;

    // What the asserted type makes of a value of each kind but arrays.
    struct KindChecks;

private:
    std::vector<std::unique_ptr<Expression>> inputs_;
    // Null when the asserted type is an array type, which is checked against each value's items.
    const KindChecks* kindChecks_;
};

std::unique_ptr<TypeAssertion> makeTypeAssertion(ValueType type,
                                                 std::vector<std::unique_ptr<Expression>> inputs);

} // namespace vlr::style::expression
