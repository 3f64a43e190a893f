/*
 * Converts the application's features, shapes, property values and colours into engine types.
 * Coordinates are built up from toPoint() through lines and rings to polygons, and only toPoint()
 * swaps their order. toEngineFeature() checks the type and then the depth of the geometry before
 * toGeometry() takes first() of its lists, while toShapeGeometry() checks within each case. An
 * unsupported property value or identifier becomes null, whereas a geometry that is too short
 * refuses the whole feature or shape.
 */
#include "feature_conversion.hpp"

#include <QDebug>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <stdexcept>

namespace QVellora {

namespace {

vlr::Point<double> toPoint(const Coordinate& coordinate) {
    // Swaps latitude-first into longitude-first: (52.5, 13.4) becomes {13.4, 52.5}.
    return {coordinate.second, coordinate.first};
}

template <class Container> Container toPoints(const Coordinates& coordinates) {
    Container points;
    points.reserve(static_cast<std::size_t>(coordinates.size()));
    for (const Coordinate& coordinate : coordinates) {
        points.push_back(toPoint(coordinate));
    }
    return points;
}

std::string toStdString(const QString& text) {
    return text.toStdString();
}

} // namespace

vlr::LineString<double> toLineString(const Coordinates& line) {
    return toPoints<vlr::LineString<double>>(line);
}

// Rings keep their order and their points; an open ring is not closed here.
vlr::Polygon<double> toPolygon(const CoordinatesCollection& rings) {
    vlr::Polygon<double> polygon;
    polygon.reserve(static_cast<std::size_t>(rings.size()));
    for (const Coordinates& ring : rings) {
        polygon.push_back(toPoints<vlr::LinearRing<double>>(ring));
    }
    return polygon;
}

vlr::MultiLineString<double> toMultiLineString(const CoordinatesCollection& lines) {
    vlr::MultiLineString<double> multiLine;
    multiLine.reserve(static_cast<std::size_t>(lines.size()));
    for (const Coordinates& line : lines) {
        multiLine.push_back(toLineString(line));
    }
    return multiLine;
}

vlr::MultiPolygon<double> toMultiPolygon(const CoordinatesCollections& polygons) {
    vlr::MultiPolygon<double> multiPolygon;
    multiPolygon.reserve(static_cast<std::size_t>(polygons.size()));
    for (const CoordinatesCollection& rings : polygons) {
        multiPolygon.push_back(toPolygon(rings));
    }
    return multiPolygon;
}

// Matches the exact stored type and converts nothing: a variant holding a qlonglong 5 becomes an
// integer, one holding an int 5 becomes null. Maps and lists recurse.
vlr::Value toFeatureValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return vlr::NullValue();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(value.toULongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QVariantMap: {
        vlr::PropertyMap object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            object.emplace(toStdString(it.key()), toFeatureValue(it.value()));
        }
        return object;
    }
    case QMetaType::QVariantList: {
        vlr::ValueArray array;
        const QVariantList list = value.toList();
        array.reserve(static_cast<std::size_t>(list.size()));
        for (const QVariant& element : list) {
            // An unsupported element is added as null, so the array keeps its length and
            // positions.
            array.push_back(toFeatureValue(element));
        }
        return array;
    }
    case QMetaType::QString:
        return toStdString(value.toString());
    default:
        qWarning() << "Unsupported feature property value:" << value;
        return vlr::NullValue();
    }
}

