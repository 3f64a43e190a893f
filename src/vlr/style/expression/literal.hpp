/*
 * Declares the nodes for constants, for "let" and for "var". A Let evaluates to its body and keeps
 * the bindings for walking and serializing; a Var evaluates the expression it was bound to when
 * parsed. That expression is shared between the two, so no table of variables is needed during
 * evaluation.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::expression {

class Literal final : public Expression {
public:
    explicit Literal(Value value);
    // An array literal whose type is given rather than computed from its elements.
    Literal(type::Array type, ValueArray elements);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    static std::optional<Value> convertValue(const conversion::GenericValue& value, ExpressionParser& parser,
                                             std::size_t depth = 0);

    // The context plays no part: the result is the stored value each time.
    EvaluationResult evaluate(const EvaluationContext&) const override {
        return EvaluationResult::borrowed(value_);
    }
    void forEachChild(const std::function<void(const Expression&)>&) const override {}
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {value_}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "literal"; }

    const Value& getValue() const { return value_; }

private:
    // Set on construction and exposed only as const, so it stays in step with the type given to
    // the base class.
    Value value_;
};

class Let final : public Expression {
public:
    Let(Bindings bindings, std::unique_ptr<Expression> body);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    // The bindings are not evaluated up front; each is evaluated when a Var in the body reaches
    // it, and again for each further reference.
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return body_->evaluate(context);
    }
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return body_->possibleOutputs(); }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "let"; }

    const Expression& getBody() const { return *body_; }
    const Bindings& getBindings() const { return bindings_; }

private:
    Bindings bindings_;
    std::unique_ptr<Expression> body_;
};

class Var final : public Expression {
public:
    Var(std::string name, std::shared_ptr<Expression> value);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return value_->evaluate(context);
    }
    // Reports no child although it holds an expression, because the Let that owns the binding
    // visits it.
    void forEachChild(const std::function<void(const Expression&)>&) const override {}
    bool operator==(const Expression& other) const override;
    // Gives one unknown output instead of asking the bound expression for its own.
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "var"; }

    const Expression& getBoundExpression() const { return *value_; }

private:
    std::string name_;
    // Must not be null: the constructor reads its type and the methods dereference it unchecked.
    std::shared_ptr<Expression> value_;
};

} // namespace vlr::style::expression
