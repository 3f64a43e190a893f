#pragma once

#include <QVellora/types.hpp>

#include <vlr/annotation/shape_annotation_geometry.hpp>
#include <vlr/util/feature.hpp>
#include <vlr/util/geojson.hpp>
#include <vlr/util/geometry.hpp>

#include <QColor>
#include <QList>
#include <QVariant>

#include <optional>
#include <string>

namespace QVellora {

// Coordinates are (latitude, longitude); engine points are (longitude, latitude).
vlr::LineString<double> toLineString(const Coordinates& line);
vlr::Polygon<double> toPolygon(const CoordinatesCollection& rings);
vlr::MultiLineString<double> toMultiLineString(const CoordinatesCollection& lines);
vlr::MultiPolygon<double> toMultiPolygon(const CoordinatesCollections& polygons);

// Types other than bool, qlonglong, qulonglong, double, QString, QVariantMap and QVariantList
// become null, with a warning.
vlr::Value toFeatureValue(const QVariant& value);

// Nothing, with a warning, when the geometry lacks the collection or list its type reads.
// Throws std::runtime_error "Unsupported feature type" for a type other than 1 to 3.
std::optional<vlr::GeoJSONFeature> toEngineFeature(const Feature& feature);
// Nothing when any feature is refused; the first exception ends the conversion.
template <class Features>
std::optional<vlr::FeatureCollection> toFeatureCollection(const Features& features) {
    vlr::FeatureCollection collection;
    for (const Feature& feature : features) {
        auto converted = toEngineFeature(feature);
        if (!converted) {
            return std::nullopt;
        }
        collection.push_back(std::move(*converted));
    }
    return collection;
}

// Nothing, with a warning, when the geometry lacks the collection or list its type reads; a
// type outside 1 to 4 is an empty line string.
std::optional<vlr::ShapeAnnotationGeometry> toShapeGeometry(const ShapeAnnotationGeometry& shape);

// "rgba(r,g,b,a)", the alpha as Qt holds it: 16 bits a channel, so that 8-bit 128 is 0.501961.
std::string toCssColor(const QColor& color);

} // namespace QVellora
