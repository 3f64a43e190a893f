/*
 * Turns JSON text into expression trees, and values or errors into strings that tests can compare
 * with one equality. Text goes through a rapidjson document and a GenericValue wrapper into an
 * ExpressionParser, and the resulting tree is evaluated against a context that defaults to empty.
 */
#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/assertion.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/coercion.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <support/stub_feature.hpp>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vlr::test {

// On success the expression is set and the errors are empty; on failure the expression is null and
// the errors hold the parser's text.
struct Parsed {
    std::unique_ptr<style::expression::Expression> expression;
    std::string errors;
};

// The checks inside are non-fatal, so a caller must still test the expression for null before
// using it.
inline Parsed parseExpression(const std::string& json,
                              std::optional<style::expression::ValueType> expected = std::nullopt,
                              bool property = false) {
    rapidjson::Document document;
    // The flag lets test rows write NaN and Inf, which standard JSON does not allow.
    document.Parse<rapidjson::kParseNanAndInfFlag>(json.c_str());
    EXPECT_FALSE(document.HasParseError()) << json;
    style::expression::ExpressionParser parser(expected);
    style::conversion::GenericValue value(document);
    auto result = property ? parser.parsePropertyExpression(value) : parser.parse(value);
    Parsed parsed;
    if (result) {
        parsed.expression = std::move(*result);
        // The parser's error text must agree with its outcome: empty beside a tree, non-empty
        // beside a failure.
        EXPECT_EQ(parser.errorText(), "") << json;
    } else {
        parsed.errors = parser.errorText();
        EXPECT_NE(parsed.errors, "") << json;
    }
    return parsed;
}

// The JSON text of a feature value, for comparing serialisations.
inline std::string jsonOf(const vlr::Value& value) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(value));
}

} // namespace vlr::test

namespace vlr::test {

// The JSON text of the evaluated value, or "error: " and the message.
inline std::string evaluated(const style::expression::Expression& expression,
                             const style::expression::EvaluationContext& context = {}) {
    auto result = expression.evaluate(context);
    if (!result) {
        return "error: " + result.error().message;
    }
    return style::expression::stringifyJSON(*result);
}

// Parses and evaluates; a parse failure gives "parse: " and the error text.
inline std::string evaluated(const std::string& json,
                             const style::expression::EvaluationContext& context = {},
                             std::optional<style::expression::ValueType> expected = std::nullopt) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNanAndInfFlag>(json.c_str());
    style::expression::ExpressionParser parser(expected);
    auto result = parser.parse(style::conversion::GenericValue(document));
    // Unlike parseExpression, this makes a rejected expression an ordinary string result, so one
    // table can mix parse errors, evaluation errors and values.
    if (!result) {
        return "parse: " + parser.errorText();
    }
    // The first dereference opens the parse result and the second the owning pointer. The tree
    // dies on return, by which time the result is already text.
    return evaluated(**result, context);
}

} // namespace vlr::test
