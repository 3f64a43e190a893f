/*
 * Declares the expression nodes that look inside arrays and strings. Each node owns its operands
 * through unique_ptr, is built by a static parse that reports failure through ParseResult, and
 * then answers const evaluate calls. Tree walks reach the operands through forEachChild and
 * compare nodes through operator==, which takes any Expression. The two searching nodes can also
 * hold a prepared lookup beside their operands.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/style/expression/value_lookup.hpp>

#include <optional>

namespace vlr::style::expression {

// "at", "in", "index-of", "length" and "slice". Strings are UTF-8 bytes:
// positions and lengths count bytes.

class At final : public Expression {
public:
    // The result type is handed in by the caller, unlike in the other nodes here, because what
    // comes out depends on the array being read.
    At(ValueType type, std::unique_ptr<Expression> index, std::unique_ptr<Expression> input);
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    // The single nullopt stands for a result that cannot be listed in advance; a node with a
    // closed set of results lists them instead, as In does.
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "at"; }

private:
    std::unique_ptr<Expression> index_;
    std::unique_ptr<Expression> input_;
};

class In final : public Expression {
public:
    In(std::unique_ptr<Expression> needle, std::unique_ptr<Expression> haystack);
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    // This is const and lookup_ is not mutable, so the lookup has to exist before the first
    // evaluation; it cannot be filled on demand here.
    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {true, false}; }
    std::string operatorName() const override { return "in"; }

private:
    std::unique_ptr<Expression> needle_;
    std::unique_ptr<Expression> haystack_;
    // Built when the haystack is a constant array.
    std::optional<ValueLookup> lookup_;
};

class IndexOf final : public Expression {
public:
    IndexOf(std::unique_ptr<Expression> needle, std::unique_ptr<Expression> haystack,
            std::unique_ptr<Expression> fromIndex);
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    // As with In, lookup_ can only be read here, and it stays empty for a haystack that is not a
    // constant array.
    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "index-of"; }

private:
    std::unique_ptr<Expression> needle_;
    std::unique_ptr<Expression> haystack_;
    std::unique_ptr<Expression> fromIndex_;
    // Built when the haystack is a constant array.
    std::optional<ValueLookup> lookup_;
};

// Counting bytes, "né" has length 3 and not 2, since é takes two bytes in UTF-8.
class Length final : public Expression {
public:
    explicit Length(std::unique_ptr<Expression> input);
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    EvaluationResult evaluate(const EvaluationContext& context) const override;
    // Dereferences input_ without a test, so the constructor must be given a non-null operand.
    void forEachChild(const std::function<void(const Expression&)>& visit) const override { visit(*input_); }
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "length"; }

private:
    std::unique_ptr<Expression> input_;
};

// Because positions are byte offsets, a bound can fall inside a character: in "né", offset 2 lies
// between the two bytes of é.
class Slice final : public Expression {
public:
    Slice(std::unique_ptr<Expression> input, std::unique_ptr<Expression> fromIndex,
          std::unique_ptr<Expression> toIndex);
    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);
    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    std::string operatorName() const override { return "slice"; }

private:
    std::unique_ptr<Expression> input_;
    std::unique_ptr<Expression> fromIndex_;
    std::unique_ptr<Expression> toIndex_;
};

} // namespace vlr::style::expression
