/*
 * Parses and evaluates the operator that turns a string into an image reference. Parsing requires
 * a string-typed child, and evaluation looks its result up in the images the context offers.
 */
#include <vlr/style/expression/image_expression.hpp>

#include <vlr/style/conversion/generic_value.hpp>

namespace vlr::style::expression {

using namespace conversion;

// The base is initialized before input_, so the dependencies are read while input still owns the
// child, which must not be null.
ImageExpression::ImageExpression(std::unique_ptr<Expression> input)
    : Expression(ExpressionKind::Image, type::Image, input->dependencies() | Dependency::Image)
    , input_(std::move(input)) {}

ParseResult ImageExpression::parse(const GenericValue& value, ExpressionParser& parser) {
    if (arrayLength(value) < 2) {
        parser.error("Invalid number of arguments for 'image' expression.");
        return std::nullopt;
    }
    auto input = parser.parseChild(arrayMember(value, 1), 1, type::String);
    if (!input) {
        return std::nullopt;
    }
    return std::make_unique<ImageExpression>(std::move(*input));
}

EvaluationResult ImageExpression::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    std::string id = stringOf(*input);
    // A context without an image set, or a missing id, gives an unavailable image, not an error.
    // The lookup must precede the move of id.
    const bool available = context.availableImages && context.availableImages->count(id) > 0;
    return Image(std::move(id), available);
}

bool ImageExpression::operator==(const Expression& other) const {
    return other.kind() == ExpressionKind::Image &&
           *static_cast<const ImageExpression&>(other).input_ == *input_;
}

} // namespace vlr::style::expression
