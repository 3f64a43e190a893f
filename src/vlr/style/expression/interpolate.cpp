/*
 * Parses, evaluates, compares and serializes curves that blend between the outputs of neighbouring
 * stops. Parsing checks the interpolation kind, then the argument count, then the input and the
 * stops, and hands the parts to makeInterpolate, which picks a subclass by output type. On
 * evaluation the subclass calls evaluateWith, which evaluates the input, finds the stops around
 * it, computes the factor and passes both outputs to the subclass's blend function. Failures are
 * returned as EvaluationError values during evaluation, and as a parser error with an empty result
 * during parsing.
 */
#include <vlr/style/expression/interpolate.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/stops.hpp>
#include <vlr/util/string.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::expression {

using namespace conversion;

CubicBezierInterpolator::CubicBezierInterpolator(double x1, double y1, double x2, double y2)
    : ub(util::UnitBezier::fromControlPoints(x1, y1, x2, y2)) {}

// Works on values narrowed to float, so keys and input are rounded alike before they are compared
// or subtracted.
double Interpolator::interpolationFactor(const Interpolator& interpolator, std::pair<double, double> range,
                                         double input) {
    const float lower = static_cast<float>(range.first);
    const float upper = static_cast<float>(range.second);
    const float x = static_cast<float>(input);
    if (const auto* exponential = std::get_if<ExponentialInterpolator>(&interpolator)) {
        const float difference = upper - lower;
        const float progress = x - lower;
        // Two different double keys can round to the same float. Returning 0 then selects the
        // lower stop and avoids a division by zero.
        if (difference == 0) {
            return 0;
        }
        const float base = static_cast<float>(exponential->base);
        // With base 1 the formula below would be 0 / 0, so the linear ratio is used instead. The
        // test runs on the narrowed base, which also catches a base too close to 1 for float to
        // tell apart.
        if (base == 1.0f) {
            return progress / difference;
        }
        // For base 2, range 0 to 10 and input 5 this is (32 - 1) / (1024 - 1), about 0.03, where a
        // linear curve would give 0.5.
        const double t =
            (std::pow(double(base), double(progress)) - 1) / (std::pow(double(base), double(difference)) - 1);
        return static_cast<float>(t);
    }
    const auto& bezier = std::get<CubicBezierInterpolator>(interpolator);
    const float difference = upper - lower;
    // The linear position between the keys is the x coordinate on the curve. solveX finds the
    // curve parameter for that x, to within 1e-6, and sampleCurveY gives the factor at that
    // parameter.
    const float s = difference == 0 ? 0.0f : (x - lower) / difference;
    return bezier.ub.sampleCurveY(bezier.ub.solveX(s, 1e-6));
}

Interpolate::Interpolate(ValueType type, Interpolator interpolator, std::unique_ptr<Expression> input,
                         Stops stops)
    : Expression(ExpressionKind::Interpolate, std::move(type))
    , interpolator_(std::move(interpolator))
    , input_(std::move(input))
    , stops_(std::move(stops)) {
    // Reads the member input_, since the constructor parameter has already been moved from. The
    // outputs are added because a curve depends on whatever its input or a stop depends on.
    dependencies_ = input_->dependencies();
    for (const auto& [key, output] : stops_) {
        dependencies_ |= output->dependencies();
    }
}

void Interpolate::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*input_);
    for (const auto& [key, output] : stops_) {
        visit(*output);
    }
}

bool Interpolate::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Interpolate) {
        return false;
    }
    const auto& rhs = static_cast<const Interpolate&>(other);
    // The alternatives must match before the std::get calls below, which would throw if the other
    // curve held a different kind.
    if (interpolator_.index() != rhs.interpolator_.index()) {
        return false;
    }
    if (const auto* e = std::get_if<ExponentialInterpolator>(&interpolator_)) {
        if (e->base != std::get<ExponentialInterpolator>(rhs.interpolator_).base) {
            return false;
        }
    } else if (!(std::get<CubicBezierInterpolator>(interpolator_).ub ==
                 std::get<CubicBezierInterpolator>(rhs.interpolator_).ub)) {
        return false;
    }
    return *input_ == *rhs.input_ && detail::stopsEqual(stops_, rhs.stops_);
}

// Only the stop outputs are collected, as the input chooses between them but is not itself a
// result.
std::vector<std::optional<Value>> Interpolate::possibleOutputs() const {
    return childrenPossibleOutputs(stops_,
                                   [](const auto& stop) -> const Expression& { return *stop.second; });
}

