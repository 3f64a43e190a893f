/*
 * Converts a style value into a PropertyValue that is undefined, constant or an expression. The
 * form of the value picks the path: an expression array is parsed, an object is read as a
 * function, and anything else is converted as a constant, which may still become an expression if
 * it holds tokens. Parsed expressions and functions then meet at the end, where feature-dependent
 * ones can be refused and those that depend on nothing are reduced to plain constants.
 */
#include <vlr/style/conversion/property_value.hpp>

#include <vlr/style/conversion/constant.hpp>
#include <vlr/style/conversion/formatted.hpp>
#include <vlr/style/conversion/function.hpp>
#include <vlr/style/conversion/function_detail.hpp>
#include <vlr/style/conversion/image.hpp>
#include <vlr/style/conversion/light_position.hpp>
#include <vlr/style/conversion/rotation.hpp>
#include <vlr/style/conversion/token_string.hpp>
#include <vlr/style/expression/is_constant.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/util/geo.hpp>

#include <stdexcept>

namespace vlr::style::conversion {

namespace {

// Tells at compile time whether T is a vector, so that constantOf can treat a null literal apart
// for lists only.
template <class T> struct IsList : std::false_type {};
template <class E> struct IsList<std::vector<E>> : std::true_type {};

// The constant a literal stands for, when it has T's shape.
template <class T> std::optional<T> constantOf(const expression::Value& value) {
    if constexpr (IsList<T>::value) {
        // A null is refused here, before propertyValueOf sees it, so it does not pass for a list
        // value.
        if (value.is<expression::NullValue>()) {
            return std::nullopt;
        }
    }
    return style::detail::propertyValueOf<T>(value);
}

// The constant, or an expression over the tokens of a text field or an image id.
template <class T> PropertyValue<T> withTokens(T constant, bool convertTokens) {
    // For types other than formatted text and images both branches compile away, and the flag has
    // no effect.
    if constexpr (std::is_same_v<T, expression::Formatted>) {
        // Formatted text without sections has no text to hold tokens.
        if (convertTokens && !constant.sections().empty() && hasTokens(constant.sections().front().text)) {
            return PropertyExpression<T>(
                convertTokenStringToFormatExpression(constant.sections().front().text));
        }
    } else if constexpr (std::is_same_v<T, expression::Image>) {
        if (convertTokens && hasTokens(constant.id())) {
            return PropertyExpression<T>(convertTokenStringToImageExpression(constant.id()));
        }
    }
    return PropertyValue<T>(std::move(constant));
}

} // namespace

template <class T>
std::optional<PropertyValue<T>>
Converter<PropertyValue<T>>::operator()(const GenericValue& value, ConversionError& error,
                                        bool allowDataExpressions, bool convertTokens) const {
    // Undefined is a successful result, an empty PropertyValue, and differs from the nullopt of a
    // failure.
    if (isUndefined(value)) {
        return PropertyValue<T>();
    }

    std::optional<PropertyExpression<T>> expression;
    // This test comes before the constant branch because constants can be arrays too: [1, 2] for a
    // pair of floats is no expression and must reach convert<T>.
    if (expression::isExpressionArray(value)) {
        // The parser is told the type T needs, so the expression is parsed against that type.
        expression::ExpressionParser parser(detail::propertyTypeOf<T>());
        auto parsed = parser.parsePropertyExpression(value);
        if (!parsed) {
            error.message = parser.errorText();
            return std::nullopt;
        }
        expression.emplace(std::move(*parsed), parser.zoomCurve());
    } else if (!isObject(value)) {
        std::optional<T> constant = convert<T>(value, error);
        if (!constant) {
            return std::nullopt;
        }
        // Returns at once: the checks further down concern parsed expressions and functions only.
        return withTokens(std::move(*constant), convertTokens);
    } else {
        // convertTokens is passed on because the outputs of a function may hold tokens just as a
        // constant may.
        expression = convertFunctionToPropertyExpression<T>(value, error, convertTokens);
        if (!expression) {
            return std::nullopt;
        }
    }

    // Dependence on zoom alone passes this test; only expressions that read the feature are turned
    // away.
    if (!allowDataExpressions && !expression->isFeatureConstant()) {
        error.message = "data expressions not supported";
        return std::nullopt;
    }
    // With no dependence on feature, zoom or runtime state there is one result for good, so it is
    // stored as a constant and need not be evaluated again. An expression that varies in even one
    // of these stays an expression.
    if (expression->isFeatureConstant() && expression->isZoomConstant() && expression->isRuntimeConstant()) {
        const expression::Expression& constant = expression->getExpression();
        // The kind must be checked before the static_cast below, which does no check of its own.
        if (constant.kind() != expression::ExpressionKind::Literal) {
            error.message = "expected a literal expression";
            return std::nullopt;
        }
        // A literal of another shape fails without a message of its own.
        std::optional<T> converted =
            constantOf<T>(static_cast<const expression::Literal&>(constant).getValue());
        if (!converted) {
            return std::nullopt;
        }
        return PropertyValue<T>(std::move(*converted));
    }
    return PropertyValue<T>(std::move(*expression));
}

// This specialization never looks for expressions, functions or tokens, so both flags are left
// unnamed and unused.
std::optional<PropertyValue<std::array<double, 3>>>
Converter<PropertyValue<std::array<double, 3>>>::operator()(const GenericValue& value, ConversionError& error,
                                                            bool, bool) const {
    auto location = convert<std::array<double, 3>>(value, error);
    if (!location) {
        return std::nullopt;
    }
    // The render side makes a coordinate of the first two numbers; refuse here what it would
    // refuse there, with its words, rather than fail on the render thread.
    try {
        // The temporary is built only for the checks in its constructor and dropped at once. The
        // third number takes no part in them.
        LatLng((*location)[0], (*location)[1]);
    } catch (const std::domain_error& refused) {
        error.message = refused.what();
        return std::nullopt;
    }
    return PropertyValue<std::array<double, 3>>(*location);
}

using FloatPair = std::array<float, 2>;
using FloatQuad = std::array<float, 4>;

// The converter's body is in this source file, so other files can link only against the types
// instantiated here. A new property value type needs its own line, or its use fails at link time.
// The location array is absent because its full specialization is an ordinary function.
template struct Converter<PropertyValue<bool>>;
template struct Converter<PropertyValue<float>>;
template struct Converter<PropertyValue<FloatPair>>;
template struct Converter<PropertyValue<FloatQuad>>;
template struct Converter<PropertyValue<std::vector<float>>>;
template struct Converter<PropertyValue<Color>>;
template struct Converter<PropertyValue<Padding>>;
template struct Converter<PropertyValue<VariableAnchorOffsetCollection>>;
template struct Converter<PropertyValue<std::vector<std::string>>>;
template struct Converter<PropertyValue<LightPosition>>;
template struct Converter<PropertyValue<std::vector<TextVariableAnchorType>>>;
template struct Converter<PropertyValue<std::vector<TextWritingModeType>>>;
template struct Converter<PropertyValue<expression::Formatted>>;
template struct Converter<PropertyValue<expression::Image>>;
template struct Converter<PropertyValue<Rotation>>;
template struct Converter<PropertyValue<AlignmentType>>;
template struct Converter<PropertyValue<CirclePitchScaleType>>;
template struct Converter<PropertyValue<HillshadeIlluminationAnchorType>>;
template struct Converter<PropertyValue<IconTextFitType>>;
template struct Converter<PropertyValue<LightAnchorType>>;
template struct Converter<PropertyValue<LineCapType>>;
template struct Converter<PropertyValue<LineJoinType>>;
template struct Converter<PropertyValue<RasterResamplingType>>;
template struct Converter<PropertyValue<TextVariableAnchorType>>;
template struct Converter<PropertyValue<SymbolPlacementType>>;
template struct Converter<PropertyValue<SymbolZOrderType>>;
template struct Converter<PropertyValue<TextJustifyType>>;
template struct Converter<PropertyValue<TextTransformType>>;
template struct Converter<PropertyValue<TranslateAnchorType>>;

} // namespace vlr::style::conversion
