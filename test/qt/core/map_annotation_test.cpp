/*
 * Follows annotations from the public map calls down to the layers, paint properties and images
 * they leave in the engine's style. The map tests load a demo style into a map without a renderer,
 * add or change an annotation through a variant, and then look up the resulting layer by its id.
 * Failed calls are told from successful ones by the captured log, because they do not throw. The
 * last two tests call the conversion directly, with no map involved.
 */
#include "support/demo_style.hpp"
#include "support/log_lines.hpp"

#include <QVellora/map.hpp>

#include <annotation_conversion.hpp>
#include <map_p.hpp>

#include <vlr/style/image.hpp>
#include <vlr/style/layer.hpp>
#include <vlr/style/style.hpp>
#include <vlr/style/style_property.hpp>

#include <QColor>
#include <QImage>
#include <QVariant>

#include <gtest/gtest.h>

#include <string>
#include <variant>

using QVellora::Map;
using QVellora::Settings;

namespace {

vlr::style::Style& styleOf(Map& map) {
    // The engine's style is reached through the private object, which is a child of the map and is
    // found by its type.
    return map.findChild<QVellora::MapPrivate*>()->engineMap().getStyle();
}

std::string shapeLayer(std::uint32_t id) {
    // Each line or fill has a layer of its own, so annotation 1 lives in the layer whose name ends
    // in "shape.1".
    return "org.vellora.annotations.shape." + std::to_string(id);
}

vlr::style::StyleProperty paint(Map& map, std::uint32_t id, const char* name) {
    // The layer is used unchecked, so the id must belong to a shape that is still on the map; a
    // removed one has no layer.
    return styleOf(map).getLayer(shapeLayer(id))->getProperty(name);
}

// A map on the demo style, without a renderer.
struct DemoMap {
    // The member map is built before this body runs, so it can take the style here. Annotations
    // need a style to put their layers in.
    DemoMap() { map.setStyleJson(vlr::test::demoStyle()); }
    Map map{nullptr, Settings(), QSize(256, 256)};
};

// Coordinates are latitude, longitude. The nesting is collections, lists, points, so this is one
// collection with one list of two points.
const QVellora::ShapeAnnotationGeometry track(QVellora::ShapeAnnotationGeometry::LineStringType,
                                              {{{{10.0, 20.0}, {11.0, 21.0}}}});
// The ring repeats its first point at the end to close itself.
const QVellora::ShapeAnnotationGeometry field(QVellora::ShapeAnnotationGeometry::PolygonType,
                                              {{{{0.0, 0.0}, {0.0, 5.0}, {5.0, 5.0}, {0.0, 0.0}}}});

QVariant line(float width) {
    return QVariant::fromValue(QVellora::LineAnnotation(track, 1.0f, width, Qt::red));
}

} // namespace

TEST(MapAnnotation, IdsCountFromZeroAndFailuresUseNone) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;

    EXPECT_EQ(map.addAnnotation(line(2.0f)), 0u);
    EXPECT_EQ(map.addAnnotation(QVariant::fromValue(QVellora::FillAnnotation(field))), 1u);
    EXPECT_TRUE(styleOf(map).getLayer(shapeLayer(0)) != nullptr);
    EXPECT_TRUE(styleOf(map).getLayer(shapeLayer(1)) != nullptr);

    map.removeAnnotation(0);
    EXPECT_EQ(styleOf(map).getLayer(shapeLayer(0)), nullptr);
    EXPECT_TRUE(styleOf(map).getLayer(shapeLayer(1)) != nullptr);

    // A failed add returns 0, which is also the first valid id, so the log is what shows the
    // failure.
    EXPECT_EQ(map.addAnnotation(QVariant()), 0u);
    EXPECT_TRUE(log.contains("Unable to convert annotation: QVariant(Invalid)"));
    EXPECT_EQ(map.addAnnotation(QVariant(QStringLiteral("pin"))), 0u);
    EXPECT_EQ(log.with("Unable to convert annotation:").size(), 2u);

    QVellora::SymbolAnnotation symbol;
    symbol.geometry = {10.0, 20.0};
    // Ids 0 and 1 were given out before, and the next is 2: the failed adds used up none, and the
    // removed 0 is not given out again.
    EXPECT_EQ(map.addAnnotation(QVariant::fromValue(symbol)), 2u);
    // Symbols go into a points layer whose name carries no id, unlike shapes.
    EXPECT_TRUE(styleOf(map).getLayer("org.vellora.annotations.points") != nullptr);

    // An id the manager does not hold changes nothing.
    map.removeAnnotation(7);
    EXPECT_TRUE(styleOf(map).getLayer(shapeLayer(1)) != nullptr);
}