// Writes the argument order that parse reads: operator name, kind, input, then each key followed
// by its output, in ascending key order.
vlr::Value Interpolate::serialize() const {
    std::vector<vlr::Value> kind;
    if (const auto* e = std::get_if<ExponentialInterpolator>(&interpolator_)) {
        // An exponential curve with base 1 is how parse stores "linear", so both spellings are
        // written back as "linear".
        if (e->base == 1) {
            kind = {std::string("linear")};
        } else {
            kind = {std::string("exponential"), e->base};
        }
    } else {
        const auto& ub = std::get<CubicBezierInterpolator>(interpolator_).ub;
        // Recovers the control points from the polynomial coefficients, where cx is three times
        // the first x and bx is 3 * (x2 - x1) - cx. With cx = 0.75 and bx = 0.75 the first x is
        // 0.25 and the second is (0.75 + 0.75 + 0.75) / 3 = 0.75.
        kind = {std::string("cubic-bezier"), ub.cx / 3, ub.cy / 3, (ub.cx + (ub.bx + (3 * ub.cx) / 3)) / 3,
                (ub.cy + (ub.by + (3 * ub.cy) / 3)) / 3};
    }
    std::vector<vlr::Value> result{std::string("interpolate"), std::move(kind), input_->serialize()};
    for (const auto& [key, output] : stops_) {
        result.emplace_back(key);
        result.push_back(output->serialize());
    }
    return result;
}

// Shared evaluation for the subclasses below. As a template defined in this source file, it can
// serve only subclasses that are defined here too.
template <class Blend>
EvaluationResult Interpolate::evaluateWith(const EvaluationContext& context, Blend blend) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    float x = 0;
    if (const auto* number = input->getIf<double>()) {
        x = static_cast<float>(*number);
        // NaN compares false with each key, so without this check upper_bound would return end and
        // the last output would pass for a valid result.
        if (std::isnan(x)) {
            return EvaluationError{"Input is not a number."};
        }
    }
    // Must come before the search: with no stops, upper_bound returns end and std::prev would step
    // before the beginning.
    if (stops_.empty()) {
        return EvaluationError{"No stops in exponential curve."};
    }
    // Finds the first key greater than x. With keys 0, 10 and 20, x = 10 gives upper 20 and lower
    // 10, x = 20 or more gives end and so the last output, and x below 0 gives the first. Inputs
    // outside the keys are therefore clamped, not extrapolated.
    auto upper = stops_.upper_bound(double(x));
    if (upper == stops_.end()) {
        return std::prev(stops_.end())->second->evaluate(context);
    }
    if (upper == stops_.begin()) {
        return upper->second->evaluate(context);
    }
    auto lower = std::prev(upper);
    const double t = interpolationFactor({lower->first, upper->first}, x);
    // At a factor of exactly 0 or 1 a single output is evaluated and returned as it is. The other
    // one is not run, so an error in it does not surface, and types or lengths are not compared.
    if (t == 0) {
        return lower->second->evaluate(context);
    }
    if (t == 1) {
        return upper->second->evaluate(context);
    }
    // The lower output is evaluated first, so if both fail its error is the one reported.
    EvaluationResult from = lower->second->evaluate(context);
    if (!from) {
        return from;
    }
    EvaluationResult to = upper->second->evaluate(context);
    if (!to) {
        return to;
    }
    return blend(*from, *to, t);
}

namespace {

EvaluationError typeError(const char* expected, const Value& found) {
    return EvaluationError{std::string("Expected value to be of type ") + expected + ", but found " +
                           toString(typeOf(found)) + " instead."};
}

float blendFloat(float a, float b, double t) {
    return static_cast<float>(std::fma(double(a), 1 - t, double(b) * t));
}

// Blends in double throughout, unlike the colour and padding classes, which go through blendFloat.
// From 10 to 20 at t = 0.25 the result is 7.5 + 5 = 12.5.
class InterpolateNumber final : public Interpolate {
public:
    using Interpolate::Interpolate;
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return evaluateWith(context, [](const Value& a, const Value& b, double t) -> EvaluationResult {
            const auto* from = a.getIf<double>();
            if (!from) {
                return typeError("number", a);
            }
            const auto* to = b.getIf<double>();
            if (!to) {
                return typeError("number", b);
            }
            return std::fma(*from, 1 - t, t * *to);
        });
    }
};

// The four channels, alpha included, are blended separately with the same factor, so alpha going
// from 1 to 0 is 0.75 at t = 0.25.
class InterpolateColor final : public Interpolate {
public:
    using Interpolate::Interpolate;
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return evaluateWith(context, [](const Value& a, const Value& b, double t) -> EvaluationResult {
            const auto* from = a.getIf<Color>();
            if (!from) {
                return typeError("color", a);
            }
            const auto* to = b.getIf<Color>();
            if (!to) {
                return typeError("color", b);
            }
            return Color(blendFloat(from->r, to->r, t), blendFloat(from->g, to->g, t),
                         blendFloat(from->b, to->b, t), blendFloat(from->a, to->a, t));
        });
    }
};

