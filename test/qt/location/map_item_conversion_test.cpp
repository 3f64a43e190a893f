/*
 * Checks how a map item turns into what the map draws: its shape into coordinate rings, its look
 * into layout and paint properties, and its identity into a string. Small helpers build items from
 * plain latitude and longitude pairs; the tests hand these to the conversion functions and compare
 * geometry, properties, identifiers and log lines. The expected rings carry two rules: a polygon's
 * ring ends on its first point, and a shape that crosses the antimeridian runs on past 180 instead
 * of jumping back to -180.
 */
#include "map_item_conversion.hpp"

#include "support/log_lines.hpp"

#include <QGeoCircle>
#include <QGeoPath>
#include <QGeoPolygon>
#include <QGeoRectangle>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using QVellora::Coordinate;
using QVellora::Coordinates;
using QVellora::Feature;
using QVellora::FeatureProperty;
using QVellora::MapItem;

namespace {

// The first of a pair is the latitude and the second the longitude, as in QGeoCoordinate's
// constructor. Inputs must stay within -180 to 180, since a QGeoCoordinate beyond that is invalid;
// a longitude such as 190 can therefore stand only in the expected pairs.
QList<QGeoCoordinate> pointsOf(const Coordinates& coordinates) {
    QList<QGeoCoordinate> points;
    for (const Coordinate& c : coordinates) {
        points.append(QGeoCoordinate(c.first, c.second));
    }
    return points;
}

// Successive items get different object addresses, because an unnamed item's identifier is made
// from that address. The pool is static, so the pointers stay valid after the return. The
// seventeenth call gets the first address again.
MapItem itemOf(std::int32_t type, const QGeoShape& shape) {
    static int objects[16];
    static int next = 0;
    MapItem item;
    item.type = type;
    item.shape = shape;
    item.object = &objects[next++ % 16];
    return item;
}

// Adds no closing point: perimeter and holes keep exactly the points given, so each case decides
// by its own data whether the conversion receives an open or a closed ring.
QGeoPolygon polygonOf(const Coordinates& perimeter, const std::vector<Coordinates>& holes = {}) {
    QGeoPolygon polygon(pointsOf(perimeter));
    for (const Coordinates& hole : holes) {
        polygon.addHole(pointsOf(hole));
    }
    return polygon;
}

// Puts kind (as its enum number), name and value on one line, so that a failed size check shows
// which property is extra or missing. A value with no text form comes out empty.
std::string describe(const std::vector<FeatureProperty>& properties) {
    std::string text;
    for (const FeatureProperty& p : properties) {
        text += std::to_string(p.kind) + " " + p.name.toStdString() + "=" + p.value.toString().toStdString() +
                "; ";
    }
    return text;
}

} // namespace

TEST(MapItemConversion, FeaturesOfEachItemType) {
    struct Case {
        const char* what;
        MapItem item;
        Feature::Type type;
        // The outer ring first, then the holes; a polyline has its one line here.
        QVellora::CoordinatesCollection rings;
    };
    // Past the antimeridian a western longitude gains 360: -170 becomes 190 and -160 becomes 200.
    // Rectangles are expected from the bottom left corner through bottom right, top right and top
    // left back to the start. In the long-step polyline the jump from 95 to -90 stays, because its
    // bounds do not cross.
    const Case cases[] = {
        {"a rectangle across the antimeridian, its east side past 180",
         itemOf(MapItem::RectangleItem, QGeoRectangle(QGeoCoordinate(10, 170), QGeoCoordinate(0, -170))),
         Feature::PolygonType,
         {{{0, 170}, {0, 190}, {10, 190}, {10, 170}, {0, 170}}}},
        {"a rectangle that does not cross",
         itemOf(MapItem::RectangleItem, QGeoRectangle(QGeoCoordinate(10, -10), QGeoCoordinate(0, 20))),
         Feature::PolygonType,
         {{{0, -10}, {0, 20}, {10, 20}, {10, -10}, {0, -10}}}},
        {"a polyline across the antimeridian goes the short way",
         itemOf(MapItem::PolylineItem, QGeoPath(pointsOf({{0, 170}, {1, -170}, {2, -160}}))),
         Feature::LineStringType,
         {{{0, 170}, {1, 190}, {2, 200}}}},
        // Qt's bounds of this path span the globe from -90 round to -90, so they do not cross.
        {"a polyline whose bounds do not cross keeps a long step",
         itemOf(MapItem::PolylineItem, QGeoPath(pointsOf({{0, -90}, {1, 0}, {2, 95}, {3, -90}}))),
         Feature::LineStringType,
         {{{0, -90}, {1, 0}, {2, 95}, {3, -90}}}},
        {"an open polygon is closed",
         itemOf(MapItem::PolygonItem, polygonOf({{0, 0}, {0, 5}, {5, 5}})),
         Feature::PolygonType,
         {{{0, 0}, {0, 5}, {5, 5}, {0, 0}}}},
        {"a closed polygon is not closed again, nor its holes",
         itemOf(MapItem::PolygonItem,
                polygonOf({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{{2, 2}, {2, 4}, {4, 4}, {2, 2}}})),
         Feature::PolygonType,
         {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{2, 2}, {2, 4}, {4, 4}, {2, 2}}}},
        {"a polygon across the antimeridian with an open hole",
         itemOf(MapItem::PolygonItem,
                polygonOf({{0, 170}, {0, -170}, {10, -170}, {10, 170}}, {{{2, 175}, {2, -175}, {4, -175}}})),
         Feature::PolygonType,
         {{{0, 170}, {0, 190}, {10, 190}, {10, 170}, {0, 170}}, {{2, 175}, {2, 185}, {4, 185}, {2, 175}}}},
    };
    for (const Case& c : cases) {
        // Ties each polyline case to Qt's own bounds: the first ends at 200, past 180, so its
        // bounds must cross; the second ends at -90, so they must not. Should Qt compute other
        // bounds, it shows here and not only as a wrong ring.
        if (c.item.type == MapItem::PolylineItem) {
            EXPECT_EQ(QVellora::crossesAntimeridian(QGeoPath(c.item.shape).boundingGeoRectangle()),
                      c.rings.first().last().second > 180)
                << c.what;
        }
        const auto feature = QVellora::mapItemFeature(c.item);
        ASSERT_TRUE(feature.has_value()) << c.what;
        EXPECT_EQ(feature->type, c.type) << c.what;
        // One entry holds the outer ring together with its holes. This has to stop the test on
        // failure, since first() needs a list that is not empty.
        ASSERT_EQ(feature->geometry.size(), 1) << c.what;
        // Exact comparison is fine here: whole degrees, and whole degrees plus 360, have no
        // rounding in a double.
        EXPECT_EQ(feature->geometry.first(), c.rings) << c.what;
        EXPECT_TRUE(feature->properties.isEmpty()) << c.what;
        EXPECT_EQ(feature->id.toString(), QVellora::mapItemIdentifier(c.item)) << c.what;
    }
}

