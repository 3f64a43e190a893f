#pragma once

#include <vlr/style/expression/node_arena.hpp>
#include <vlr/style/expression/type.hpp>
#include <vlr/style/expression/value.hpp>
#include <vlr/util/feature.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace vlr {
class GeometryTileFeature;
class CanonicalTileID;
} // namespace vlr

namespace vlr::style::expression {

enum class Dependency : std::uint32_t {
    None = 0,
    Feature = 1 << 0,
    Image = 1 << 1,
    Zoom = 1 << 2,
};

constexpr Dependency operator|(Dependency a, Dependency b) {
    return Dependency(std::uint32_t(a) | std::uint32_t(b));
}
constexpr Dependency& operator|=(Dependency& a, Dependency b) {
    return a = a | b;
}
constexpr bool operator&(Dependency a, Dependency b) {
    return (std::uint32_t(a) & std::uint32_t(b)) != 0;
}

enum class ExpressionKind : std::int32_t {
    Coalesce = 0,
    BuiltinCall = 1,
    Literal = 2,
    At = 3,
    Interpolate = 4,
    TypeAssertion = 5,
    Length = 6,
    Step = 7,
    Let = 8,
    Var = 9,
    Collator = 10,
    Coercion = 11,
    Match = 12,
    Error = 13,
    Case = 14,
    Any = 15,
    All = 16,
    Comparison = 17,
    Format = 18,
    FormatSectionOverride = 19,
    NumberFormat = 20,
    Image = 21,
    In = 22,
    Within = 23,
    Distance = 24,
    IndexOf = 25,
    Slice = 26,
};

using FeatureState = vlr::PropertyMap;

// What an evaluation reads; everything is absent unless the caller sets it.
// Pointers are borrowed for the duration of one evaluation.
struct EvaluationContext {
    std::optional<float> zoom;
    std::optional<vlr::Value> accumulated;
    const GeometryTileFeature* feature = nullptr;
    std::optional<double> colorRampParameter;
    const vlr::Value* formattedSection = nullptr;
    const FeatureState* featureState = nullptr;
    const std::set<std::string>* availableImages = nullptr;
    const CanonicalTileID* canonical = nullptr;
};

struct EvaluationError {
    std::string message;
};

// A value, or the error that stopped the evaluation. A result may refer to a
// value or an error held by the expression tree (a literal's) or by the
// process instead of a copy of it: trees never change and outlive the results
// of their evaluations, so such a result stays valid as long as the tree that
// gave it.
class EvaluationResult {
public:
    EvaluationResult(Value&& value)
        : result_(std::in_place_index<0>, std::move(value)) {}
    EvaluationResult(const Value& value)
        : result_(std::in_place_index<0>, value) {}
    EvaluationResult(EvaluationError error)
        : result_(std::in_place_index<2>, std::move(error)) {}
    template <class T>
    requires std::is_constructible_v<Value, T&&> EvaluationResult(T&& value)
        : result_(std::in_place_index<0>, std::forward<T>(value)) {}

    // A result that refers to a value of the tree rather than copying it.
    static EvaluationResult borrowed(const Value& value) { return EvaluationResult(&value); }
    // A failure whose error is made once and kept, so that failing allocates nothing.
    static EvaluationResult borrowedError(const EvaluationError& error) { return EvaluationResult(&error); }

    explicit operator bool() const { return result_.index() < 2; }
    // Whether the value is the tree's own rather than the result's.
    bool isBorrowed() const { return result_.index() == 1; }
    const Value& operator*() const {
        const Value* const* shared = std::get_if<1>(&result_);
        return shared ? **shared : std::get<0>(result_);
    }
    const Value* operator->() const { return &**this; }
    const EvaluationError& error() const {
        const EvaluationError* const* shared = std::get_if<3>(&result_);
        return shared ? **shared : std::get<2>(result_);
    }

    // The value to keep: moved out when the result owns it, copied when it
    // refers to the tree's.
    Value take() && {
        if (auto* owned = std::get_if<0>(&result_)) {
            return std::move(*owned);
        }
        return **this;
    }

private:
    explicit EvaluationResult(const Value* shared)
        : result_(std::in_place_index<1>, shared) {}
    explicit EvaluationResult(const EvaluationError* shared)
        : result_(std::in_place_index<3>, shared) {}

