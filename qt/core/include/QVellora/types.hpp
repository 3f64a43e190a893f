#pragma once

#include <QVellora/export_core.hpp>

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <utility>

namespace QVellora {

// Latitude first, then longitude, in degrees.
using Coordinate = std::pair<double, double>;
using Coordinates = QList<Coordinate>;
using CoordinatesCollection = QList<Coordinates>;
using CoordinatesCollections = QList<CoordinatesCollection>;

// Northing first, then easting, in metres of spherical Mercator.
using ProjectedMeters = std::pair<double, double>;

// The kinds below are 32-bit values that an application may set to any number; the
// conversions answer the ones they do not know.

// A feature of a GeoJSON source. Points read the first list of the first collection, lines
// the first collection; polygons are the collections, each with its outer ring first.
struct VELLORA_CORE_EXPORT Feature {
    enum Type : std::int32_t {
        PointType = 1,
        LineStringType,
        PolygonType,
    };

    Feature(Type type_ = PointType, const CoordinatesCollections& geometry_ = {},
            const QVariantMap& properties_ = {}, const QVariant& id_ = {})
        : type(type_)
        , geometry(geometry_)
        , properties(properties_)
        , id(id_) {}

    Type type;
    CoordinatesCollections geometry;
    QVariantMap properties;
    // Invalid for none.
    QVariant id;
};

// A layout or paint property of a feature's layer, by its style name.
struct VELLORA_CORE_EXPORT FeatureProperty {
    enum Kind : std::int32_t {
        LayoutProperty = 1,
        PaintProperty = 2,
    };

    FeatureProperty(Kind kind_, const QString& name_, const QVariant& value_)
        : kind(kind_)
        , name(name_)
        , value(value_) {}

    Kind kind;
    QString name;
    QVariant value;
};

struct VELLORA_CORE_EXPORT ShapeAnnotationGeometry {
    enum Type : std::int32_t {
        LineStringType = 1,
        PolygonType,
        MultiLineStringType,
        MultiPolygonType,
    };

    ShapeAnnotationGeometry(Type type_ = LineStringType, const CoordinatesCollections& geometry_ = {})
        : type(type_)
        , geometry(geometry_) {}

    Type type;
    CoordinatesCollections geometry;
};

struct VELLORA_CORE_EXPORT SymbolAnnotation {
    Coordinate geometry{0.0, 0.0};
    // The name of an icon added with Map::addAnnotationIcon.
    QString icon;
};

struct VELLORA_CORE_EXPORT LineAnnotation {
    LineAnnotation(const ShapeAnnotationGeometry& geometry_ = {}, float opacity_ = 1.0f, float width_ = 1.0f,
                   const QColor& color_ = Qt::black)
        : geometry(geometry_)
        , opacity(opacity_)
        , width(width_)
        , color(color_) {}

    ShapeAnnotationGeometry geometry;
    float opacity;
    float width;
    QColor color;
};

struct VELLORA_CORE_EXPORT FillAnnotation {
    FillAnnotation(const ShapeAnnotationGeometry& geometry_ = {}, float opacity_ = 1.0f,
                   const QColor& color_ = Qt::black, const QVariant& outlineColor_ = {})
        : geometry(geometry_)
        , opacity(opacity_)
        , color(color_)
        , outlineColor(outlineColor_) {}

    ShapeAnnotationGeometry geometry;
    float opacity;
    QColor color;
    // A QColor, or invalid for the layer's default.
    QVariant outlineColor;
};

// A camera change for Map::jumpTo: only the members that hold a value apply, converted as
// QVariant converts them.
struct VELLORA_CORE_EXPORT CameraOptions {
    QVariant coordinate; // a Coordinate
    QVariant anchor;     // a QPointF
    QVariant zoom;
    QVariant bearing;
    QVariant pitch;
};

// The camera of the frame a custom layer draws.
struct VELLORA_CORE_EXPORT CustomLayerRenderParameters {
    double width = 0;
    double height = 0;
    double latitude = 0;
    double longitude = 0;
    double zoom = 0;
    double bearing = 0;
    double pitch = 0;
    double fieldOfView = 0;
};

// What an application implements to draw a custom layer with its own GL calls. Made on the
// map's thread; every call comes from the render thread, with the map's GL context current.
class VELLORA_CORE_EXPORT CustomLayerHostInterface {
public:
    virtual ~CustomLayerHostInterface() = default;
    virtual void initialize() = 0;
    virtual void render(const CustomLayerRenderParameters& parameters) = 0;
    virtual void deinitialize() = 0;
};

} // namespace QVellora

Q_DECLARE_METATYPE(QVellora::Coordinate)
Q_DECLARE_METATYPE(QVellora::Feature)
Q_DECLARE_METATYPE(QVellora::SymbolAnnotation)
Q_DECLARE_METATYPE(QVellora::LineAnnotation)
Q_DECLARE_METATYPE(QVellora::FillAnnotation)