// The ring comes from peripheralPoints, not from the centre and radius of the shape: with the same
// QGeoCircle still set, clearing the points empties the ring.
TEST(MapItemConversion, CircleRingFromItsPeripheralPoints) {
    // The points as Qt Location gives them: 128 around the centre.
    const QGeoCoordinate center(48, 11);
    QList<QGeoCoordinate> points;
    for (int i = 0; i < 128; ++i) {
        // Steps of 360 / 128 = 2.8125 degrees, so the last point lies at 357.1875 and does not
        // repeat the first.
        points.append(center.atDistanceAndAzimuth(50000, i * 360.0 / 128));
    }
    MapItem circle = itemOf(MapItem::CircleItem, QGeoCircle(center, 50000));
    circle.peripheralPoints = points;
    const auto feature = QVellora::mapItemFeature(circle);
    ASSERT_TRUE(feature.has_value());
    EXPECT_EQ(feature->type, Feature::PolygonType);
    const Coordinates ring = feature->geometry.value(0).value(0);
    // The 128 points and the first one again. Around longitude 11 nothing crosses the
    // antimeridian, so the values must come through unchanged.
    ASSERT_EQ(ring.size(), 129);
    EXPECT_EQ(ring.last(), ring.first());
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(ring[i], Coordinate(points[i].latitude(), points[i].longitude()));
    }

    // Without points there is nothing to close.
    circle.peripheralPoints.clear();
    // The feature itself is still there. value(0) answers an empty default for an index out of
    // range, so this accepts a missing ring as well as an empty one.
    EXPECT_TRUE(QVellora::mapItemFeature(circle)->geometry.value(0).value(0).isEmpty());
    EXPECT_TRUE(QVellora::circleRing({}).isEmpty());
}

TEST(MapItemConversion, AnItemTypeNotDrawnGivesNoFeature) {
    for (const std::int32_t type : {0, 3, 16, 0x8000}) {
        // Made anew for each type, so the counts start at zero: one line after the feature call,
        // two once the properties were asked for as well.
        vlr::test::LogLines log;
        MapItem item = itemOf(type, QGeoRectangle(QGeoCoordinate(1, 0), QGeoCoordinate(0, 1)));
        EXPECT_FALSE(QVellora::mapItemFeature(item).has_value()) << type;
        EXPECT_EQ(log.with("Unsupported QGeoMap item type:"),
                  std::vector<std::string>{"Unsupported QGeoMap item type:  " + std::to_string(type)});

        // Its properties carry only the visibility.
        const auto properties = QVellora::mapItemProperties(item);
        ASSERT_EQ(properties.size(), 1u) << describe(properties);
        EXPECT_EQ(properties[0].name, QStringLiteral("visibility"));
        EXPECT_EQ(log.with("Unsupported QGeoMap item type:").size(), 2u);
    }
}

