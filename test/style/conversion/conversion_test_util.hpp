#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/value.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

namespace vlr::test {

inline rapidjson::Document parseJSON(const std::string& text) {
    rapidjson::Document document;
    // Iterative, so that deeply nested test input cannot exhaust the stack.
    document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseIterativeFlag>(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

// The expression written back as compact JSON text.
inline std::string serialized(const style::expression::Expression& expression) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(expression.serialize()));
}

// The JSON text of a feature value.
inline std::string jsonOf(const vlr::Value& value) {
    return style::expression::stringifyJSON(style::expression::fromFeatureValue(value));
}

} // namespace vlr::test
