/*
 * Builds expression nodes from C++ calls by handing ready-made child expressions to the node
 * constructors or to the built-in function lookup. The named-function builders all end in the
 * vector form of call, while the assertion and coercion shorthands fix a type and pack their
 * inputs through one helper. JSON text takes another path: it is parsed into a document, wrapped
 * as a generic value and given to the ordinary expression parser. Ownership moves down each chain,
 * so a pointer passed in is empty afterwards.
 */
#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/assertion.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/coercion.hpp>
#include <vlr/style/expression/comparison.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/image_expression.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <rapidjson/document.h>

namespace vlr::style::expression::builder {

namespace {

// The first input is the expression and the second, if there is one, its fallback. A null fallback
// is dropped here so that the node never holds a null second input: number(e) yields one input,
// number(e, f) two. The first expression is not checked.
std::vector<ExpressionPtr> inputs(ExpressionPtr expression, ExpressionPtr fallback) {
    std::vector<ExpressionPtr> result;
    result.push_back(std::move(expression));
    if (fallback) {
        result.push_back(std::move(fallback));
    }
    return result;
}

} // namespace

// The parser exists only because the lookup needs one; it dies on return, along with whatever was
// reported to it.
ExpressionPtr call(const char* name, std::vector<ExpressionPtr> arguments) {
    ExpressionParser parser;
    auto result = makeBuiltinCall(name, std::move(arguments), parser);
    return result ? std::move(*result) : nullptr;
}

// The vector type is spelled out because a bare {} would fit the single-argument overload as well.
ExpressionPtr call(const char* name) {
    return call(name, std::vector<ExpressionPtr>{});
}

ExpressionPtr call(const char* name, ExpressionPtr argument) {
    // Filled by push_back because an initializer list would copy its elements, and unique_ptr
    // cannot be copied.
    std::vector<ExpressionPtr> arguments;
    arguments.push_back(std::move(argument));
    return call(name, std::move(arguments));
}

ExpressionPtr concat(std::vector<ExpressionPtr> arguments) {
    return call("concat", std::move(arguments));
}

ExpressionPtr get(const char* name) {
    return call("get", literal(name));
}

// The text is copied into a std::string, so it must not be null but need not outlive the call.
ExpressionPtr literal(const char* text) {
    return std::make_unique<Literal>(Value(std::string(text)));
}

ExpressionPtr literal(const Value& value) {
    return std::make_unique<Literal>(value);
}

ExpressionPtr assertion(ValueType type, ExpressionPtr expression, ExpressionPtr fallback) {
    return std::make_unique<TypeAssertion>(std::move(type),
                                           inputs(std::move(expression), std::move(fallback)));
}

ExpressionPtr number(ExpressionPtr expression, ExpressionPtr fallback) {
    return assertion(type::Number, std::move(expression), std::move(fallback));
}

ExpressionPtr string(ExpressionPtr expression, ExpressionPtr fallback) {
    return assertion(type::String, std::move(expression), std::move(fallback));
}

ExpressionPtr boolean(ExpressionPtr expression, ExpressionPtr fallback) {
    return assertion(type::Boolean, std::move(expression), std::move(fallback));
}

// The node is constructed directly, without a lookup that could fail, so the result is never null.
ExpressionPtr coercion(ValueType type, ExpressionPtr expression, ExpressionPtr fallback) {
    return std::make_unique<Coercion>(std::move(type), inputs(std::move(expression), std::move(fallback)));
}

ExpressionPtr toColor(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::Color, std::move(expression), std::move(fallback));
}

ExpressionPtr toPadding(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::Padding, std::move(expression), std::move(fallback));
}

ExpressionPtr toVariableAnchorOffset(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::VariableAnchorOffsetCollection, std::move(expression), std::move(fallback));
}

ExpressionPtr toString(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::String, std::move(expression), std::move(fallback));
}

ExpressionPtr toFormatted(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::Formatted, std::move(expression), std::move(fallback));
}

ExpressionPtr toImage(ExpressionPtr expression, ExpressionPtr fallback) {
    return coercion(type::Image, std::move(expression), std::move(fallback));
}

ExpressionPtr compare(const char* op, ExpressionPtr lhs, ExpressionPtr rhs) {
    return std::make_unique<Comparison>(op, std::move(lhs), std::move(rhs));
}

ExpressionPtr image(ExpressionPtr expression) {
    return std::make_unique<ImageExpression>(std::move(expression));
}

ExpressionPtr fromJSONText(const char* json) {
    // The null allocator makes the document own its memory; 1024 is the initial capacity in bytes
    // of the parse stack, which grows on demand.
    rapidjson::Document document(nullptr, 1024);
    // Iterative, so that deeply nested text cannot exhaust the stack before the parser refuses it.
    document.Parse<rapidjson::kParseIterativeFlag>(json);
    // Text after the first complete value is an error too, so "1 2" gives null.
    if (document.HasParseError()) {
        return nullptr;
    }
    // The document is a local that stays alive until this call has finished reading it.
    return fromGenericValue(conversion::GenericValue(document));
}

ExpressionPtr fromGenericValue(const conversion::GenericValue& value) {
    ExpressionParser parser;
    auto result = parser.parse(value);
    return result ? std::move(*result) : nullptr;
}

} // namespace vlr::style::expression::builder
