/*
 * Builds, compares and writes back three expression nodes: constants, "let" blocks and the "var"
 * references inside them. Literal::parse turns a style value into a Value through the recursive
 * convertValue. Let::parse reads pairs of name and expression, then parses its body in a scope
 * that holds them. Var::parse looks its name up in that scope while parsing, so evaluation needs
 * no search by name. Bound expressions sit behind shared pointers, so a Var and its Let own the
 * same node. A failed parse returns nullopt.
 */
#include <vlr/style/expression/literal.hpp>

#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::expression {

using namespace conversion;

// The base class is initialised before value_, so typeOf reads the value before it is moved from.
Literal::Literal(Value value)
    : Expression(ExpressionKind::Literal, typeOf(value))
    , value_(std::move(value)) {}

Literal::Literal(type::Array type, ValueArray elements)
    : Expression(ExpressionKind::Literal, std::move(type))
    , value_(std::move(elements)) {}

bool Literal::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Literal && static_cast<const Literal&>(other).value_ == value_;
}

vlr::Value Literal::serialize() const {
    // A bare object is rejected by parse, and a bare array could be read back as an operator call,
    // so both are wrapped: [1, 2] is written as ["literal", [1, 2]], while 5 stays 5.
    if (isType<type::Array>(type()) || isType<type::ObjectType>(type())) {
        return std::vector<vlr::Value>{std::string("literal"), toFeatureValue(value_)};
    }
    return toFeatureValue(value_);
}

std::optional<Value> Literal::convertValue(const GenericValue& value, ExpressionParser& parser,
                                           std::size_t depth) {
    // Nesting inside the value is added to the parser's own depth, which bounds this recursion
    // even when a constant sits deep within other expressions.
    if (parser.getDepth() + depth > maxExpressionDepth) {
        parser.error(nestedTooDeeplyMessage);
        return std::nullopt;
    }
    if (isUndefined(value)) {
        return Value(Null);
    }
    if (isObject(value)) {
        ValueObject result;
        // The result of eachMember is dropped below, so this flag is what carries a member's
        // failure out of the callback.
        bool failed = false;
        eachMember(
            value,
            [&](const std::string& name, const GenericValue& member) -> std::optional<ConversionError> {
                auto converted = convertValue(member, parser, depth + 1);
                if (!converted) {
                    failed = true;
                    return ConversionError{};
                }
                result.emplace(name, std::move(*converted));
                return std::nullopt;
            });
        if (failed) {
            return std::nullopt;
        }
        return Value(std::move(result));
    }
    if (isArray(value)) {
        ValueArray result;
        const std::size_t length = arrayLength(value);
        result.reserve(length);
        for (std::size_t i = 0; i < length; ++i) {
            auto converted = convertValue(arrayMember(value, i), parser, depth + 1);
            if (!converted) {
                return std::nullopt;
            }
            result.push_back(std::move(*converted));
        }
        return Value(std::move(result));
    }
    // Texts, booleans and numbers straight into the literal's value, as the feature value that
    // toValue would make converts; other kinds of the backing go that way.
    std::string scratch;
    if (const auto text = toStringView(value, scratch)) {
        return Value(std::string(*text));
    }
    if (const auto boolean = toBool(value)) {
        return Value(*boolean);
    }
    if (const auto number = toDouble(value)) {
        return Value(*number);
    }
    auto plain = toValue(value);
    if (!plain) {
        return std::nullopt;
    }
    return fromFeatureValue(std::move(*plain));
}

ParseResult Literal::parse(const GenericValue& value, ExpressionParser& parser) {
    if (isObject(value)) {
        parser.error(R"(Bare objects invalid. Use ["literal", {...}] instead.)");
        return std::nullopt;
    }
    if (isArray(value)) {
        // The operator name counts towards the length, hence the subtraction: ["literal", 1, 2]
        // has length 3 and is reported as 2 arguments.
        const std::size_t length = arrayLength(value);
        if (length != 2) {
            parser.error("'literal' expression requires exactly one argument, but found " +
                         std::to_string(length - 1) + " instead.");
            return std::nullopt;
        }
        auto converted = convertValue(arrayMember(value, 1), parser);
        if (!converted) {
            return std::nullopt;
        }
        // An empty array has no elements to infer an item type from, so it takes the expected
        // array type if that has no fixed length or a length of 0. Where an array of 2 is
        // expected, [] goes on to the ordinary constructor and gets its computed type.
        const auto* expectedArray =
            parser.getExpected() ? std::get_if<type::Array>(&*parser.getExpected()) : nullptr;
        const auto* elements = converted->getIf<ValueArray>();
        if (expectedArray && elements && elements->empty() &&
            (!expectedArray->N() || *expectedArray->N() == 0)) {
            return std::make_unique<Literal>(*expectedArray, ValueArray{});
        }
        return std::make_unique<Literal>(std::move(*converted));
    }
    auto converted = convertValue(value, parser);
    if (!converted) {
        return std::nullopt;
    }
    return std::make_unique<Literal>(std::move(*converted));
}