TEST(MapAnnotation, APointOffTheGlobeIsAWarningNotAnException) {
    DemoMap demo;
    vlr::test::LogLines log;
    QVellora::SymbolAnnotation symbol;
    // The first number is the latitude, so 100 is out of range while the longitude of 20 is fine.
    symbol.geometry = {100.0, 20.0};
    EXPECT_EQ(demo.map.addAnnotation(QVariant::fromValue(symbol)), 0u);
    EXPECT_TRUE(log.contains("Unable to add annotation: latitude must be between -90 and 90"));

    symbol.geometry = {10.0, 20.0};
    // A valid symbol goes in first, so that the failing update has an existing annotation to work
    // on.
    const std::uint32_t id = demo.map.addAnnotation(QVariant::fromValue(symbol));
    symbol.geometry = {-91.0, 20.0};
    demo.map.updateAnnotation(id, QVariant::fromValue(symbol));
    EXPECT_TRUE(log.contains("Unable to update annotation: latitude must be between -90 and 90"));
}

TEST(MapAnnotation, UpdateReachesTheManager) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    // Fatal if it fails, because the lookups below use id 0 and would otherwise use a layer that
    // is not there.
    ASSERT_EQ(map.addAnnotation(line(2.0f)), 0u);
    EXPECT_EQ(paint(map, 0, "line-width").value, vlr::Value(2.0));

    map.updateAnnotation(0, line(5.0f));
    // The same id and the same layer now carry the new width, so the update works in place.
    EXPECT_EQ(paint(map, 0, "line-width").value, vlr::Value(5.0));

    // A variant that does not convert leaves the annotation as it was.
    map.updateAnnotation(0, QVariant());
    EXPECT_EQ(paint(map, 0, "line-width").value, vlr::Value(5.0));
    EXPECT_TRUE(log.contains("Unable to convert annotation:"));
    ASSERT_TRUE(styleOf(map).getLayer(shapeLayer(0)) != nullptr);
}

TEST(MapAnnotation, FillOutlineColour) {
    DemoMap demo;
    auto& map = demo.map;
    ASSERT_EQ(map.addAnnotation(QVariant::fromValue(QVellora::FillAnnotation(field, 0.5f, Qt::blue))), 0u);
    // Without an outline colour the property is left undefined, not set to some default colour.
    EXPECT_EQ(paint(map, 0, "fill-outline-color").kind, vlr::style::StyleProperty::Kind::Undefined);
    // The opacity starts as a float, and 0.5 has an exact binary form, so comparing it with a
    // double is sound.
    EXPECT_EQ(paint(map, 0, "fill-opacity").value, vlr::Value(0.5));

    const QVariant outlined = QVariant::fromValue(
        QVellora::FillAnnotation(field, 1.0f, Qt::blue, QVariant::fromValue(QColor(Qt::green))));
    ASSERT_EQ(map.addAnnotation(outlined), 1u);
    const auto outline = paint(map, 1, "fill-outline-color");
    EXPECT_NE(outline.kind, vlr::style::StyleProperty::Kind::Undefined);
    // The colour arrives as an rgba expression with channels from 0 to 255 and alpha from 0 to 1;
    // Qt's green is 0, 255, 0.
    EXPECT_EQ(outline.value, vlr::Value(vlr::ValueArray{std::string("rgba"), 0.0, 255.0, 0.0, 1.0}));
}

TEST(MapAnnotation, IconsEnterTheStyle) {
    DemoMap demo;
    auto& map = demo.map;
    // A null image is ignored and adds nothing to the style.
    map.addAnnotationIcon(QStringLiteral("none"), QImage());
    EXPECT_FALSE(styleOf(map).getImage("org.vellora.annotations.none"));

    // Width and height differ, so mixing them up would fail the size checks below.
    QImage icon(4, 3, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    map.addAnnotationIcon(QStringLiteral("pin"), icon);
    // The icon is stored under its name with the annotation prefix in front, which keeps it apart
    // from the style's own images.
    const auto image = styleOf(map).getImage("org.vellora.annotations.pin");
    ASSERT_TRUE(image);
    EXPECT_EQ((*image)->image.size.width, 4u);
    EXPECT_EQ((*image)->image.size.height, 3u);
}

TEST(AnnotationConversion, SymbolPointIsLongitudeLatitude) {
    QVellora::SymbolAnnotation symbol;
    symbol.geometry = {10.0, 20.0};
    symbol.icon = QStringLiteral("pin");
    const auto converted = QVellora::toAnnotation(QVariant::fromValue(symbol));
    ASSERT_TRUE(converted);
    // Points into the converted value, which therefore has to outlive the checks.
    const auto* engine = std::get_if<vlr::SymbolAnnotation>(&*converted);
    ASSERT_NE(engine, nullptr);
    // The latitude 10 and longitude 20 swap places, so x is 20 and y is 10.
    EXPECT_EQ(engine->geometry.x, 20.0);
    EXPECT_EQ(engine->geometry.y, 10.0);
    EXPECT_EQ(engine->icon, "pin");
}

TEST(AnnotationConversion, ShapeWithoutItsCollectionGivesNothing) {
    vlr::test::LogLines log;
    const QVellora::ShapeAnnotationGeometry empty(QVellora::ShapeAnnotationGeometry::LineStringType, {});
    // The refusal of the shape carries through to the annotation, so no line with an empty
    // geometry is produced.
    EXPECT_FALSE(QVellora::toAnnotation(QVariant::fromValue(QVellora::LineAnnotation(empty))));
}
