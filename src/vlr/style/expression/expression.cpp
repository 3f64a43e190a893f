/*
 * Supplies the default serialized form of an expression tree and lets an expression be evaluated
 * against a plain GeoJSON feature. For the latter, a small adaptor presents the feature through
 * the tile feature interface, and a context pointing at that adaptor is passed to the tree. The
 * adaptor and the context live only for that one evaluation.
 */
#include <vlr/style/expression/expression.hpp>

#include <vlr/tile/geometry_tile_data.hpp>

namespace vlr::style::expression {

// Gives an array of the operator name followed by each child's own serialized form, in the order
// forEachChild visits them. A node without children becomes a one-element array, such as
// ["error"]. Nodes with named options need an override, as the names would be lost here.
vlr::Value Expression::serialize() const {
    std::vector<vlr::Value> result;
    result.reserve(8);
    result.emplace_back(operatorName());
    forEachChild([&](const Expression& child) { result.push_back(child.serialize()); });
    return result;
}

namespace {

FeatureType typeOfGeometry(const Geometry& geometry) {
    return std::visit(
        [](const auto& g) {
            using T = std::decay_t<decltype(g)>;
            if constexpr (std::is_same_v<T, Point<double>> || std::is_same_v<T, MultiPoint<double>>) {
                return FeatureType::Point;
            } else if constexpr (std::is_same_v<T, LineString<double>> ||
                                 std::is_same_v<T, MultiLineString<double>>) {
                return FeatureType::LineString;
            } else if constexpr (std::is_same_v<T, Polygon<double>> ||
                                 std::is_same_v<T, MultiPolygon<double>>) {
                return FeatureType::Polygon;
            } else {
                // Reached by any alternative other than the six tested above.
                return FeatureType::Unknown;
            }
        },
        static_cast<const GeometryBase&>(geometry));
}

// Holds a reference to the feature, which must therefore outlive the adaptor. The geometry
// collection is never filled, so getGeometries answers an empty one; only the type is derived from
// the real geometry.
class GeoJSONFeatureAdaptor final : public GeometryTileFeature {
public:
    explicit GeoJSONFeatureAdaptor(const GeoJSONFeature& feature)
        : feature_(feature) {}

    FeatureType getType() const override { return typeOfGeometry(feature_.geometry); }
    std::optional<vlr::Value> getValue(const std::string& key) const override {
        auto it = feature_.properties.find(key);
        // A missing key gives no value, whereas a property stored as null is returned as a present
        // value.
        if (it == feature_.properties.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    const PropertyMap& getProperties() const override { return feature_.properties; }
    FeatureIdentifier getID() const override { return feature_.id; }
    const GeometryCollection& getGeometries() const override { return geometries_; }

private:
    const GeoJSONFeature& feature_;
    GeometryCollection geometries_;
};

} // namespace

EvaluationResult evaluateOnFeature(const Expression& expression, const std::optional<vlr::Value>& accumulated,
                                   const GeoJSONFeature& feature) {
    // Declared before the context, which keeps a bare pointer to it.
    GeoJSONFeatureAdaptor adaptor(feature);
    const EvaluationContext context{.accumulated = accumulated, .feature = &adaptor};
    return expression.evaluate(context);
}

} // namespace vlr::style::expression
