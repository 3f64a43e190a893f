#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/util/unitbezier.hpp>

#include <boost/container/flat_map.hpp>

#include <utility>

namespace vlr::style::expression {

struct CubicBezierInterpolator {
    CubicBezierInterpolator(double x1, double y1, double x2, double y2);
    util::UnitBezier ub;
};

struct ExponentialInterpolator {
    explicit ExponentialInterpolator(double base_ = 1.0)
        : base(base_) {}
    double base;
};

class Interpolator : public std::variant<CubicBezierInterpolator, ExponentialInterpolator> {
public:
    using variant::variant;

    // The blend factor of input between the keys range.first and range.second.
    static double interpolationFactor(const Interpolator& interpolator, std::pair<double, double> range,
                                      double input);
};

// Ordered by input; held in one block, as curves have few stops and are searched on every evaluation.
using Stops = boost::container::flat_map<double, std::unique_ptr<Expression>>;

class Interpolate : public Expression {
public:
    Interpolate(ValueType type, Interpolator interpolator, std::unique_ptr<Expression> input, Stops stops);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    void forEachChild(const std::function<void(const Expression&)>& visit) const override;
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override;
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "interpolate"; }

    const Interpolator& getInterpolator() const { return interpolator_; }
    const Expression& getInput() const { return *input_; }
    const Stops& getStops() const { return stops_; }

    double interpolationFactor(std::pair<double, double> range, double input) const {
        return Interpolator::interpolationFactor(interpolator_, range, input);
    }

protected:
    // Evaluates the input and picks the stops; blend is called only for a
    // factor strictly between 0 and 1, with both outputs evaluated.
    template <class Blend> EvaluationResult evaluateWith(const EvaluationContext& context, Blend blend) const;

private:
    Interpolator interpolator_;
    std::unique_ptr<Expression> input_;
    Stops stops_;
};

ParseResult makeInterpolate(const ValueType& type, Interpolator interpolator,
                            std::unique_ptr<Expression> input, Stops stops, ExpressionParser& parser);

} // namespace vlr::style::expression
