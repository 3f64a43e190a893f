/*
 * Turns a copied map item into what the map draws: a feature for its source, and layout and paint
 * properties for its layer. Both conversions switch on the item type, and mapItemIdentifier
 * supplies the feature's id. Rectangles, lines and polygons that cross the antimeridian get
 * longitudes beyond 180 or -180, so their edges run the short way rather than round the globe.
 * Nothing is kept between calls; an unknown type gets a warning, no feature and only a visibility
 * property.
 */
#include "map_item_conversion.hpp"

#include <QDebug>
#include <QGeoPath>
#include <QGeoPolygon>

#include <cmath>
#include <cstdint>

namespace QVellora {

namespace {

// Latitude comes first and longitude second; walkPath relies on this when it compares the second
// members.
Coordinate coordinateOf(const QGeoCoordinate& point) {
    return {point.latitude(), point.longitude()};
}

// Once the path's bounds cross the antimeridian, a step of more than half the globe goes the
// short way round, past 180 or -180.
Coordinates walkPath(const QList<QGeoCoordinate>& path, bool crossing) {
    Coordinates line;
    line.reserve(path.size());
    for (const QGeoCoordinate& point : path) {
        Coordinate coordinate = coordinateOf(point);
        // Each point is compared with the previous one as already shifted, so the shift carries
        // along the line: 170, -170, -160 becomes 170, 190, 200. Comparing with the raw longitude
        // would bring the third point back to -160.
        if (crossing && !line.isEmpty() && std::abs(coordinate.second - line.last().second) > 180.0) {
            coordinate.second += coordinate.second >= 0 ? -360.0 : 360.0;
        }
        line.append(coordinate);
    }
    return line;
}

void closeRing(Coordinates& ring) {
    // A ring that already ends on its first point stays as it is, so no point is doubled; an empty
    // ring has no first point to read.
    if (!ring.isEmpty() && ring.last() != ring.first()) {
        ring.append(ring.first());
    }
}

Coordinates rectangleRing(const QGeoRectangle& rectangle) {
    // The right edge moves a full turn when it lies past the antimeridian: from 170 to -170 it
    // becomes 190, which makes the rectangle 20 degrees wide instead of 340.
    const double shift = crossesAntimeridian(rectangle) ? 360.0 : 0.0;
    const QGeoCoordinate topLeft = rectangle.topLeft();
    const QGeoCoordinate bottomRight = rectangle.bottomRight();
    const Coordinate bottomLeft{bottomRight.latitude(), topLeft.longitude()};
    // Counterclockwise from the bottom left, which is repeated at the end to close the ring.
    return {bottomLeft,
            {bottomRight.latitude(), bottomRight.longitude() + shift},
            {topLeft.latitude(), bottomRight.longitude() + shift},
            {topLeft.latitude(), topLeft.longitude()},
            bottomLeft};
}

void warnUnsupported(std::int32_t type) {
    qWarning() << "Unsupported QGeoMap item type: " << static_cast<std::uint32_t>(type);
}

} // namespace

// An object name takes precedence over the address, so two items with the same object name get the
// same identifier.
QString mapItemIdentifier(const MapItem& item) {
    if (!item.objectName.isEmpty()) {
        return QStringLiteral("QtLocation-") + item.objectName;
    }
    return QStringLiteral("QtLocation-") + QString::number(reinterpret_cast<quintptr>(item.object));
}

bool crossesAntimeridian(const QGeoRectangle& rectangle) {
    // The left longitude exceeds the right only when the rectangle wraps: 170 to -170 does, -170
    // to 170 does not.
    return rectangle.topLeft().longitude() > rectangle.bottomRight().longitude();
}

Coordinates circleRing(const QList<QGeoCoordinate>& peripheralPoints) {
    Coordinates ring;
    ring.reserve(peripheralPoints.size() + 1);
    for (const QGeoCoordinate& point : peripheralPoints) {
        ring.append(coordinateOf(point));
    }
    if (!ring.isEmpty()) {
        ring.append(ring.first());
    }
    return ring;
}

std::optional<Feature> mapItemFeature(const MapItem& item) {
    const QVariant id(mapItemIdentifier(item));
    switch (item.type) {
    case MapItem::RectangleItem:
        return Feature(
            Feature::PolygonType,
            CoordinatesCollections{CoordinatesCollection{rectangleRing(QGeoRectangle(item.shape))}}, {}, id);
    case MapItem::CircleItem:
        return Feature(Feature::PolygonType,
                       CoordinatesCollections{CoordinatesCollection{circleRing(item.peripheralPoints)}}, {},
                       id);
    case MapItem::PolylineItem: {
        const QGeoPath path(item.shape);
        // The bounds of the whole path decide once for all its steps; without a crossing, walkPath
        // copies the longitudes unchanged.
        const bool crossing = crossesAntimeridian(path.boundingGeoRectangle());
        return Feature(Feature::LineStringType,
                       CoordinatesCollections{CoordinatesCollection{walkPath(path.path(), crossing)}}, {},
                       id);
    }
    case MapItem::PolygonItem: {
        const QGeoPolygon polygon(item.shape);
        const bool crossing = crossesAntimeridian(polygon.boundingGeoRectangle());
        CoordinatesCollection rings;
        // The perimeter must be the first ring, since the first is the outline and the later ones
        // are holes in it.
        rings.append(walkPath(polygon.perimeter(), crossing));
        for (qsizetype i = 0; i < polygon.holesCount(); ++i) {
            rings.append(walkPath(polygon.holePath(i), crossing));
        }
        for (Coordinates& ring : rings) {
            closeRing(ring);
        }
        return Feature(Feature::PolygonType, CoordinatesCollections{rings}, {}, id);
    }
    default:
        // A feature without geometry would be read past its end by the source it went into.
        warnUnsupported(item.type);
        return std::nullopt;
    }
}

std::vector<FeatureProperty> mapItemProperties(const MapItem& item) {
    std::vector<FeatureProperty> properties;
    // These two entries never depend on the item's state. They stand here, before the visibility,
    // because layout entries precede paint entries in the result.
    if (item.type == MapItem::PolylineItem) {
        properties.emplace_back(FeatureProperty::LayoutProperty, QStringLiteral("line-cap"),
                                QStringLiteral("square"));
        properties.emplace_back(FeatureProperty::LayoutProperty, QStringLiteral("line-join"),
                                QStringLiteral("bevel"));
    }
    properties.emplace_back(FeatureProperty::LayoutProperty, QStringLiteral("visibility"),
                            item.visible ? QStringLiteral("visible") : QStringLiteral("none"));

    switch (item.type) {
    case MapItem::RectangleItem:
    case MapItem::CircleItem:
    case MapItem::PolygonItem:
        // The colour goes whole, alpha included, and its alpha is folded into the opacity too.
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("fill-opacity"),
                                item.opacity * double(item.color.alphaF()));
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("fill-color"), item.color);
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("fill-outline-color"),
                                item.borderColor);
        break;
    case MapItem::PolylineItem:
        // The line colour's alpha is folded in as for fills: an opacity of 0.5 with an alpha of
        // 0.5 gives 0.25.
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("line-opacity"),
                                item.opacity * double(item.lineColor.alphaF()));
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("line-color"), item.lineColor);
        properties.emplace_back(FeatureProperty::PaintProperty, QStringLiteral("line-width"), item.lineWidth);
        break;
    default:
        warnUnsupported(item.type);
        break;
    }
    return properties;
}

} // namespace QVellora
