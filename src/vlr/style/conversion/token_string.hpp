#pragma once

#include <vlr/style/expression/expression.hpp>

#include <memory>
#include <string>

// Text and image constants written with feature property names between
// braces, "{name} ({ref})", read as expressions over those properties.
namespace vlr::style::conversion {

// Whether an opening brace is later closed with no other brace between.
bool hasTokens(const std::string& text);

// A string expression: the text's plain runs and a "get" for each token.
// Braces that close nothing stay text.
std::unique_ptr<expression::Expression> convertTokenStringToExpression(const std::string& text);
// The same as the one section of a "format" expression.
std::unique_ptr<expression::Expression> convertTokenStringToFormatExpression(const std::string& text);
// The same as the input of an "image" expression.
std::unique_ptr<expression::Expression> convertTokenStringToImageExpression(const std::string& text);

} // namespace vlr::style::conversion