TEST(MapItemConversion, Identifiers) {
    int a = 0;
    int b = 0;
    // Name and object are both set: the name decides, and the address does not appear.
    MapItem named;
    named.objectName = QStringLiteral("route");
    named.object = &a;
    EXPECT_EQ(QVellora::mapItemIdentifier(named), QStringLiteral("QtLocation-route"));

    MapItem first;
    first.object = &a;
    MapItem second;
    second.object = &b;
    // Without a name the identifier is the address as a decimal number. Both ints are alive at
    // once, so their addresses differ.
    const QString id = QVellora::mapItemIdentifier(first);
    EXPECT_EQ(id, QStringLiteral("QtLocation-") + QString::number(reinterpret_cast<quintptr>(&a)));
    EXPECT_NE(id, QVellora::mapItemIdentifier(second));
}

TEST(MapItemConversion, PropertiesOfEachItemType) {
    // Half-transparent red at item opacity 0.8: the alpha as the colour stores it.
    QColor red(Qt::red);
    // QColor keeps alpha in 16 bits, so 0.5 is stored as 32768 / 65535, about 0.5000076. The exact
    // check below therefore starts from alphaF(), giving about 0.400006; 0.4 itself holds only
    // within the tolerance.
    red.setAlphaF(0.5f);
    MapItem rectangle = itemOf(MapItem::RectangleItem, QGeoRectangle());
    rectangle.color = red;
    rectangle.opacity = 0.8;
    rectangle.borderColor = Qt::blue;
    const auto fill = QVellora::mapItemProperties(rectangle);
    // Must hold before the fixed indexes below are used; the order of the properties is part of
    // what is checked.
    ASSERT_EQ(fill.size(), 4u) << describe(fill);
    EXPECT_EQ(fill[0].kind, FeatureProperty::LayoutProperty);
    EXPECT_EQ(fill[0].name, QStringLiteral("visibility"));
    EXPECT_EQ(fill[0].value.toString(), QStringLiteral("visible"));
    EXPECT_EQ(fill[1].kind, FeatureProperty::PaintProperty);
    EXPECT_EQ(fill[1].name, QStringLiteral("fill-opacity"));
    EXPECT_EQ(fill[1].value.toDouble(), 0.8 * double(red.alphaF()));
    EXPECT_NEAR(fill[1].value.toDouble(), 0.4, 1e-4);
    EXPECT_EQ(fill[2].name, QStringLiteral("fill-color"));
    EXPECT_EQ(fill[2].value.value<QColor>(), red);
    EXPECT_EQ(fill[3].name, QStringLiteral("fill-outline-color"));
    EXPECT_EQ(fill[3].value.value<QColor>(), QColor(Qt::blue));

    // Circles and polygons alike.
    for (const std::int32_t type : {MapItem::CircleItem, MapItem::PolygonItem}) {
        // Only the type changes. The shape stays a default rectangle, since the properties follow
        // from the type and the style fields.
        rectangle.type = type;
        const auto same = QVellora::mapItemProperties(rectangle);
        ASSERT_EQ(same.size(), 4u);
        EXPECT_EQ(same[1].value, fill[1].value);
        EXPECT_EQ(same[3].name, QStringLiteral("fill-outline-color"));
    }

    MapItem polyline = itemOf(MapItem::PolylineItem, QGeoPath());
    // Hiding the item turns the visibility to none, but the other five properties are still
    // expected.
    polyline.visible = false;
    polyline.opacity = 0.5;
    // Alpha 51 of 255 is 0.2, which with the item opacity of 0.5 makes a line-opacity of 0.1.
    polyline.lineColor = QColor(0, 255, 0, 51);
    polyline.lineWidth = 3.5;
    const auto line = QVellora::mapItemProperties(polyline);
    ASSERT_EQ(line.size(), 6u) << describe(line);
    const std::vector<std::pair<FeatureProperty::Kind, QString>> expected{
        {FeatureProperty::LayoutProperty, QStringLiteral("line-cap")},
        {FeatureProperty::LayoutProperty, QStringLiteral("line-join")},
        {FeatureProperty::LayoutProperty, QStringLiteral("visibility")},
        {FeatureProperty::PaintProperty, QStringLiteral("line-opacity")},
        {FeatureProperty::PaintProperty, QStringLiteral("line-color")},
        {FeatureProperty::PaintProperty, QStringLiteral("line-width")},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(line[i].kind, expected[i].first) << i;
        EXPECT_EQ(line[i].name, expected[i].second) << i;
    }
    EXPECT_EQ(line[0].value.toString(), QStringLiteral("square"));
    EXPECT_EQ(line[1].value.toString(), QStringLiteral("bevel"));
    EXPECT_EQ(line[2].value.toString(), QStringLiteral("none"));
    EXPECT_EQ(line[3].value.toDouble(), 0.5 * double(QColor(0, 255, 0, 51).alphaF()));
    EXPECT_EQ(line[4].value.value<QColor>(), QColor(0, 255, 0, 51));
    EXPECT_EQ(line[5].value.toDouble(), 3.5);
}
