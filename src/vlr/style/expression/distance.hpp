#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/geometry.hpp>

namespace vlr::style::expression {

// ["distance", GeoJSON]: the shortest distance in metres between the feature
// and the argument's geometry; unusable geometry is an evaluation error.
class Distance final : public Expression {
public:
    Distance(GeoJSON geojson, Geometry geometry);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>&) const override {}
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {std::nullopt}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "distance"; }

private:
    GeoJSON geojson_;
    Geometry geometry_;
};

} // namespace vlr::style::expression
