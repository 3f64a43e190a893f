/*
 * Checks how text with {name} tokens becomes an expression that reads those properties from a
 * feature. The tests compare the serialized expression, evaluate one against a feature, and check
 * the formatted and image forms, which wrap the same string expression.
 */
#include "conversion_test_util.hpp"

#include <vlr/style/conversion/token_string.hpp>
#include <vlr/style/expression/type.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style::conversion;
namespace expression = vlr::style::expression;

TEST(TokenString, Conversion) {
    struct Case {
        std::string text;
        // False does not mean a single piece: "a{b" has no token, yet it is split before the brace
        // into two literals.
        bool tokens;
        std::string expression;
    };
    // A token runs from an opening brace to the next closing one with no other opening brace
    // between. In "{a{b}" the text "{a" is therefore literal and only b is a property name. Names
    // are kept exactly, spaces and emptiness included. A single piece is wrapped in to-string,
    // several are joined with concat, and empty text stays a bare literal.
    const std::vector<Case> cases = {
        {"", false, R"("")"},
        {"abc", false, R"(["to-string","abc"])"},
        {"{name}", true, R"(["to-string",["get","name"]])"},
        {"{}", true, R"(["to-string",["get",""]])"},
        {"{ name }", true, R"(["to-string",["get"," name "]])"},
        {"ab{c}d", true, R"(["concat","ab",["get","c"],"d"])"},
        {"{a}{b}", true, R"(["concat",["get","a"],["get","b"]])"},
        {"{name_en} ({ref})", true, R"j(["concat",["get","name_en"]," (",["get","ref"],")"])j"},
        {"a{b", false, R"(["concat","a","{b"])"},
        {"{", false, R"(["to-string","{"])"},
        {"{a{b}", true, R"(["concat","{a",["get","b"]])"},
        {"{a{b", false, R"(["concat","{a","{b"])"},
        {"a}b", false, R"(["to-string","a}b"])"},
        {"}{a}", true, R"(["concat","}",["get","a"]])"},
        {"x{a}}", true, R"(["concat","x",["get","a"],"}"])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hasTokens(c.text), c.tokens);
        const auto converted = convertTokenStringToExpression(c.text);
        ASSERT_TRUE(converted);
        EXPECT_EQ(test::serialized(*converted), c.expression);
        EXPECT_EQ(converted->type(), expression::ValueType(expression::type::String));
    }
}

TEST(TokenString, ReadsTheNamedPropertiesWhenEvaluated) {
    GeoJSONFeature feature;
    feature.properties.emplace("name", std::string("Rhine"));
    feature.properties.emplace("ref", 7.0);
    const auto converted = convertTokenStringToExpression("{name} ({ref})");
    const auto result = expression::evaluateOnFeature(*converted, std::nullopt, feature);
    ASSERT_TRUE(result);
    // The number 7.0 is joined in as "7", without a fraction.
    EXPECT_EQ(*result, expression::Value(std::string("Rhine (7)")));
}

TEST(TokenString, FormattedAndImageForms) {
    const auto formatted = convertTokenStringToFormatExpression("{name}!");
    EXPECT_EQ(formatted->type(), expression::ValueType(expression::type::Formatted));
    // One section and no options.
    EXPECT_EQ(test::serialized(*formatted), R"(["format",["concat",["get","name"],"!"],{}])");

    // Empty text needs no inner expression, so the section holds the bare empty string.
    const auto plain = convertTokenStringToFormatExpression("");
    EXPECT_EQ(test::serialized(*plain), R"(["format","",{}])");

    const auto image = convertTokenStringToImageExpression("{shield}-{width}");
    EXPECT_EQ(image->type(), expression::ValueType(expression::type::Image));
    EXPECT_EQ(test::serialized(*image), R"(["image",["concat",["get","shield"],"-",["get","width"]]])");
}
