#pragma once

#include "support/log_lines.hpp"

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <support/stub_feature.hpp>

#include <rapidjson/document.h>

#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Parsing and evaluating expressions written as JSON text, for the operator
// tests.
namespace vlr::test {

struct Parsed {
    std::unique_ptr<style::expression::Expression> expression;
    std::string errors;
};

inline Parsed parseExpression(const std::string& json,
                              std::optional<style::expression::ValueType> expected = std::nullopt) {
    rapidjson::Document document;
    document.Parse(json.c_str());
    if (document.HasParseError()) {
        return {nullptr, "bad test JSON: " + json};
    }
    style::expression::ExpressionParser parser(std::move(expected));
    auto result = parser.parse(style::conversion::GenericValue(document));
    return {result ? std::move(*result) : nullptr, parser.errorText()};
}

// The value's JSON form, or "error: " and the message.
inline std::string describe(const style::expression::EvaluationResult& result) {
    if (!result) {
        return "error: " + result.error().message;
    }
    return style::expression::stringifyJSON(*result);
}

// The evaluation as describe writes it, or "parse: " and the parse errors.
inline std::string evaluateJSON(const std::string& json,
                                const style::expression::EvaluationContext& context = {}) {
    auto parsed = parseExpression(json);
    if (!parsed.expression) {
        return "parse: " + parsed.errors;
    }
    return describe(parsed.expression->evaluate(context));
}

using LogCapture = LogLines;

} // namespace vlr::test
