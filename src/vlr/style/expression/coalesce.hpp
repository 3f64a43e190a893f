/*
 * Declares the coalesce node, which owns an ordered list of fallback inputs. The order matters,
 * since evaluation tries them from front to back and may leave later ones unevaluated.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

using Expressions = std::vector<std::unique_ptr<Expression>>;

class Coalesce final : public Expression {
public:
    Coalesce(ValueType type, Expressions inputs);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    std::string operatorName() const override { return "coalesce"; }

    // The reference points into the node, so it must not be used after the node is destroyed.
    const Expressions& getInputs() const { return inputs_; }

private:
    Expressions inputs_;
};

} // namespace vlr::style::expression
