/*
 * Turns a layer filter into one boolean expression tree. Converter<Filter> first asks
 * isExpressionFilter which syntax the value uses: the expression syntax goes straight to the
 * parser, the legacy syntax through convertLegacyFilter, which recurses over "any", "all" and
 * "none" and maps the other operators to built-in calls. Helpers pass a failure along as an empty
 * optional with the message already in the shared error, so a caller only has to return. A legacy
 * filter is afterwards copied by legacyValue. Each recursion counts its depth from 0 and gives up
 * past maxExpressionDepth.
 */
#include <vlr/style/conversion/filter.hpp>

#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/case.hpp>
#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vlr::style::conversion {

using expression::Expression;
using expression::ExpressionParser;
using expression::maxExpressionDepth;
using expression::nestedTooDeeplyMessage;
using ExpressionPtr = std::unique_ptr<Expression>;
using Expressions = std::vector<ExpressionPtr>;
using Arguments = expression::CallArguments;

namespace {

// Both syntaxes share these operators, so the name alone does not settle the syntax; the shape of
// the operands does.
bool isComparisonOperator(std::string_view op) {
    return op == "==" || op == "!=" || op == ">" || op == ">=" || op == "<" || op == "<=";
}

// Past the depth limit a filter is judged legacy, and the legacy conversion
// refuses it at that depth.
bool isExpressionFilter(const GenericValue& value, std::size_t depth) {
    if (depth > maxExpressionDepth) {
        return false;
    }
    // A value of this kind is left to the legacy conversion, which passes an undefined one and
    // refuses the rest.
    if (!isArray(value) || arrayLength(value) == 0) {
        return false;
    }
    std::string scratch;
    const std::optional<std::string_view> op = toStringView(arrayMember(value, 0), scratch);
    if (!op) {
        return false;
    }
    const std::size_t length = arrayLength(value);
    if (*op == "has") {
        if (length < 2) {
            return false;
        }
        std::string keyScratch;
        const std::optional<std::string_view> key = toStringView(arrayMember(value, 1), keyScratch);
        // ["has", "name"] counts as an expression, while the special keys "$id" and "$type" have a
        // meaning only in the legacy syntax.
        return key && *key != "$id" && *key != "$type";
    }
    if (*op == "!has" || *op == "none" || *op == "!in") {
        return false;
    }
    if (*op == "in") {
        if (length < 3) {
            return false;
        }
        std::string keyScratch;
        if (!toStringView(arrayMember(value, 1), keyScratch)) {
            return true;
        }
        // The legacy form lists its candidates inline: ["in", "class", "a", "b"] has a string at
        // index 2 and is legacy. ["in", "a", ["literal", ["a", "b"]]] has an array there and is an
        // expression.
        return isArray(arrayMember(value, 2));
    }
    if (isComparisonOperator(*op)) {
        // A legacy comparison has exactly a key and a plain value. ["==", "class", "street"] is
        // therefore legacy, and ["==", ["get", "class"], "street"] is an expression because index
        // 1 holds an array.
        return length != 3 || isArray(arrayMember(value, 1)) || isArray(arrayMember(value, 2));
    }
    if (*op == "any" || *op == "all") {
        // One legacy member makes the whole combination legacy: ["all", ["has", "name"], ["==",
        // "class", "street"]] fails at its second member. Booleans are allowed beside expressions,
        // since they fit neither operator list.
        for (std::size_t i = 1; i < length; ++i) {
            const GenericValue member = arrayMember(value, i);
            if (!isExpressionFilter(member, depth + 1) && !toBool(member)) {
                return false;
            }
        }
        return true;
    }
    return true;
}

ExpressionPtr literalBool(bool value) {
    return expression::builder::literal(expression::Value(value));
}

// The elements from `first` on, each read as the value of a "literal".
std::optional<Arguments> operands(const GenericValue& value, std::size_t first, ConversionError& error) {
    Arguments result;
    const std::size_t length = arrayLength(value);
    // The test keeps the unsigned subtraction from wrapping when the array has fewer than `first`
    // elements.
    result.reserve(length > first ? length - first : 0);
    // Errors end the loop, so one parser serves every operand.
    ExpressionParser parser;
    for (std::size_t i = first; i < length; ++i) {
        auto literal = expression::Literal::parse(arrayMember(value, i), parser);
        if (!literal) {
            error.message = parser.errorText();
            return std::nullopt;
        }
        result.push_back(std::move(*literal));
    }
    return result;
}

// Takes the arguments as an optional so that the result of operands() can be passed in directly;
// an empty one means that the error is already set. The parser expects a boolean and collects the
// messages of a refused call, for instance about its arguments.
std::optional<ExpressionPtr> call(std::string_view name, std::optional<Arguments> arguments,
                                  ConversionError& error) {
    if (!arguments) {
        return std::nullopt;
    }
    ExpressionParser parser{expression::ValueType(expression::type::Boolean)};
    auto result = expression::makeBuiltinCall(name, std::move(*arguments), parser);
    if (!result) {
        error.message = parser.errorText();
        return std::nullopt;
    }
    return result;
}

// Passes a failed operand through untouched, which lets the negated operators be written as
// negate(positive form).
std::optional<ExpressionPtr> negate(std::optional<ExpressionPtr> operand, ConversionError& error) {
    if (!operand) {
        return std::nullopt;
    }
    Arguments arguments;
    arguments.push_back(std::move(*operand));
    return call("!", std::move(arguments), error);
}

std::optional<std::string_view> propertyKey(const GenericValue& value, std::string& scratch,
                                            ConversionError& error) {
    // Index 1 exists here, because convertLegacyFilter answers one-element filters before it
    // reaches any caller of this function. The returned view may point into `scratch`, so the
    // caller's string has to live as long as the key is used.
    std::optional<std::string_view> key = toStringView(arrayMember(value, 1), scratch);
    if (!key) {
        error.message = "filter property must be a string";
    }
    return key;
}

// The built-ins of one comparison: on a feature property, on the geometry type, on the id.
struct ComparisonBuiltins {
    std::string_view op;
    std::string_view property;
    std::string_view type;
    std::string_view id;
};

// The "==" row must stay first, since "!=" is converted through index 0.
constexpr ComparisonBuiltins comparisonBuiltins[] = {
    {"==", "filter-==", "filter-type-==", "filter-id-=="},
    {"<", "filter-<", "filter-type-<", "filter-id-<"},
    {">", "filter->", "filter-type->", "filter-id->"},
    {"<=", "filter-<=", "filter-type-<=", "filter-id-<="},
    {">=", "filter->=", "filter-type->=", "filter-id->="},
};

// Null tells the caller that the operator is no plain comparison; "!=" is among those and is
// handled separately.
const ComparisonBuiltins* comparisonBuiltinsOf(std::string_view op) {
    for (const auto& builtins : comparisonBuiltins) {
        if (builtins.op == op) {
            return &builtins;
        }
    }
    return nullptr;
}

// ["==", key, value] and the other comparisons; "$type" and "$id" test the feature itself.
std::optional<ExpressionPtr> comparison(const ComparisonBuiltins& builtins, const GenericValue& value,
                                        ConversionError& error) {
    std::string scratch;
    const auto key = propertyKey(value, scratch, error);
    if (!key) {
        return std::nullopt;
    }
    if (*key == "$type") {
        // For the special keys the built-in's name already says what is tested, so operands start
        // at index 2: ["==", "$type", "Point"] becomes "filter-type-==" with the one argument
        // "Point".
        return call(builtins.type, operands(value, 2, error), error);
    }
    if (*key == "$id") {
        return call(builtins.id, operands(value, 2, error), error);
    }
    // Here the key is itself the first argument, so operands start at index 1: ["==", "class",
    // "street"] becomes "filter-==" with "class" and "street".
    return call(builtins.property, operands(value, 1, error), error);
}

// Splits on the key just as comparison() does, but accepts any number of candidates: ["in",
// "class", "a", "b"] passes "class", "a" and "b" to "filter-in".
std::optional<ExpressionPtr> membership(const GenericValue& value, ConversionError& error) {
    std::string scratch;
    const auto key = propertyKey(value, scratch, error);
    if (!key) {
        return std::nullopt;
    }
    if (*key == "$type") {
        return call("filter-type-in", operands(value, 2, error), error);
    }
    if (*key == "$id") {
        return call("filter-id-in", operands(value, 2, error), error);
    }
    return call("filter-in", operands(value, 1, error), error);
}

std::optional<ExpressionPtr> presence(const GenericValue& value, ConversionError& error) {
    std::string scratch;
    const auto key = propertyKey(value, scratch, error);
    if (!key) {
        return std::nullopt;
    }
    if (*key == "$id") {
        return call("filter-has-id", Arguments{}, error);
    }
    if (*key == "$type") {
        // Every feature has a geometry type.
        return literalBool(true);
    }
    Arguments arguments;
    // The key is copied into a string because the view may end with `scratch`, while the
    // expression lives on.
    arguments.push_back(expression::builder::literal(expression::Value(std::string(*key))));
    return call("filter-has", std::move(arguments), error);
}

std::optional<ExpressionPtr> convertLegacyFilter(const GenericValue& value, ConversionError& error,
                                                 std::size_t depth);

std::optional<Expressions> members(const GenericValue& value, ConversionError& error, std::size_t depth) {
    Expressions result;
    const std::size_t length = arrayLength(value);
    // The subtraction cannot wrap: one-element filters are answered before this is called, so
    // there are at least two elements.
    result.reserve(length - 1);
    for (std::size_t i = 1; i < length; ++i) {
        auto member = convertLegacyFilter(arrayMember(value, i), error, depth + 1);
        if (!member) {
            return std::nullopt;
        }
        result.push_back(std::move(*member));
    }
    return result;
}

// Serves "any" directly and "none" through negate, so ["none", a, b] becomes the negation of
// any(a, b).
std::optional<ExpressionPtr> anyOf(const GenericValue& value, ConversionError& error, std::size_t depth) {
    auto inputs = members(value, error, depth);
    if (!inputs) {
        return std::nullopt;
    }
    return ExpressionPtr(std::make_unique<expression::Any>(std::move(*inputs)));
}

std::optional<ExpressionPtr> convertLegacyFilter(const GenericValue& value, ConversionError& error,
                                                 std::size_t depth) {
    // Has to come before the array test, which would otherwise refuse a layer that has no filter.
    if (isUndefined(value)) {
        return literalBool(true);
    }
    if (!isArray(value) || arrayLength(value) == 0) {
        error.message = "filter value must be a non empty array";
        return std::nullopt;
    }
    // Every level builds one expression, and evaluating and writing it back
    // recurse once per level.
    if (depth > maxExpressionDepth) {
        error.message = nestedTooDeeplyMessage;
        return std::nullopt;
    }
    std::string scratch;
    const std::optional<std::string_view> op = toStringView(arrayMember(value, 0), scratch);
    if (!op) {
        error.message = "filter operator must be a string";
        return std::nullopt;
    }
    // Without operands, "any" has nothing that could match and is false; the other operators are
    // true. This also guards the code below, which reads index 1.
    if (arrayLength(value) == 1) {
        return literalBool(*op != "any");
    }
    if (const ComparisonBuiltins* builtins = comparisonBuiltinsOf(*op)) {
        return comparison(*builtins, value, error);
    }
    if (*op == "!=") {
        return negate(comparison(comparisonBuiltins[0], value, error), error);
    }
    if (*op == "any") {
        return anyOf(value, error, depth);
    }
    if (*op == "all") {
        auto inputs = members(value, error, depth);
        if (!inputs) {
            return std::nullopt;
        }
        return ExpressionPtr(std::make_unique<expression::All>(std::move(*inputs)));
    }
    if (*op == "none") {
        return negate(anyOf(value, error, depth), error);
    }
    if (*op == "in") {
        return membership(value, error);
    }
    if (*op == "!in") {
        return negate(membership(value, error), error);
    }
    if (*op == "has") {
        return presence(value, error);
    }
    if (*op == "!has") {
        return negate(presence(value, error), error);
    }
    // Arrives here when it stands inside a legacy combination, because on its own it is judged an
    // expression. It has no legacy form, so the parser reads it whole.
    if (*op == "within") {
        ExpressionParser parser;
        auto parsed = parser.parse(value);
        if (!parsed) {
            error.message = parser.errorText();
            return std::nullopt;
        }
        return parsed;
    }
    // An operator name not handled above is no error and lets every feature pass.
    return literalBool(true);
}

// The filter as written, for reading it back; parts that are no plain value
// become null. Elements that the conversion never looked at may nest without
// bound, so a value nested too deeply clears `bounded`.
std::optional<vlr::Value> legacyValue(const GenericValue& value, std::size_t depth, bool& bounded) {
    if (isUndefined(value)) {
        return std::nullopt;
    }
    if (!isArray(value)) {
        return toValue(value);
    }
    if (depth > maxExpressionDepth) {
        bounded = false;
        return std::nullopt;
    }
    const std::size_t length = arrayLength(value);
    std::vector<vlr::Value> result;
    result.reserve(length);
    // The shared `bounded` flag ends the loops of all enclosing levels too, so one element nested
    // too deeply stops the whole copy.
    for (std::size_t i = 0; i < length && bounded; ++i) {
        std::optional<vlr::Value> element = legacyValue(arrayMember(value, i), depth + 1, bounded);
        result.push_back(element ? std::move(*element) : vlr::Value());
    }
    return vlr::Value(std::move(result));
}

} // namespace

