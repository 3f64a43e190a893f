#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/interpolate.hpp>
#include <vlr/style/expression/parsing_context.hpp>

#include <functional>
#include <map>
#include <utility>
#include <variant>

namespace vlr::style::expression {

class Step final : public Expression {
public:
    Step(ValueType type, std::unique_ptr<Expression> input, Stops stops);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "step"; }

    const Expression& getInput() const { return *input_; }
    const Stops& getStops() const { return stops_; }

private:
    std::unique_ptr<Expression> input_;
    Stops stops_;
};

// Nothing, an error (its key is empty), or the one zoom curve of a tree.
using ZoomCurveSearchResult =
    std::variant<std::monostate, ParseError, std::reference_wrapper<const Interpolate>,
                 std::reference_wrapper<const Step>>;

ZoomCurveSearchResult searchZoomCurve(const Expression& expression);

// The zoom curve a property keeps; a misplaced curve is logged and ignored.
ZoomCurvePtr zoomCurveChecked(const Expression& expression);

// The keys of the stops that bracket [lower, upper].
std::pair<float, float> stopsCoveringRange(const Stops& stops, double lower, double upper);

namespace builder {
std::unique_ptr<Expression> step(ValueType type, std::unique_ptr<Expression> input, Stops stops);
} // namespace builder

} // namespace vlr::style::expression
