/*
 * Declares the node types for comparisons: a shared base that owns the operands, and one final
 * subclass for each form. Callers go through the static parse, which returns one of the two
 * subclasses as a generic expression. The base handles traversal and structural equality, and the
 * subclasses add only evaluation and the function pointers picked from the operator.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <memory>
#include <string>

namespace vlr::style::expression {

// "==", "!=", "<", ">", "<=", ">=", with or without a collator as the third
// argument. Both forms share the kind and compare by operator and operands.
class ComparisonExpression : public Expression {
public:
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {Value(true), Value(false)}; }
    std::string operatorName() const override { return op_; }

    // The reference is valid only as long as this node lives, as the node keeps ownership.
    const Expression& lhs() const { return *lhs_; }
    const Expression& rhs() const { return *rhs_; }
    // Null for the plain form.
    const Expression* collator() const { return collator_.get(); }

protected:
    // Protected, so a node is always one of the subclasses; a null collator marks the plain form.
    ComparisonExpression(std::string op, std::unique_ptr<Expression> lhs, std::unique_ptr<Expression> rhs,
                         std::unique_ptr<Expression> collator);

    std::string op_;
    std::unique_ptr<Expression> lhs_;
    std::unique_ptr<Expression> rhs_;
    std::unique_ptr<Expression> collator_;
};

class Comparison final : public ComparisonExpression {
public:
    Comparison(std::string op, std::unique_ptr<Expression> lhs, std::unique_ptr<Expression> rhs);

    EvaluationResult evaluate(const EvaluationContext& context) const override;

private:
    // Chosen from op_ at construction and not updated later, so op_ must not change afterwards.
    bool (*compare_)(const Value&, const Value&);
    // Ordering of two value-typed operands: their kinds are known only now.
    bool needsRuntimeTypeCheck_;
};

class CollatorComparison final : public ComparisonExpression {
public:
    CollatorComparison(std::string op, std::unique_ptr<Expression> lhs, std::unique_ptr<Expression> rhs,
                       std::unique_ptr<Expression> collator);

    EvaluationResult evaluate(const EvaluationContext& context) const override;

private:
    bool (*compare_)(const std::string&, const std::string&, const Collator&);
    // Used for equality when at least one operand is not a string at evaluation.
    bool (*plainCompare_)(const Value&, const Value&);
    // Set if either operand is value-typed, whatever the operator; it decides between falling back
    // to plainCompare_ and returning an error.
    bool needsRuntimeTypeCheck_;
};

} // namespace vlr::style::expression