namespace {

vlr::FeatureIdentifier toFeatureIdentifier(const QVariant& id) {
    switch (id.metaType().id()) {
    case QMetaType::UnknownType:
        // An unset id is normal and gives null without a warning.
        return vlr::NullValue();
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(id.toLongLong());
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(id.toULongLong());
    case QMetaType::Double:
        return id.toDouble();
    case QMetaType::QString:
        return toStdString(id.toString());
    default:
        qWarning() << "Unsupported feature identifier:" << id;
        return vlr::NullValue();
    }
}

// Points read the first list of the first collection and lines the first collection; an
// application can build a feature without them.
bool hasGeometryFor(const Feature& feature) {
    switch (feature.type) {
    case Feature::PointType:
        return !feature.geometry.isEmpty() && !feature.geometry.first().isEmpty();
    case Feature::LineStringType:
        return !feature.geometry.isEmpty();
    default:
        // Polygons need no check, because toGeometry() takes first() for them only when there is
        // exactly one.
        return true;
    }
}

// Call only after hasGeometryFor() has returned true, since first() on an empty list is undefined.
// The number of parts picks the single or the multi form.
vlr::Geometry toGeometry(const Feature& feature) {
    switch (feature.type) {
    case Feature::PointType: {
        const Coordinates& points = feature.geometry.first().first();
        // One point gives a Point and three give a MultiPoint.
        if (points.size() == 1) {
            return toPoint(points.first());
        }
        return toPoints<vlr::MultiPoint<double>>(points);
    }
    case Feature::LineStringType: {
        const CoordinatesCollection& lines = feature.geometry.first();
        if (lines.size() == 1) {
            return toLineString(lines.first());
        }
        // Also reached with no lines at all, which gives an empty multi-line.
        return toMultiLineString(lines);
    }
    case Feature::PolygonType:
        // Each collection is one polygon with its rings: one gives a Polygon, while none or
        // several give a MultiPolygon.
        if (feature.geometry.size() == 1) {
            return toPolygon(feature.geometry.first());
        }
        return toMultiPolygon(feature.geometry);
    }
    throw std::runtime_error("Unsupported feature type");
}

} // namespace

std::optional<vlr::GeoJSONFeature> toEngineFeature(const Feature& feature) {
    // Comes before the geometry check, which lets unknown types through.
    if (feature.type < Feature::PointType || feature.type > Feature::PolygonType) {
        throw std::runtime_error("Unsupported feature type");
    }
    if (!hasGeometryFor(feature)) {
        qWarning() << "Unable to convert feature: its geometry is too short for type" << feature.type;
        return std::nullopt;
    }
    vlr::GeoJSONFeature result;
    for (auto it = feature.properties.cbegin(); it != feature.properties.cend(); ++it) {
        result.properties.emplace(toStdString(it.key()), toFeatureValue(it.value()));
    }
    result.id = toFeatureIdentifier(feature.id);
    result.geometry = toGeometry(feature);
    return result;
}

std::optional<vlr::ShapeAnnotationGeometry> toShapeGeometry(const ShapeAnnotationGeometry& shape) {
    const CoordinatesCollections& geometry = shape.geometry;
    const bool hasCollection = !geometry.isEmpty();
    switch (shape.type) {
    case ShapeAnnotationGeometry::LineStringType:
        // A line needs two levels, a collection and a list inside it. The polygon and multi-line
        // cases need only the collection, and the multi-polygon case accepts an empty geometry.
        if (hasCollection && !geometry.first().isEmpty()) {
            return toLineString(geometry.first().first());
        }
        break;
    case ShapeAnnotationGeometry::PolygonType:
        if (hasCollection) {
            return toPolygon(geometry.first());
        }
        break;
    case ShapeAnnotationGeometry::MultiLineStringType:
        if (hasCollection) {
            return toMultiLineString(geometry.first());
        }
        break;
    case ShapeAnnotationGeometry::MultiPolygonType:
        return toMultiPolygon(geometry);
    default:
        return vlr::LineString<double>();
    }
    qWarning() << "Unable to convert shape annotation: its geometry is too short for type" << shape.type;
    return std::nullopt;
}

// The alpha is written with six decimals, so opaque red is "rgba(255,0,0,1.000000)".
std::string toCssColor(const QColor& color) {
    // QString's formatting ignores the C locale, so the decimal point is always a point.
    return QString::asprintf("rgba(%d,%d,%d,%lf)", color.red(), color.green(), color.blue(),
                             static_cast<double>(color.alphaF()))
        .toStdString();
}

} // namespace QVellora