// Each side is blended on its own: a top of 0 and a top of 8 give 4 at t = 0.5, whatever the other
// sides hold.
class InterpolatePadding final : public Interpolate {
public:
    using Interpolate::Interpolate;
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return evaluateWith(context, [](const Value& a, const Value& b, double t) -> EvaluationResult {
            const auto* from = a.getIf<Padding>();
            if (!from) {
                return typeError("padding", a);
            }
            const auto* to = b.getIf<Padding>();
            if (!to) {
                return typeError("padding", b);
            }
            return Padding(blendFloat(from->top, to->top, t), blendFloat(from->right, to->right, t),
                           blendFloat(from->bottom, to->bottom, t), blendFloat(from->left, to->left, t));
        });
    }
};

// Collections of different shape cannot be blended; that is bad style data
// like any other, so it is an evaluation error rather than an exception that
// would escape a tile worker (or the parser, when folding a constant).
class InterpolateAnchorOffsets final : public Interpolate {
public:
    using Interpolate::Interpolate;
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return evaluateWith(context, [](const Value& a, const Value& b, double t) -> EvaluationResult {
            const auto* from = a.getIf<VariableAnchorOffsetCollection>();
            if (!from) {
                return typeError("variableAnchorOffsetCollection", a);
            }
            const auto* to = b.getIf<VariableAnchorOffsetCollection>();
            if (!to) {
                return typeError("variableAnchorOffsetCollection", b);
            }
            // The loop below indexes both collections by the size of the first, so the sizes must
            // agree before it starts.
            if (from->size() != to->size()) {
                return EvaluationError{"Cannot interpolate values of different length. from: " +
                                       from->toString() + ", to: " + to->toString()};
            }
            const float tf = static_cast<float>(t);
            std::vector<AnchorOffsetPair> entries;
            entries.reserve(from->size());
            for (std::size_t i = 0; i < from->size(); ++i) {
                const auto& f = (*from)[i];
                const auto& g = (*to)[i];
                // Entries are paired by position, not looked up by anchor. Two collections with
                // the same anchors in a different order are rejected, since an offset has meaning
                // only together with its anchor.
                if (f.anchor != g.anchor) {
                    using Names = style::Enum<style::TextVariableAnchorType>;
                    return EvaluationError{
                        "Cannot interpolate values containing mismatched anchors. index: " +
                        std::to_string(i) + "from: " + Names::toString(f.anchor) +
                        ", to: " + Names::toString(g.anchor)};
                }
                // The anchor is kept and only the two offset components are blended, using the
                // factor narrowed to float.
                entries.push_back({f.anchor,
                                   {std::fma(f.offset[0], 1 - tf, g.offset[0] * tf),
                                    std::fma(f.offset[1], 1 - tf, g.offset[1] * tf)}});
            }
            return VariableAnchorOffsetCollection(std::move(entries));
        });
    }
};

class InterpolateArray final : public Interpolate {
public:
    using Interpolate::Interpolate;
    EvaluationResult evaluate(const EvaluationContext& context) const override {
        return evaluateWith(context, [](const Value& a, const Value& b, double t) -> EvaluationResult {
            const auto* from = a.getIf<ValueArray>();
            if (!from) {
                return typeError("array", a);
            }
            const auto* to = b.getIf<ValueArray>();
            if (!to) {
                return typeError("array", b);
            }
            // Guards the indexing below, which runs over the length of the first array but reads
            // both.
            if (from->size() != to->size()) {
                return EvaluationError{"Cannot interpolate arrays of different length."};
            }
            ValueArray result;
            result.reserve(from->size());
            for (std::size_t i = 0; i < from->size(); ++i) {
                const auto* x = (*from)[i].getIf<double>();
                const auto* y = (*to)[i].getIf<double>();
                // The elements are checked one by one, as a ValueArray can hold values of other
                // types. One bad element fails the whole result, and no partial array is returned.
                if (!x || !y) {
                    return EvaluationError{"Cannot interpolate arrays holding values other than numbers."};
                }
                result.emplace_back(std::fma(*x, 1 - t, t * *y));
            }
            return result;
        });
    }
};

} // namespace

