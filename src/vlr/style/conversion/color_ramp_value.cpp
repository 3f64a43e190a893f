/*
 * Turns a style value into a colour ramp: an undefined value gives the empty ramp, an expression
 * array must parse as a colour expression, and anything else is refused with a message in error.
 */
#include <vlr/style/conversion/color_ramp_value.hpp>

#include <vlr/style/expression/is_constant.hpp>
#include <vlr/style/expression/parsing_context.hpp>

namespace vlr::style::conversion {

std::optional<ColorRampValue> Converter<ColorRampValue>::operator()(const GenericValue& value,
                                                                    ConversionError& error) const {
    if (isUndefined(value)) {
        return ColorRampValue();
    }
    if (!expression::isExpressionArray(value)) {
        error.message = "color ramp must be an expression";
        return std::nullopt;
    }
    expression::ExpressionParser parser(expression::type::Color);
    auto parsed = parser.parse(value);
    if (!parsed) {
        error.message = parser.errorText();
        return std::nullopt;
    }
    const expression::Expression& ramp = **parsed;
    // Tested before zoom, so a ramp that reads both feature data and zoom is answered with the
    // data message.
    if (!ramp.isFeatureConstant()) {
        error.message = "data expressions not supported";
        return std::nullopt;
    }
    if (!ramp.isZoomConstant()) {
        error.message = "zoom expressions not supported";
        return std::nullopt;
    }
    return ColorRampValue(expression::share(std::move(*parsed)));
}

} // namespace vlr::style::conversion