bool isExpressionFilter(const GenericValue& value) {
    return isExpressionFilter(value, 0);
}

std::optional<ExpressionPtr> convertLegacyFilter(const GenericValue& value, ConversionError& error) {
    return convertLegacyFilter(value, error, 0);
}

std::optional<Filter> Converter<Filter>::operator()(const GenericValue& value, ConversionError& error) const {
    // Only the legacy branch stores the written value beside the expression.
    if (isExpressionFilter(value)) {
        ExpressionParser parser{expression::ValueType(expression::type::Boolean)};
        auto parsed = parser.parse(value);
        if (!parsed) {
            error.message = parser.errorText();
            return std::nullopt;
        }
        return Filter(expression::share(std::move(*parsed)));
    }
    auto converted = convertLegacyFilter(value, error);
    if (!converted) {
        return std::nullopt;
    }
    // This check is needed even after a successful conversion: ["has", "name", x] converts without
    // reading x, yet x is copied here and may be nested too deeply.
    bool bounded = true;
    std::optional<vlr::Value> written = legacyValue(value, 0, bounded);
    if (!bounded) {
        error.message = nestedTooDeeplyMessage;
        return std::nullopt;
    }
    return Filter(expression::share(std::move(*converted)), std::move(written));
}

} // namespace vlr::style::conversion
