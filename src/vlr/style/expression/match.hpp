/*
 * Declares the "match" node, its parser and a factory for building one from a finished table. The
 * node is a template over the label type, instantiated for 64-bit integers and strings in
 * match.cpp.
 */
#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <cstdint>
#include <string>

namespace vlr::style::expression {

// Chooses an output by integer or string label. All labels of one branch
// share one output object. The labels sit in one open-addressed table rather
// than a node each.
template <class T> class Match final : public Expression {
public:
    using Branches = boost::unordered_flat_map<T, std::shared_ptr<Expression>>;

    // None of the pointers may be null, those in the table included, as they are dereferenced
    // without a check.
    Match(ValueType type, std::unique_ptr<Expression> input, Branches branches,
          std::unique_ptr<Expression> otherwise);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "match"; }

private:
    std::unique_ptr<Expression> input_;
    Branches branches_;
    std::unique_ptr<Expression> otherwise_;
};

ParseResult parseMatch(const conversion::GenericValue& value, ExpressionParser& parser);

// For labels that are to be serialized as one branch, the table must hold the same output pointer,
// not equal copies.
template <class T>
std::unique_ptr<Expression> makeMatch(ValueType type, std::unique_ptr<Expression> input,
                                      typename Match<T>::Branches branches,
                                      std::unique_ptr<Expression> otherwise) {
    return std::make_unique<Match<T>>(std::move(type), std::move(input), std::move(branches),
                                      std::move(otherwise));
}

// A specialization has to be declared before anything instantiates it, so these lines come ahead
// of the extern templates.
template <> EvaluationResult Match<std::int64_t>::evaluate(const EvaluationContext& context) const;
template <> EvaluationResult Match<std::string>::evaluate(const EvaluationContext& context) const;

// Including files leave the instantiation to match.cpp; other label types would find no
// definitions to link with.
extern template class Match<std::int64_t>;
extern template class Match<std::string>;

} // namespace vlr::style::expression
