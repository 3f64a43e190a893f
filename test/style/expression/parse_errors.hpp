#pragma once

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vlr::test {

// A JSON text and the parser's whole error text for it, keys included.
struct ParseErrorCase {
    std::string json;
    std::string errors;
};

// The JSON text fails to parse, with exactly the given error text.
inline void expectParseError(const std::string& json, const std::string& errors,
                             std::optional<style::expression::ValueType> expected = std::nullopt) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseNanAndInfFlag>(json.c_str());
    ASSERT_FALSE(document.HasParseError()) << json;
    style::expression::ExpressionParser parser(std::move(expected));
    auto result = parser.parse(style::conversion::GenericValue(document));
    EXPECT_FALSE(result) << json;
    EXPECT_EQ(parser.errorText(), errors) << json;
}

// Every case of a table whose rows hold json and errors, and optionally the
// expected type.
template <class Cases> void expectParseErrors(const Cases& cases) {
    for (const auto& c : cases) {
        if constexpr (requires { c.expected; }) {
            expectParseError(c.json, c.errors, c.expected);
        } else {
            expectParseError(c.json, c.errors);
        }
    }
}

} // namespace vlr::test
