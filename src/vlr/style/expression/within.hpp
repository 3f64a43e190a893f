#pragma once

#include <vlr/style/expression/expression.hpp>
#include <vlr/style/expression/parsing_context.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/geometry.hpp>

#include <rapidjson/document.h>

namespace vlr::style::expression {

// ["within", GeoJSON]: whether the point or line feature lies inside the
// polygons of the argument. Whatever cannot be judged is false.
class Within final : public Expression {
public:
    Within(GeoJSON geojson, Geometry polygons);

    static ParseResult parse(const conversion::GenericValue& value, ExpressionParser& parser);

    EvaluationResult evaluate(const EvaluationContext& context) const override;
    void forEachChild(const std::function<void(const Expression&)>&) const override {}
    bool operator==(const Expression& other) const override;
    std::vector<std::optional<Value>> possibleOutputs() const override { return {Value(true), Value(false)}; }
    vlr::Value serialize() const override;
    std::string operatorName() const override { return "within"; }

private:
    // Kept whole for serialisation, even when one feature supplies the polygons.
    GeoJSON geojson_;
    Geometry polygons_;
};

// A written JSON value as a feature value; of repeated keys the first stays.
vlr::Value jsonToValue(const rapidjson::Value& value);

namespace detail {

// The geometry of the GeoJSON argument that accept takes: a bare geometry or
// a feature's, or the first such of a collection. Each refused feature
// records message; an empty collection records nothing.
std::optional<Geometry> acceptedGeometry(const GeoJSON& geojson, bool (*accept)(const Geometry&),
                                         const char* message, ExpressionParser& parser);

// The GeoJSON argument of a geometry operator, with the reader's message and
// then invalidMessage recorded when it is not valid GeoJSON.
std::optional<GeoJSON> geojsonArgument(const conversion::GenericValue& value, const char* invalidMessage,
                                       ExpressionParser& parser);

// [name, the written GeoJSON as an object]; failure logs failureMessage.
vlr::Value serializeGeoJSON(const char* name, const GeoJSON& geojson, void (*failure)());

} // namespace detail

} // namespace vlr::style::expression