// The type of the whole is that of the body, read here before body is moved into the member. The
// dependencies also take in bindings that the body does not use.
Let::Let(Bindings bindings, std::unique_ptr<Expression> body)
    : Expression(ExpressionKind::Let, body->type())
    , bindings_(std::move(bindings))
    , body_(std::move(body)) {
    for (const auto& [name, bound] : bindings_) {
        dependencies_ |= bound->dependencies();
    }
    dependencies_ |= body_->dependencies();
}

// Bound expressions are visited here and not by Var, so a walk over the tree does not meet them
// again at each reference.
void Let::forEachChild(const std::function<void(const Expression&)>& visit) const {
    for (const auto& [name, bound] : bindings_) {
        visit(*bound);
    }
    visit(*body_);
}

bool Let::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Let && *static_cast<const Let&>(other).body_ == *body_;
}

// Names and expressions alternate in one flat array, as parse reads them: ["let", "a", 1, ["var",
// "a"]].
vlr::Value Let::serialize() const {
    std::vector<vlr::Value> result{std::string("let")};
    for (const auto& [name, bound] : bindings_) {
        result.emplace_back(name);
        result.push_back(bound->serialize());
    }
    result.push_back(body_->serialize());
    return result;
}

namespace {

// The ranges are ASCII only, so the bytes of a multi-byte UTF-8 character make a name fail.
bool isVariableName(const std::string& name) {
    for (unsigned char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

} // namespace

ParseResult Let::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    // The shortest form has four elements: the operator, one name, its expression and the body.
    if (length < 4) {
        parser.error("Expected at least 3 arguments, but found " + std::to_string(length - 1) + " instead.");
        return std::nullopt;
    }
    Bindings bindings;
    // The last element is the body and is left out of the pairs: with length 6 the names are at 1
    // and 3, and the body is at 5.
    for (std::size_t i = 1; i < length - 1; i += 2) {
        auto nameValue = arrayMember(value, i);
        auto name = toString(nameValue);
        if (!name) {
            parser.error("Expected string, but found " + typeNameOf(nameValue) + " instead.", i);
            return std::nullopt;
        }
        if (!isVariableName(*name)) {
            parser.error("Variable names must contain only alphanumeric characters or '_'.", 1);
            return std::nullopt;
        }
        // The new bindings are handed over only with the body below, so a bound expression cannot
        // refer to its siblings. No type is expected of it either.
        auto bound = parser.parseChild(arrayMember(value, i + 1), i + 1, std::nullopt);
        if (!bound) {
            return std::nullopt;
        }
        // Ownership becomes shared here, since each Var that names this binding keeps the
        // expression too.
        bindings.emplace(*name, std::shared_ptr<Expression>(std::move(*bound)));
    }
    // The body gives the "let" its value, so it inherits the type expected of the whole.
    auto body =
        parser.parseChildInScope(arrayMember(value, length - 1), length - 1, parser.getExpected(), bindings);
    if (!body) {
        return std::nullopt;
    }
    return std::make_unique<Let>(std::move(bindings), std::move(*body));
}

// Type and dependencies are copied from the bound expression before the pointer is moved, so a
// reference depends on whatever its binding depends on.
Var::Var(std::string name, std::shared_ptr<Expression> value)
    : Expression(ExpressionKind::Var, value->type(), value->dependencies())
    , name_(std::move(name))
    , value_(std::move(value)) {}

// The bound expressions are compared, not the names: two references named differently are equal if
// what they stand for is equal.
bool Var::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Var && *static_cast<const Var&>(other).value_ == *value_;
}

vlr::Value Var::serialize() const {
    return std::vector<vlr::Value>{std::string("var"), name_};
}

ParseResult Var::parse(const GenericValue& value, ExpressionParser& parser) {
    std::optional<std::string> name;
    // A wrong length and a name that is not a string both leave the name unset, so one message
    // serves both.
    if (arrayLength(value) == 2) {
        name = toString(arrayMember(value, 1));
    }
    if (!name) {
        parser.error("'var' expression requires exactly one string literal argument.");
        return std::nullopt;
    }
    std::shared_ptr<Expression> bound = parser.getScope() ? parser.getScope()->get(*name) : nullptr;
    if (!bound) {
        parser.error("Unknown variable \"" + *name + "\". Make sure \"" + *name +
                         "\" has been bound in an enclosing \"let\" expression before using it.",
                     1);
        return std::nullopt;
    }
    return std::make_unique<Var>(*name, std::move(bound));
}

} // namespace vlr::style::expression
