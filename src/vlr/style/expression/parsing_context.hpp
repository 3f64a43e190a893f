#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/type.hpp>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vlr::style::conversion {
class GenericValue;
}

namespace vlr::style::expression {

using ParseResult = std::optional<std::unique_ptr<Expression>>;

class Interpolate;
class Step;
// The zoom curve of a property expression: the tree's one top-level "interpolate" or "step" on zoom.
using ZoomCurvePtr = std::variant<std::nullptr_t, const Interpolate*, const Step*>;

struct ParseError {
    std::string message;
    std::string key;
};

using Bindings = std::map<std::string, std::shared_ptr<Expression>>;

// The variables of one "let" and the scope around it.
struct Scope {
    Scope(const Bindings& bindings_, std::shared_ptr<Scope> parent_ = nullptr)
        : bindings(bindings_)
        , parent(std::move(parent_)) {}

    const Bindings& bindings;
    std::shared_ptr<Scope> parent;

    std::shared_ptr<Expression> get(const std::string& name) const;
};

enum class TypeAnnotationOption : std::uint8_t {
    coerce = 0,
    assert = 1,
    omit = 2,
};

// Deeper expressions and literal values are refused: every parse, evaluation
// and serialisation step recurses once per level, and worker stacks are small.
constexpr std::size_t maxExpressionDepth = 256;
inline constexpr const char* nestedTooDeeplyMessage = "Expression is nested too deeply.";
// Overload resolution parses a failed argument again for its message, so
// parse work can grow exponentially with the depth of a failing subtree; one
// top-level parse gets this many element parses in all.
constexpr std::size_t maxExpressionParseSteps = 200000;
inline constexpr const char* tooComplexMessage = "Expression is too complex.";

// Parses one element of an expression. Child parsers share the scope chain
// and one error list with the parser that made them. Parsing never throws:
// a failure gives an empty result and leaves located errors in the list.
class ExpressionParser {
public:
    explicit ExpressionParser(std::optional<ValueType> expected = std::nullopt);
    ExpressionParser(std::string key, std::optional<ValueType> expected, std::shared_ptr<Scope> scope,
                     std::shared_ptr<std::vector<ParseError>> errors, std::size_t depth = 0);

    ExpressionParser(const ExpressionParser&) = delete;
    ExpressionParser& operator=(const ExpressionParser&) = delete;

    // The path of this element from the top ("[2][1]"), made on first use: most parses never
    // report anything.
    const std::string& getKey() const;
    const std::optional<ValueType>& getExpected() const { return expected_; }
    const std::shared_ptr<Scope>& getScope() const { return scope_; }
    const std::vector<ParseError>& getErrors() const { return *errors_; }
    // The list this parser and its children report into.
    std::vector<ParseError>& errorList() const { return *errors_; }
    std::size_t getDepth() const { return depth_; }
    std::string errorText() const;

    ParseResult parse(const conversion::GenericValue& value,
                      std::optional<TypeAnnotationOption> option = std::nullopt);
    // The entry for style properties: adds the rules for zoom-dependent results.
    ParseResult parsePropertyExpression(const conversion::GenericValue& value);
    // The curve the last property parse found, so that the property need not search again.
    const ZoomCurvePtr& zoomCurve() const { return zoomCurve_; }

    ParseResult parseChild(const conversion::GenericValue& value, std::size_t index,
                           std::optional<ValueType> expected,
                           std::optional<TypeAnnotationOption> option = std::nullopt);
    ParseResult parseChildInScope(const conversion::GenericValue& value, std::size_t index,
                                  std::optional<ValueType> expected, const Bindings& bindings);

    void error(std::string message);
    void error(std::string message, std::size_t index);
    void clearErrors() { errors_->clear(); }
    void appendErrors(const std::vector<ParseError>& errors);

private:
    // A child: lives within its parent's parse call.
    ExpressionParser(const ExpressionParser& parent, std::size_t index, std::optional<ValueType> expected,
                     std::shared_ptr<Scope> scope);

    ParseResult parseValue(const conversion::GenericValue& value, std::optional<TypeAnnotationOption> option);
    // The literal a constant subtree of the type evaluated to, or its error reported here.
    ParseResult foldedLiteral(EvaluationResult evaluated, const ValueType& type);

    mutable std::optional<std::string> key_;
    const ExpressionParser* parent_ = nullptr;
    std::size_t index_ = 0;
    std::optional<ValueType> expected_;
    std::shared_ptr<Scope> scope_;
    // A top-level parser reports into ownErrors_, one given a list into that list; children
    // report into their parent's.
    std::vector<ParseError> ownErrors_;
    std::shared_ptr<std::vector<ParseError>> givenErrors_;
    std::vector<ParseError>* errors_ = &ownErrors_;
    std::size_t depth_ = 0;
    // A top-level parser counts in ownSteps_; its children count through steps_ into the same.
    std::size_t ownSteps_ = 0;
    std::size_t* steps_ = &ownSteps_;
    ZoomCurvePtr zoomCurve_ = nullptr;
};

using ParseFunction = ParseResult (*)(const conversion::GenericValue&, ExpressionParser&);

struct OperatorEntry {
    const char* name;
    ParseFunction parse;
    std::uint64_t hash;
};

// Null when no operator has that name (it may still be a built-in function).
const OperatorEntry* findOperator(std::string_view name);

std::unique_ptr<Expression> annotateType(std::unique_ptr<Expression> expression, const ValueType& type,
                                         TypeAnnotationOption option);

} // namespace vlr::style::expression
