/*
 * Holds what line and fill annotations share: closing polygon rings, choosing where their style
 * layer goes and cutting their geometry into tile features. The tiler is made from geometry() on
 * the first tile request and kept for later ones. The style layer and the tile layer are both
 * named layerID, which ties the paint values to the pieces.
 */
#include <vlr/annotation/shape_annotation_impl.hpp>

#include <vlr/annotation/annotation_manager.hpp>
#include <vlr/annotation/annotation_tile_data.hpp>
#include <vlr/geometry/geojson_tiler.hpp>
#include <vlr/geometry/polygon_rings.hpp>
#include <vlr/geometry/to_geometry_collection.hpp>
#include <vlr/style/style_impl.hpp>

#include <utility>

namespace vlr {

namespace {

// An open ring A, B, C becomes A, B, C, A. A ring whose ends already match stays as it is, and so
// does an empty one, which has no first point to repeat.
Polygon<double> closePolygon(const Polygon<double>& polygon) {
    Polygon<double> result;
    result.reserve(polygon.size());
    for (const auto& ring : polygon) {
        LinearRing<double> closed = ring;
        if (!closed.empty() && !(closed.front() == closed.back())) {
            closed.push_back(closed.front());
        }
        result.push_back(std::move(closed));
    }
    return result;
}

GeoJSONTilerOptions shapeTilerOptions() {
    GeoJSONTilerOptions options;
    options.maxZoom = 16;
    // The same 8192 units per tile that symbol points are scaled to, so shapes and points share
    // one grid.
    options.extent = 8192;
    options.buffer = 255;
    options.tolerance = 4.0;
    options.lineMetrics = false;
    options.indexMaxZoom = 5;
    options.indexMaxPoints = 100000;
    return options;
}

} // namespace

ShapeAnnotationGeometry closeShapeAnnotationGeometry(const ShapeAnnotationGeometry& geometry) {
    if (const auto* polygon = std::get_if<Polygon<double>>(&geometry)) {
        return closePolygon(*polygon);
    }
    if (const auto* polygons = std::get_if<MultiPolygon<double>>(&geometry)) {
        MultiPolygon<double> result;
        result.reserve(polygons->size());
        for (const auto& polygon : *polygons) {
            result.push_back(closePolygon(polygon));
        }
        return result;
    }
    // Line strings have no rings and pass through as they came, even when their ends differ.
    return geometry;
}

ShapeAnnotationImpl::ShapeAnnotationImpl(AnnotationID id_)
    : id(id_)
    , layerID(AnnotationManager::ShapeLayerID + std::to_string(id_)) {}

ShapeAnnotationImpl::~ShapeAnnotationImpl() = default;

std::optional<std::string> ShapeAnnotationImpl::placeFor(style::Style::Impl& style,
                                                         const std::string& layerID, bool foreignLayer) {
    if (!foreignLayer) {
        return std::string(AnnotationManager::PointLayerID);
    }
    // The successor is looked up before the removal, while the old layer still has an index. With
    // layers a, X, b and X being replaced, position is 1 and before becomes b, so the new layer
    // lands where X was. If X is last, before stays empty.
    const std::size_t position = style.layers.index(layerID);
    std::optional<std::string> before;
    if (position + 1 < style.layers.size()) {
        before = style.layers.getAll()[position + 1]->getID();
    }
    style.removeLayer(layerID);
    return before;
}

void ShapeAnnotationImpl::updateTileData(const CanonicalTileID& tileID, AnnotationTileData& data) {
    // Made here and not in the constructor, where the derived class's geometry() cannot be called
    // yet. The annotations are const, so the kept tiler does not go stale.
    if (!shapeTiler_) {
        Geometry shape = std::visit([](const auto& g) { return Geometry(g); }, geometry());
        FeatureCollection features{GeoJSONFeature{std::move(shape), {}, NullValue{}}};
        shapeTiler_ = std::make_unique<GeoJSONTiler>(features, shapeTilerOptions());
    }

    const TileFeatures& features = shapeTiler_->getTile(tileID.z, tileID.x, tileID.y);
    // Returning before addLayer keeps an empty layer out of the tile data.
    if (features.empty()) {
        return;
    }

    std::unique_ptr<AnnotationTileLayer> layer = data.addLayer(layerID);
    for (const TileFeature& feature : features) {
        // Single and multi forms of a shape get the same feature type; both end up as one flat
        // collection.
        FeatureType type = FeatureType::Unknown;
        GeometryCollection collection;
        const TileGeometry& g = feature.geometry;
        if (const auto* point = g.getIf<Point<std::int16_t>>()) {
            type = FeatureType::Point;
            collection = ToGeometryCollection::fromPoint(*point);
        } else if (const auto* line = g.getIf<LineString<std::int16_t>>()) {
            type = FeatureType::LineString;
            collection = ToGeometryCollection::fromLineString(*line);
        } else if (const auto* polygon = g.getIf<Polygon<std::int16_t>>()) {
            type = FeatureType::Polygon;
            collection = ToGeometryCollection::fromPolygon(*polygon);
        } else if (const auto* points = g.getIf<MultiPoint<std::int16_t>>()) {
            type = FeatureType::Point;
            collection = ToGeometryCollection::fromMultiPoint(*points);
        } else if (const auto* lines = g.getIf<MultiLineString<std::int16_t>>()) {
            type = FeatureType::LineString;
            collection = ToGeometryCollection::fromMultiLineString(*lines);
        } else if (const auto* polygons = g.getIf<MultiPolygon<std::int16_t>>()) {
            type = FeatureType::Polygon;
            collection = ToGeometryCollection::fromMultiPolygon(*polygons);
        }
        if (type == FeatureType::Polygon) {
            collection = normalizePolygonRings(collection);
        }
        // The feature carries the annotation's own id and no properties, since the paint values
        // sit on the style layer.
        layer->addFeature(id, type, std::move(collection), {});
    }
}

} // namespace vlr
