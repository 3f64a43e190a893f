#pragma once

#include <QVellora/export_location.hpp>

#include <QColor>
#include <QGeoCoordinate>
#include <QGeoShape>
#include <QList>
#include <QString>

#include <cstdint>

namespace QVellora {

// What the geo map reads of one Qt Location map item: its kind, its identity, its shape and
// its visual properties, copied from the item whenever it changes.
struct VELLORA_LOCATION_EXPORT MapItem {
    // Qt Location's item type values; an item may carry any other.
    enum Type : std::int32_t {
        NoItem = 0,
        RectangleItem = 1,
        CircleItem = 2,
        PolylineItem = 4,
        PolygonItem = 8,
    };

    std::int32_t type = NoItem;
    QString objectName;
    // The item object; names the item when it has no object name, and tells items apart.
    const void* object = nullptr;
    // A QGeoRectangle, QGeoPath or QGeoPolygon; unused for circles.
    QGeoShape shape;
    // The points around a circle, in order, as Qt Location computes them on the map's projection.
    QList<QGeoCoordinate> peripheralPoints;
    bool visible = true;
    // The item's own opacity, without its colour's alpha.
    double opacity = 1.0;
    QColor color;
    QColor borderColor;
    QColor lineColor;
    // In pixels.
    double lineWidth = 1.0;
};

} // namespace QVellora
