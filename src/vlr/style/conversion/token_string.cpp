/*
 * Turns strings with `{name}` tokens into expressions that look the names up as feature
 * properties. The string is cut into plain runs, which become literals, and tokens, which become
 * "get" calls, and the parts are then joined into one string expression. The format and image
 * variants wrap that same expression. `hasTokens` applies the same rule for what counts as a token
 * without building anything.
 */
#include <vlr/style/conversion/token_string.hpp>

#include <vlr/style/expression/dsl.hpp>
#include <vlr/style/expression/format_expression.hpp>
#include <vlr/style/expression/image_expression.hpp>

#include <vector>

namespace vlr::style::conversion {

using expression::Expression;
namespace builder = expression::builder;

namespace {

std::unique_ptr<Expression> text(std::string value) {
    return builder::literal(expression::Value(std::move(value)));
}

} // namespace

// Each further opening brace restarts the search from itself: "{a{b}" has a token because of its
// second brace, while "a}{b" has none.
bool hasTokens(const std::string& text) {
    std::size_t open = text.find('{');
    while (open != std::string::npos) {
        const std::size_t next = text.find_first_of("{}", open + 1);
        if (next == std::string::npos) {
            return false;
        }
        if (text[next] == '}') {
            return true;
        }
        open = next;
    }
    return false;
}

// For "{name} ({ref})" the parts are get name, " (", get ref and ")". Every pass moves `position`
// forward or leaves the loop, so it ends for any input.
std::unique_ptr<Expression> convertTokenStringToExpression(const std::string& source) {
    std::vector<std::unique_ptr<Expression>> parts;
    std::size_t position = 0;
    while (position < source.size()) {
        const std::size_t open = source.find('{', position);
        const std::size_t runEnd = open == std::string::npos ? source.size() : open;
        if (runEnd > position) {
            parts.push_back(text(source.substr(position, runEnd - position)));
        }
        if (open == std::string::npos) {
            break;
        }
        const std::size_t next = source.find_first_of("{}", open + 1);
        if (next != std::string::npos && source[next] == '}') {
            // Built from a literal rather than a C string so that a name holding a NUL byte stays whole.
            parts.push_back(builder::call("get", text(source.substr(open + 1, next - open - 1))));
            position = next + 1;
        } else {
            // An opening brace that nothing closes before the next one (or the end) is text.
            const std::size_t stop = next == std::string::npos ? source.size() : next;
            parts.push_back(text(source.substr(open, stop - open)));
            // Scanning resumes on the next opening brace itself, not after it, so that it can
            // still start a token: "{a{b}" gives the text "{a" and then get b.
            position = stop;
        }
    }
    // Only an empty source leaves no parts, since each pass over a non-empty one adds at least
    // one.
    if (parts.empty()) {
        return text(source);
    }
    // A lone "get" would yield the property's own type, so it is converted to keep the result a
    // string, as for a numeric property.
    if (parts.size() == 1) {
        return builder::toString(std::move(parts.front()));
    }
    return builder::concat(std::move(parts));
}

std::unique_ptr<Expression> convertTokenStringToFormatExpression(const std::string& source) {
    std::vector<expression::FormatExpressionSection> sections;
    sections.emplace_back(convertTokenStringToExpression(source));
    return std::make_unique<expression::FormatExpression>(std::move(sections));
}

std::unique_ptr<Expression> convertTokenStringToImageExpression(const std::string& source) {
    return std::make_unique<expression::ImageExpression>(convertTokenStringToExpression(source));
}

} // namespace vlr::style::conversion