// Chooses the node class from the output type. A type without a blend class is reported to the
// parser, and the result is then empty.
ParseResult makeInterpolate(const ValueType& type, Interpolator interpolator,
                            std::unique_ptr<Expression> input, Stops stops, ExpressionParser& parser) {
    // The lambda captures by reference and moves the curve parts out, so it may run only once per
    // call. Each branch below returns at once for that reason.
    auto make = [&]<class T>() -> ParseResult {
        return std::make_unique<T>(type, std::move(interpolator), std::move(input), std::move(stops));
    };
    if (isType<type::NumberType>(type)) {
        return make.operator()<InterpolateNumber>();
    }
    if (isType<type::ColorType>(type)) {
        return make.operator()<InterpolateColor>();
    }
    if (isType<type::PaddingType>(type)) {
        return make.operator()<InterpolatePadding>();
    }
    if (isType<type::VariableAnchorOffsetCollectionType>(type)) {
        return make.operator()<InterpolateAnchorOffsets>();
    }
    if (const auto* array = std::get_if<type::Array>(&type)) {
        // Only number arrays with a fixed length qualify, because blending pairs the elements by
        // index. An array type without a length falls through to the error.
        if (isType<type::NumberType>(array->itemType()) && array->N()) {
            return make.operator()<InterpolateArray>();
        }
    }
    parser.error("Type " + toString(type) + " is not interpolatable.");
    return std::nullopt;
}

ParseResult Interpolate::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    if (length < 2) {
        parser.error("Expected an interpolation type expression.");
        return std::nullopt;
    }
    auto kind = arrayMember(value, 1);
    // The length test keeps the read of member 0 below within bounds.
    if (!isArray(kind) || arrayLength(kind) == 0) {
        parser.error("Expected an interpolation type expression.");
        return std::nullopt;
    }
    std::optional<Interpolator> interpolator;
    const std::string name = toString(arrayMember(kind, 0)).value_or("");
    if (name == "linear") {
        interpolator = ExponentialInterpolator(1.0);
    } else if (name == "exponential") {
        std::optional<double> base;
        if (arrayLength(kind) == 2) {
            base = toDouble(arrayMember(kind, 1));
        }
        if (!base) {
            // The error is filed under argument 1, the kind array, and the suffix then narrows its
            // key to the base inside that array. The suffix must be added right after the error,
            // as it changes the last entry in the list.
            parser.error("Exponential interpolation requires a numeric base.", 1);
            parser.errorList().back().key += "[1]";
            return std::nullopt;
        }
        interpolator = ExponentialInterpolator(*base);
    } else if (name == "cubic-bezier") {
        std::optional<double> controls[4];
        bool valid = arrayLength(kind) == 5;
        // Stops at the first control that is missing or out of range. Only when valid is still
        // true after the loop are all four set, which the dereferences further down rely on.
        for (std::size_t i = 0; valid && i < 4; ++i) {
            controls[i] = toDouble(arrayMember(kind, i + 1));
            valid = controls[i] && *controls[i] >= 0 && *controls[i] <= 1;
        }
        if (!valid) {
            parser.error(
                "Cubic bezier interpolation requires four numeric arguments with values between 0 and 1.", 1);
            return std::nullopt;
        }
        interpolator = CubicBezierInterpolator(*controls[0], *controls[1], *controls[2], *controls[3]);
    } else {
        parser.error("Unknown interpolation type " + name, 1);
        parser.errorList().back().key += "[0]";
        return std::nullopt;
    }

    // The shortest accepted form has five members: name, kind, input, one key and one output.
    if (length < 5) {
        parser.error("Expected at least 4 arguments, but found only " + std::to_string(length - 1) + ".");
        return std::nullopt;
    }
    // Without the operator name the members must pair up: kind with input, then each key with its
    // output. Length 7 leaves 6 and passes with two stops, while length 6 leaves 5, a key without
    // an output.
    if ((length - 1) % 2 != 0) {
        parser.error("Expected an even number of arguments.");
        return std::nullopt;
    }
    auto input = parser.parseChild(arrayMember(value, 2), 2, type::Number);
    if (!input) {
        return std::nullopt;
    }
    std::optional<ValueType> outputType;
    // A specific expected type is imposed on the stop outputs. The general value type says nothing
    // about how to blend, so it is not passed on and the output type starts unset.
    if (parser.getExpected() && !isType<type::ValueType>(*parser.getExpected())) {
        outputType = parser.getExpected();
    }
    Stops stops;
    if (!detail::parseStopPairs(value, length, parser, "interpolate", outputType, stops)) {
        return std::nullopt;
    }
    // outputType is dereferenced here without a check, so parseStopPairs must leave it set
    // whenever it succeeds.
    return makeInterpolate(*outputType, std::move(*interpolator), std::move(*input), std::move(stops),
                           parser);
}

} // namespace vlr::style::expression
