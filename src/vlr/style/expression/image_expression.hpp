/*
 * Declares the expression node that turns the string result of its single child into an image
 * reference. The node is built by parse once the child has parsed, and evaluation runs the child
 * first.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

// Resolves an image id against the images available at evaluation.
class ImageExpression final : public Expression {
public:
    explicit ImageExpression(std::unique_ptr<Expression> input);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override { visit(*input_); }
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "image"; }

private:
    // Owned by this node and dereferenced without a check, so it must not be null.
    std::unique_ptr<Expression> input_;
};

} // namespace vlr::style::expression
