/*
 * Declares the boolean any and all operators and the branching case operator as nodes of an
 * expression tree. A static parse turns a style value into a node, and evaluate then works that
 * node out against a context. Operands are held through unique_ptr, so destroying a node frees the
 * whole tree beneath it.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

class Any final : public Expression {
public:
    explicit Any(std::vector<std::unique_ptr<Expression>> inputs);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    // Both booleans are listed without looking at the inputs, so constant operands do not narrow
    // the list.
    std::vector<std::optional<Value>> possibleOutputs() const override { return {true, false}; }
    std::string operatorName() const override { return "any"; }

private:
    std::vector<std::unique_ptr<Expression>> inputs_;
};

class All final : public Expression {
public:
    explicit All(std::vector<std::unique_ptr<Expression>> inputs);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {true, false}; }
    std::string operatorName() const override { return "all"; }

private:
    std::vector<std::unique_ptr<Expression>> inputs_;
};

class Case final : public Expression {
public:
    using Branch = std::pair<std::unique_ptr<Expression>, std::unique_ptr<Expression>>;

    // The result type is passed in, not read from the branches, so the caller must settle it
    // before building the node.
    Case(ValueType type, std::vector<Branch> branches, std::unique_ptr<Expression> otherwise);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    std::string operatorName() const override { return "case"; }

private:
    std::vector<Branch> branches_;
    // Held apart from the pairs, so code that walks the children has to handle it in addition to
    // branches_.
    std::unique_ptr<Expression> otherwise_;
};

} // namespace vlr::style::expression
