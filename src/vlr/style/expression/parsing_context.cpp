/*
 * Turns a style value into a typed expression tree, one element per parser object. Operators call
 * back through parseChild, which makes a short-lived child parser sharing its parent's error list
 * and step counter. Each parsed element is then matched to the type its parent expects, by
 * conversion, assertion or a subtype check, and a constant result is replaced by a literal. Style
 * properties enter through parsePropertyExpression, which also settles where zoom may be used.
 */
#include <vlr/style/expression/parsing_context.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/assertion.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/coercion.hpp>
#include <vlr/style/expression/is_constant.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/step.hpp>

namespace vlr::style::expression {

using namespace conversion;

// Searches from the innermost scope outward, so an inner binding hides an outer one with the same
// name. Null means that no enclosing scope binds it.
std::shared_ptr<Expression> Scope::get(const std::string& name) const {
    for (const Scope* scope = this; scope; scope = scope->parent.get()) {
        auto it = scope->bindings.find(name);
        if (it != scope->bindings.end()) {
            return it->second;
        }
    }
    return nullptr;
}

// The key is set to an empty string rather than left unset, because getKey would otherwise ask a
// parent that a top-level parser does not have.
ExpressionParser::ExpressionParser(std::optional<ValueType> expected)
    : key_(std::string())
    , expected_(std::move(expected)) {}

// Reports into the given list and shares its ownership; a null list falls back to the parser's
// own. The depth can be passed in so that nesting continues from an outer parse, but the step
// count starts at zero.
ExpressionParser::ExpressionParser(std::string key, std::optional<ValueType> expected,
                                   std::shared_ptr<Scope> scope,
                                   std::shared_ptr<std::vector<ParseError>> errors, std::size_t depth)
    : key_(std::move(key))
    , expected_(std::move(expected))
    , scope_(std::move(scope))
    , givenErrors_(std::move(errors))
    , errors_(givenErrors_ ? givenErrors_.get() : &ownErrors_)
    , depth_(depth) {}

// Leaves key_ unset for getKey to fill in later. The parent is held by plain pointer and must
// outlive the child, as must the error list and step counter reached through it.
ExpressionParser::ExpressionParser(const ExpressionParser& parent, std::size_t index,
                                   std::optional<ValueType> expected, std::shared_ptr<Scope> scope)
    : parent_(&parent)
    , index_(index)
    , expected_(std::move(expected))
    , scope_(std::move(scope))
    , errors_(parent.errors_)
    , depth_(parent.depth_ + 1)
    , steps_(parent.steps_) {}

// Builds the parent's key first and appends this index: index 1 below a parent with key "[2]"
// gives "[2][1]". The result is cached at each level, so siblings reuse the parent's part.
const std::string& ExpressionParser::getKey() const {
    if (!key_) {
        key_ = parent_->getKey() + "[" + std::to_string(index_) + "]";
    }
    return *key_;
}

// Gives one line per error; an error at the top level has an empty key and appears without a
// prefix.
std::string ExpressionParser::errorText() const {
    std::string text;
    for (const auto& e : *errors_) {
        if (!text.empty()) {
            text += "\n";
        }
        if (!e.key.empty()) {
            text += e.key + ": ";
        }
        text += e.message;
    }
    return text;
}

void ExpressionParser::error(std::string message) {
    errors_->push_back({std::move(message), getKey()});
}

// Locates the error at a member of this element without making a child parser: index 0 under "[2]"
// is reported at "[2][0]".
void ExpressionParser::error(std::string message, std::size_t index) {
    errors_->push_back({std::move(message), getKey() + "[" + std::to_string(index) + "]"});
}

// The errors keep the keys they were made with. The argument must not be this parser's own list,
// since a vector cannot insert a range of itself.
void ExpressionParser::appendErrors(const std::vector<ParseError>& errors) {
    errors_->insert(errors_->end(), errors.begin(), errors.end());
}

ParseResult ExpressionParser::parseChild(const GenericValue& value, std::size_t index,
                                         std::optional<ValueType> expected,
                                         std::optional<TypeAnnotationOption> option) {
    ExpressionParser child(*this, index, std::move(expected), scope_);
    return child.parse(value, option);
}

// The new scope refers to the bindings without copying them, so the caller's map must outlive the
// scope and whatever still holds it.
ParseResult ExpressionParser::parseChildInScope(const GenericValue& value, std::size_t index,
                                                std::optional<ValueType> expected, const Bindings& bindings) {
    ExpressionParser child(*this, index, std::move(expected), std::make_shared<Scope>(bindings, scope_));
    return child.parse(value);
}

namespace {

// The annotation mode for an expected type and an actual type, or nothing.
std::optional<TypeAnnotationOption> defaultAnnotation(const ValueType& expected, const ValueType& actual) {
    const bool actualValue = isType<type::ValueType>(actual);
    const bool actualString = isType<type::StringType>(actual);
    const bool actualArray = isType<type::Array>(actual);
    if (isType<type::StringType>(expected) || isType<type::NumberType>(expected) ||
        isType<type::BooleanType>(expected) || isType<type::Array>(expected) ||
        isType<type::ObjectType>(expected)) {
        // Only an input whose type is unknown until evaluation gets a run-time check. A known
        // wrong type, such as a number where a string is expected, gets no annotation and fails
        // the subtype check in parseValue instead.
        if (actualValue) {
            return TypeAnnotationOption::assert;
        }
    } else if (isType<type::ColorType>(expected) || isType<type::FormattedType>(expected) ||
               isType<type::ImageType>(expected)) {
        // A string is accepted as well, because these types can be written as text, for example a
        // color name.
        if (actualValue || actualString) {
            return TypeAnnotationOption::coerce;
        }
    } else if (isType<type::VariableAnchorOffsetCollectionType>(expected)) {
        if (actualValue || actualArray) {
            return TypeAnnotationOption::coerce;
        }
    } else if (isType<type::PaddingType>(expected)) {
        if (actualValue || isType<type::NumberType>(actual) || actualArray) {
            return TypeAnnotationOption::coerce;
        }
    }
    return std::nullopt;
}

} // namespace

// Takes ownership and returns either a wrapper around the expression or, for omit, the same
// expression untouched.
std::unique_ptr<Expression> annotateType(std::unique_ptr<Expression> expression, const ValueType& type,
                                         TypeAnnotationOption option) {
    std::vector<std::unique_ptr<Expression>> inputs;
    switch (option) {
    case TypeAnnotationOption::coerce:
        inputs.push_back(std::move(expression));
        return std::make_unique<Coercion>(type, std::move(inputs));
    case TypeAnnotationOption::assert:
        inputs.push_back(std::move(expression));
        return makeTypeAssertion(type, std::move(inputs));
    case TypeAnnotationOption::omit:
        break;
    }
    return expression;
}

// Children pass through here too, so both limits hold for the whole tree. Depth 256 is still
// accepted and 257 refused; likewise the 200000th step runs and the next one fails.
ParseResult ExpressionParser::parse(const GenericValue& value, std::optional<TypeAnnotationOption> option) {
    if (depth_ > maxExpressionDepth) {
        error(nestedTooDeeplyMessage);
        return std::nullopt;
    }
    if (++*steps_ > maxExpressionParseSteps) {
        error(tooComplexMessage);
        return std::nullopt;
    }
    return parseValue(value, option);
}

// Picks the parser by shape: an array is an operator or function call, an object goes to the
// literal parser, and anything else is a constant. The result is then fitted to the expected type
// and folded if constant.
ParseResult ExpressionParser::parseValue(const GenericValue& value,
                                         std::optional<TypeAnnotationOption> option) {
    ParseResult parsed;
    if (isArray(value)) {
        const std::size_t length = arrayLength(value);
        if (length == 0) {
            error(
                R"(Expected an array with at least one element. If you wanted a literal array, use ["literal", []].)");
            return std::nullopt;
        }
        auto head = arrayMember(value, 0);
        // Declared beside name because the view may point into it, so it has to live as long.
        std::string scratch;
        auto name = toStringView(head, scratch);
        if (!name) {
            error("Expression name must be a string, but found " + typeNameOf(head) +
                      R"( instead. If you wanted a literal array, use ["literal", [...]].)",
                  0);
            return std::nullopt;
        }
        // Operators come first, so a name in the registry is not tried as a built-in function.
        if (const auto* entry = findOperator(*name)) {
            parsed = entry->parse(value, *this);
        } else {
            parsed = BuiltinCall::parse(*name, value, *this);
        }
    } else if (!isObject(value)) {
        auto converted = Literal::convertValue(value, *this);
        if (!converted) {
            return std::nullopt;
        }
        // A constant that the expected type takes by conversion: only the converted literal is built.
        if (expected_ && !isType<type::ImageType>(*expected_)) {
            auto mode = defaultAnnotation(*expected_, typeOf(*converted));
            // The option replaces a default mode but does not create one: a number where a number
            // is expected stays a plain literal whatever the option says.
            if (mode && option) {
                mode = option;
            }
            if (mode == TypeAnnotationOption::coerce) {
                return foldedLiteral(Coercion::coerce(*expected_, *converted), *expected_);
            }
        }
        parsed = std::make_unique<Literal>(std::move(*converted));
    } else {
        parsed = Literal::parse(value, *this);
    }
    // The parser that failed has already reported why, so nothing is added here.
    if (!parsed) {
        return std::nullopt;
    }
    std::unique_ptr<Expression> result = std::move(*parsed);

    if (expected_) {
        const ValueType& actual = result->type();
        auto mode = defaultAnnotation(*expected_, actual);
        if (mode) {
            // With string expected and an input of unknown type the default is an assertion;
            // parsePropertyExpression passes coerce, and the input is converted to text instead.
            if (option) {
                mode = option;
            }
            // Images are left out here and in the folding below, since they depend on what is
            // available at evaluation.
            if (*mode == TypeAnnotationOption::coerce && result->kind() == ExpressionKind::Literal &&
                !isType<type::ImageType>(*expected_)) {
                // A constant converted here gives the literal that folding the coercion would.
                auto coerced = Coercion::coerce(*expected_, static_cast<const Literal&>(*result).getValue());
                return foldedLiteral(std::move(coerced), *expected_);
            }
            result = annotateType(std::move(result), *expected_, *mode);
        } else {
            if (auto mismatch = subtypeMismatch(*expected_, actual)) {
                error(std::move(*mismatch));
            }
            // Tests the whole shared list, so an error recorded earlier also ends this element,
            // not only a mismatch found just now.
            if (!errors_->empty()) {
                return std::nullopt;
            }
        }
    }

    // Fold constant subtrees; children were folded first, so a constant
    // operator sees only literals below it. What reads the available images
    // (["to-boolean", ["image", ...]]) is known only at evaluation.
    if (result->kind() == ExpressionKind::Literal || isType<type::ImageType>(result->type()) ||
        result->has(Dependency::Image) || !isConstantExpression(*result)) {
        return result;
    }
    // An empty context is enough, because a constant expression reads nothing from it.
    EvaluationContext empty;
    return foldedLiteral(result->evaluate(empty), result->type());
}

// An evaluation error in a constant becomes a parse error at this element's key, so it surfaces
// when the style is read.
ParseResult ExpressionParser::foldedLiteral(EvaluationResult evaluated, const ValueType& type) {
    if (!evaluated) {
        error(evaluated.error().message);
        return std::nullopt;
    }
    // Keeps the declared array type on the literal, since the elements alone may not reveal it, as
    // with an empty array.
    if (const auto* array = std::get_if<type::Array>(&type)) {
        auto elements = evaluated->getIf<ValueArray>();
        if (elements) {
            return std::make_unique<Literal>(*array, *elements);
        }
    }
    return std::make_unique<Literal>(std::move(evaluated).take());
}

ParseResult ExpressionParser::parsePropertyExpression(const GenericValue& value) {
    // Reset first, so that a failed or zoom-free parse does not leave a pointer into an earlier
    // tree.
    zoomCurve_ = nullptr;
    ParseResult parsed = isType<type::StringType>(expected_.value_or(type::Null))
                             ? parse(value, TypeAnnotationOption::coerce)
                             : parse(value);
    if (!parsed || !(*parsed)->has(Dependency::Zoom)) {
        return parsed;
    }
    auto curve = searchZoomCurve(**parsed);
    if (auto* e = std::get_if<ParseError>(&curve)) {
        error(e->message);
        return std::nullopt;
    }
    // Zoom is read but no curve was found, as when the whole expression is a bare "zoom" call.
    if (std::holds_alternative<std::monostate>(curve)) {
        error(
            R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)");
        return std::nullopt;
    }
    // The stored pointer leads into the returned tree and is valid only while the caller keeps
    // that tree alive.
    if (const auto* interpolate = std::get_if<std::reference_wrapper<const Interpolate>>(&curve)) {
        zoomCurve_ = &interpolate->get();
    } else {
        zoomCurve_ = &std::get<std::reference_wrapper<const Step>>(curve).get();
    }
    return parsed;
}

} // namespace vlr::style::expression
