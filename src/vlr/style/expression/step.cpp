/*
 * Implements the step curve, which picks the output of the last stop at or below its input, and
 * the search for the zoom curve that a property expression may contain. Stops are kept ordered by
 * key, with the first output stored under minus infinity so that lookup needs no special case for
 * it. The search walks the finished tree and yields nothing, one curve, or an error, and callers
 * use the curve's address to identify it.
 */
#include <vlr/style/expression/step.hpp>

#include <vlr/style/conversion/generic_value.hpp>
#include <vlr/style/expression/builtin_call.hpp>
#include <vlr/style/expression/coalesce.hpp>
#include <vlr/style/expression/literal.hpp>
#include <vlr/style/expression/stops.hpp>
#include <vlr/util/logging.hpp>

#include <cmath>
#include <limits>

namespace vlr::style::expression {

using namespace conversion;

Step::Step(ValueType type, std::unique_ptr<Expression> input, Stops stops)
    : Expression(ExpressionKind::Step, std::move(type))
    , input_(std::move(input))
    , stops_(std::move(stops)) {
    // Collects the dependencies of the input and all outputs once, so that has() needs no walk of
    // the tree later. It reads input_ because the parameter has been moved from.
    dependencies_ = input_->dependencies();
    for (const auto& [key, output] : stops_) {
        dependencies_ |= output->dependencies();
    }
}

namespace builder {
std::unique_ptr<Expression> step(ValueType type, std::unique_ptr<Expression> input, Stops stops) {
    return std::make_unique<Step>(std::move(type), std::move(input), std::move(stops));
}
} // namespace builder

// Finds the first stop above the input and steps back one. With stops at minus infinity, 5 and 10,
// an input of 5 finds 10 and yields the output at 5, while 12 runs past the end and yields the
// output at 10.
EvaluationResult Step::evaluate(const EvaluationContext& context) const {
    EvaluationResult input = input_->evaluate(context);
    if (!input) {
        return input;
    }
    float x = 0;
    if (const auto* number = input->getIf<double>()) {
        x = static_cast<float>(*number);
        // NaN compares below no key, so the search would run to the end and quietly pick the last
        // output.
        if (std::isnan(x)) {
            return EvaluationError{"Input is not a number."};
        }
    }
    // Must come before the search, since stepping back from the end of an empty container is
    // undefined.
    if (stops_.empty()) {
        return EvaluationError{"No stops in step curve."};
    }
    auto it = stops_.upper_bound(double(x));
    if (it == stops_.end()) {
        return std::prev(it)->second->evaluate(context);
    }
    // Reached only when the first key lies above the input; stops built by parse start at minus
    // infinity and do not get here.
    if (it == stops_.begin()) {
        return it->second->evaluate(context);
    }
    return std::prev(it)->second->evaluate(context);
}

void Step::forEachChild(const std::function<void(const Expression&)>& visit) const {
    visit(*input_);
    for (const auto& [key, output] : stops_) {
        visit(*output);
    }
}

// The kind check has to come first, as it is what makes the cast below valid.
bool Step::operator==(const Expression& other) const {
    if (other.kind() != ExpressionKind::Step) {
        return false;
    }
    const auto& rhs = static_cast<const Step&>(other);
    return *input_ == *rhs.input_ && detail::stopsEqual(stops_, rhs.stops_);
}

std::vector<std::optional<Value>> Step::possibleOutputs() const {
    return childrenPossibleOutputs(stops_,
                                   [](const auto& stop) -> const Expression& { return *stop.second; });
}

vlr::Value Step::serialize() const {
    std::vector<vlr::Value> result{std::string("step"), input_->serialize()};
    for (const auto& [key, output] : stops_) {
        // The minus infinity key is internal, so the first output is written without a key and the
        // result has the shape that parse reads.
        if (key != -std::numeric_limits<double>::infinity() && !std::isnan(key)) {
            result.emplace_back(key);
        }
        result.push_back(output->serialize());
    }
    return result;
}

ParseResult Step::parse(const GenericValue& value, ExpressionParser& parser) {
    const std::size_t length = arrayLength(value);
    // Five members is the least possible: the name, the input, the first output and one pair of
    // key and output.
    if (length < 5) {
        parser.error("Expected at least 4 arguments, but found only " + std::to_string(length - 1) + ".");
        return std::nullopt;
    }
    // Input and first output make two arguments and every stop adds two, so an odd count means an
    // incomplete pair.
    if ((length - 1) % 2 != 0) {
        parser.error("Expected an even number of arguments.");
        return std::nullopt;
    }
    auto input = parser.parseChild(arrayMember(value, 1), 1, type::Number);
    if (!input) {
        return std::nullopt;
    }
    std::optional<ValueType> outputType;
    // An expected type of "value" says nothing useful, so it is dropped and the first output sets
    // the type instead.
    if (parser.getExpected() && !isType<type::ValueType>(*parser.getExpected())) {
        outputType = parser.getExpected();
    }
    auto first = parser.parseChild(arrayMember(value, 2), 2, outputType);
    if (!first) {
        return std::nullopt;
    }
    if (!outputType) {
        outputType = (*first)->type();
    }
    Stops stops;
    // One slot for the first output and one per pair: a length of 7 gives 1 + 4 / 2 = 3.
    stops.reserve(1 + (length - 3) / 2);
    // Covers every input below the first written key.
    stops.emplace(-std::numeric_limits<double>::infinity(), std::move(*first));
    if (!detail::parseStopPairs(value, length, parser, "step", outputType, stops)) {
        return std::nullopt;
    }
    return builder::step(*outputType, std::move(*input), std::move(stops));
}

namespace {

// Only a direct "zoom" call counts; zoom inside a larger calculation does not make its parent a
// zoom curve.
bool isZoomInput(const Expression& input) {
    return input.kind() == ExpressionKind::BuiltinCall &&
           static_cast<const BuiltinCall&>(input).overload().name() == "zoom";
}

// Gives the address by which two search results are compared; null stands for both no curve and an
// error.
const Expression* curveOf(const ZoomCurveSearchResult& result) {
    if (const auto* i = std::get_if<std::reference_wrapper<const Interpolate>>(&result)) {
        return &i->get();
    }
    if (const auto* s = std::get_if<std::reference_wrapper<const Step>>(&result)) {
        return &s->get();
    }
    return nullptr;
}

ParseError misplacedZoom() {
    return {
        R"("zoom" expression may only be used as input to a top-level "step" or "interpolate" expression.)",
        ""};
}

ParseError secondCurve() {
    return {R"(Only one zoom-based "step" or "interpolate" subexpression may be used in an expression.)", ""};
}

} // namespace

// Works in two passes: the switch looks for a curve in the positions where one is allowed, then
// every child is searched to make sure no other curve exists. An empty result means no curve was
// found, even if zoom is read somewhere.
ZoomCurveSearchResult searchZoomCurve(const Expression& expression) {
    ZoomCurveSearchResult result;
    switch (expression.kind()) {
    case ExpressionKind::Interpolate: {
        const auto& interpolate = static_cast<const Interpolate&>(expression);
        if (isZoomInput(interpolate.getInput())) {
            result = std::cref(interpolate);
        }
        break;
    }
    case ExpressionKind::Step: {
        const auto& step = static_cast<const Step&>(expression);
        if (isZoomInput(step.getInput())) {
            result = std::cref(step);
        }
        break;
    }
    case ExpressionKind::Let:
        result = searchZoomCurve(static_cast<const Let&>(expression).getBody());
        break;
    case ExpressionKind::Coalesce:
        // The first input with a curve or an error decides; curves in later inputs are caught by
        // the child pass.
        for (const auto& input : static_cast<const Coalesce&>(expression).getInputs()) {
            result = searchZoomCurve(*input);
            if (!std::holds_alternative<std::monostate>(result)) {
                break;
            }
        }
        break;
    default:
        break;
    }
    if (std::holds_alternative<ParseError>(result)) {
        return result;
    }
    // Revisits the child that supplied the curve, so finding the same address again is expected
    // and only a different one is an error.
    expression.forEachChild([&](const Expression& child) {
        ZoomCurveSearchResult childResult = searchZoomCurve(child);
        if (std::holds_alternative<std::monostate>(childResult)) {
            return;
        }
        if (std::holds_alternative<ParseError>(childResult)) {
            result = std::move(childResult);
            return;
        }
        const Expression* found = curveOf(childResult);
        if (const Expression* current = curveOf(result)) {
            if (current != found) {
                result = secondCurve();
            }
        } else if (std::holds_alternative<std::monostate>(result)) {
            result = misplacedZoom();
        } else {
            result = secondCurve();
        }
    });
    return result;
}

// For trees that are already built: a misplaced or second curve is logged and gives null instead
// of failing. The dependency test spares the search for trees without zoom.
ZoomCurvePtr zoomCurveChecked(const Expression& expression) {
    if (!expression.has(Dependency::Zoom)) {
        return nullptr;
    }
    auto result = searchZoomCurve(expression);
    if (const auto* i = std::get_if<std::reference_wrapper<const Interpolate>>(&result)) {
        return &i->get();
    }
    if (const auto* s = std::get_if<std::reference_wrapper<const Step>>(&result)) {
        return &s->get();
    }
    if (const auto* error = std::get_if<ParseError>(&result)) {
        Log::Error(Event::Style, "Invalid Expression: " + error->message);
    }
    return nullptr;
}

// Returns the keys that bracket the range, clamped to the existing stops. With keys 0, 5 and 10, a
// range of 6 to 8 gives 5 and 10, and a range of 11 to 12 gives 10 and 10.
std::pair<float, float> stopsCoveringRange(const Stops& stops, double lower, double upper) {
    if (stops.empty()) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }
    auto minIt = stops.lower_bound(lower);
    if (minIt == stops.end()) {
        minIt = std::prev(stops.end());
    } else if (minIt != stops.begin() && minIt->first > lower) {
        minIt = std::prev(minIt);
    }
    auto maxIt = stops.lower_bound(upper);
    if (maxIt == stops.end()) {
        maxIt = std::prev(stops.end());
    }
    return {static_cast<float>(minIt->first), static_cast<float>(maxIt->first)};
}

} // namespace vlr::style::expression