    std::variant<Value, const Value*, EvaluationError, const EvaluationError*> result_;
};

// A node of a parsed expression tree. Trees are built once on the parsing
// thread and never changed; evaluation keeps its state in the caller's
// context, so one tree may be evaluated on many threads at once.
class Expression {
public:
    Expression(ExpressionKind kind, ValueType type, Dependency dependencies = Dependency::None)
        : dependencies_(dependencies)
        , kind_(kind)
        , type_(std::move(type)) {}
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    // Nodes come from the thread's node arena while one is in scope.
    static void* operator new(std::size_t size) { return NodeArena::allocate(size); }
    static void operator delete(void* node, std::size_t size) noexcept { NodeArena::deallocate(node, size); }
    // No node asks for more than the heap's alignment, which is all the arena keeps.
    static void* operator new(std::size_t, std::align_val_t) = delete;

    virtual ~Expression() = default;
    virtual EvaluationResult evaluate(const EvaluationContext& context) const = 0;
    virtual void forEachChild(const std::function<void(const Expression&)>& visit) const = 0;
    virtual bool operator==(const Expression& other) const = 0;
    virtual std::vector<std::optional<Value>> possibleOutputs() const = 0;
    virtual vlr::Value serialize() const;
    virtual std::string operatorName() const = 0;

    Dependency dependencies() const { return dependencies_; }
    bool has(Dependency dependency) const { return dependencies_ & dependency; }
    ExpressionKind kind() const { return kind_; }
    const ValueType& type() const { return type_; }

    bool isFeatureConstant() const { return !has(Dependency::Feature); }
    bool isZoomConstant() const { return !has(Dependency::Zoom); }
    bool isRuntimeConstant() const { return !has(Dependency::Image); }

protected:
    Dependency dependencies_;

private:
    ExpressionKind kind_;
    ValueType type_;
};

// The shared owner of a finished tree, its count made beside the nodes.
inline std::shared_ptr<const Expression> share(std::unique_ptr<Expression> expression) {
    return std::shared_ptr<const Expression>(expression.release(), std::default_delete<Expression>(),
                                             NodeAllocator<Expression>());
}

// The OR of the children's dependencies.
template <class Range> Dependency dependenciesOf(const Range& expressions) {
    Dependency result = Dependency::None;
    for (const auto& e : expressions) {
        if (e) {
            result |= e->dependencies();
        }
    }
    return result;
}

class ErrorExpression final : public Expression {
public:
    explicit ErrorExpression(std::string message)
        : Expression(ExpressionKind::Error, type::Error)
        , message_(std::move(message)) {}

    EvaluationResult evaluate(const EvaluationContext&) const override { return EvaluationError{message_}; }
    void forEachChild(const std::function<void(const Expression&)>&) const override {}
    bool operator==(const Expression& other) const override { return other.kind() == ExpressionKind::Error; }
    std::vector<std::optional<Value>> possibleOutputs() const override { return {}; }
    std::string operatorName() const override { return "error"; }

private:
    std::string message_;
};

// Evaluates with a feature that reads a GeoJSON feature's type, properties and
// id; nothing else is set in the context.
EvaluationResult evaluateOnFeature(const Expression& expression, const std::optional<vlr::Value>& accumulated,
                                   const GeoJSONFeature& feature);

// Pairwise equality of two lists of child expressions.
template <class List> bool childrenEqual(const List& a, const List& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(*a[i] == *b[i])) {
            return false;
        }
    }
    return true;
}

// Appends the possible outputs of one expression.
inline void appendPossibleOutputs(std::vector<std::optional<Value>>& result, const Expression& expression) {
    auto outputs = expression.possibleOutputs();
    result.insert(result.end(), std::make_move_iterator(outputs.begin()),
                  std::make_move_iterator(outputs.end()));
}

// The possible outputs of every child, in order; `child` picks the expression
// out of an element of the range (a pointer by default).
template <class Range, class Child>
std::vector<std::optional<Value>> childrenPossibleOutputs(const Range& children, Child child) {
    std::vector<std::optional<Value>> result;
    for (const auto& element : children) {
        appendPossibleOutputs(result, child(element));
    }
    return result;
}

template <class Range> std::vector<std::optional<Value>> childrenPossibleOutputs(const Range& children) {
    return childrenPossibleOutputs(children,
                                   [](const auto& pointer) -> const Expression& { return *pointer; });
}

} // namespace vlr::style::expression
