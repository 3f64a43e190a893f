/*
 * Presents features already held in memory through the generic tile data interface. Clones and
 * layers share one feature list, and a feature object refers straight into that list, adding just
 * a cache of its converted geometry. A feature's type and its geometry both follow from the
 * alternative its geometry variant holds.
 */
#include <vlr/tile/geojson_tile_data.hpp>

#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/to_geometry_collection.hpp>
#include <vlr/util/variant.hpp>

namespace vlr {

GeoJSONTileData::GeoJSONTileData(std::shared_ptr<const TileFeatures> features)
    : features_(std::move(features)) {}

std::unique_ptr<GeometryTileData> GeoJSONTileData::clone() const {
    return std::make_unique<GeoJSONTileData>(features_);
}

std::unique_ptr<GeometryTileLayer> GeoJSONTileData::getLayer(const std::string&) const {
    return std::make_unique<GeoJSONTileLayer>(features_);
}

// The pointer must not be null: counting and fetching features both dereference it unchecked.
GeoJSONTileLayer::GeoJSONTileLayer(std::shared_ptr<const TileFeatures> features)
    : features_(std::move(features)) {}

// The index must be below featureCount(), as it is not checked here.
std::unique_ptr<GeometryTileFeature> GeoJSONTileLayer::getFeature(std::size_t index) const {
    return std::make_unique<GeoJSONTileFeature>((*features_)[index]);
}

GeoJSONTileFeature::GeoJSONTileFeature(const TileFeature& feature)
    : feature_(feature) {}

// Single and multi forms share a type, so a MultiPolygon reports Polygon; an alternative not
// tested for gives Unknown.
FeatureType GeoJSONTileFeature::getType() const {
    const TileGeometry& geometry = feature_.geometry;
    if (geometry.is<Point<std::int16_t>>() || geometry.is<MultiPoint<std::int16_t>>()) {
        return FeatureType::Point;
    }
    if (geometry.is<LineString<std::int16_t>>() || geometry.is<MultiLineString<std::int16_t>>()) {
        return FeatureType::LineString;
    }
    if (geometry.is<Polygon<std::int16_t>>() || geometry.is<MultiPolygon<std::int16_t>>()) {
        return FeatureType::Polygon;
    }
    return FeatureType::Unknown;
}

std::optional<Value> GeoJSONTileFeature::getValue(const std::string& key) const {
    auto found = feature_.properties.find(key);
    if (found == feature_.properties.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The cache is filled inside a const method without a lock, so two threads must not ask the same
// feature object at once. The returned reference lives as long as the feature.
const GeometryCollection& GeoJSONTileFeature::getGeometries() const {
    if (geometries_) {
        return *geometries_;
    }
    // An alternative without a handler of its own lands in the generic last one and becomes an
    // empty collection; for the rest the exact handler wins over it.
    GeometryCollection converted = util::match(
        static_cast<const TileGeometryBase&>(feature_.geometry),
        [](const Point<std::int16_t>& g) { return ToGeometryCollection::fromPoint(g); },
        [](const LineString<std::int16_t>& g) { return ToGeometryCollection::fromLineString(g); },
        [](const Polygon<std::int16_t>& g) { return ToGeometryCollection::fromPolygon(g); },
        [](const MultiPoint<std::int16_t>& g) { return ToGeometryCollection::fromMultiPoint(g); },
        [](const MultiLineString<std::int16_t>& g) { return ToGeometryCollection::fromMultiLineString(g); },
        [](const MultiPolygon<std::int16_t>& g) { return ToGeometryCollection::fromMultiPolygon(g); },
        [](const auto&) { return GeometryCollection{}; });
    if (getType() == FeatureType::Polygon) {
        converted = normalizePolygonRings(converted);
    }
    geometries_ = std::move(converted);
    return *geometries_;
}

} // namespace vlr
