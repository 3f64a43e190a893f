/*
 * Checks how declarative parameters and map features become changes to a live style. StyleChange
 * first builds a list of changes from a parameter or feature, and the list is then applied to a
 * map, so errors can show at either stage: as an invalid change, or as a source that never
 * appears. Most tests load the demo style, apply such a list and read the result back from the map
 * or from the engine's style underneath. Adding is repeatable for layers, and removal undoes what
 * was added.
 */
#include "style_parameter_test.hpp"

#include "support/demo_style.hpp"
#include "support/log_lines.hpp"

#include <QVellora/filter_parameter.hpp>
#include <QVellora/image_parameter.hpp>
#include <QVellora/map.hpp>
#include <QVellora/source_parameter.hpp>
#include <QVellora/style_change.hpp>

#include <map_p.hpp>
#include <style_property_name.hpp>

#include <vlr/style/layer.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/style/style.hpp>

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QVellora::Feature;
using QVellora::FeatureProperty;
using QVellora::Map;
using QVellora::StyleChange;

namespace {

// Reaches past the public interface to the engine's style through the private object, which is a
// child of the map. The child is not checked for null, so the map must be fully constructed.
vlr::style::Style& styleOf(Map& map) {
    return map.findChild<QVellora::MapPrivate*>()->engineMap().getStyle();
}

// Applies the changes in list order, as a source must exist before the layer that draws it.
// Invalid changes are skipped, and a null map is handed on so that the changes themselves have to
// cope with it.
void applyAll(const StyleChange::List& changes, Map* map) {
    for (const auto& change : changes) {
        if (change->isValid()) {
            change->apply(map);
        }
    }
}

// A map with the demo style loaded. The member is initialised before the constructor body runs, so
// setStyleJson() already has a complete map.
struct DemoMap {
    DemoMap() { map.setStyleJson(vlr::test::demoStyle()); }
    Map map{nullptr, QVellora::Settings(), QSize(256, 256)};
};

} // namespace

TEST(StyleChange, PropertyNames) {
    // A hyphen goes before a capital that follows a lower-case letter or digit, and then all
    // becomes lower case. So "a1B" gives "a1-b", "aBC" gives "a-bc" with no break between the two
    // capitals, and "XMLColor" gives "xmlcolor" because no capital in it follows a lower-case
    // letter. Names already hyphenated stay as they are.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"lineWidth", "line-width"},
        {"sourceLayer", "source-layer"},
        {"styleId", "style-id"},
        {"textMaxWidth", "text-max-width"},
        {"fill-color", "fill-color"},
        {"a1B", "a1-b"},
        {"XMLColor", "xmlcolor"},
        {"aBC", "a-bc"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(QVellora::formatPropertyName(QString::fromLatin1(name)), QString::fromLatin1(expected))
            << name;
    }
}

TEST(StyleChange, FeatureAddedTwiceAddsItsLayerOnce) {
    DemoMap demo;
    auto& map = demo.map;
    // The ring is closed: its last point repeats the first. The feature's id names both the source
    // and the layer made from it.
    const Feature polygon(Feature::PolygonType, {{{{0.0, 0.0}, {0.0, 10.0}, {10.0, 10.0}, {0.0, 0.0}}}}, {},
                          QStringLiteral("QtLocation-1"));
    const auto changes = StyleChange::addFeature(
        polygon,
        {FeatureProperty(FeatureProperty::PaintProperty, QStringLiteral("fill-opacity"), 0.5),
         FeatureProperty(static_cast<FeatureProperty::Kind>(3), QStringLiteral("fill-color"),
                         QStringLiteral("red"))},
        QStringLiteral("borders"));
    // One change for the source and one for the layer; the properties travel with the layer and
    // add no changes of their own.
    ASSERT_EQ(changes.size(), 2u);
    applyAll(changes, &map);
    auto* source = styleOf(map).getSource("QtLocation-1");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getType(), vlr::style::SourceType::GeoJSON);
    auto* geojson = dynamic_cast<vlr::style::GeoJSONSource*>(source);
    ASSERT_NE(geojson, nullptr);
    EXPECT_NE(geojson->impl().data, nullptr);
    ASSERT_TRUE(map.layerExists(QStringLiteral("QtLocation-1")));
    // The last argument of addFeature() names an existing layer and decides where the new one goes
    // in the stack.
    EXPECT_EQ(map.layerIds().indexOf(QStringLiteral("QtLocation-1")), 2);
    auto* layer = styleOf(map).getLayer("QtLocation-1");
    EXPECT_EQ(layer->getSourceID(), "QtLocation-1");
    // The layer type was not given anywhere; it follows from the feature being a polygon.
    EXPECT_EQ(layer->serialize().get<vlr::PropertyMap>().at("type"), vlr::Value(std::string("fill")));
    EXPECT_EQ(layer->getProperty("fill-opacity").value, vlr::Value(0.5));
    // The property of an unknown kind was dropped.
    EXPECT_EQ(layer->getProperty("fill-color").kind, vlr::style::StyleProperty::Kind::Undefined);

    // Again: the layer stays, its properties are set once more.
    map.setPaintProperty(QStringLiteral("QtLocation-1"), QStringLiteral("fill-opacity"), 0.9);
    // The opacity was just moved to 0.9, so finding 0.5 below proves that the second round really
    // set it again.
    applyAll(changes, &map);
    EXPECT_EQ(map.layerIds().count(QStringLiteral("QtLocation-1")), 1);
    // The same pointer means that the layer was kept, not removed and created anew, so pointers
    // held to it stay valid.
    EXPECT_EQ(layer, styleOf(map).getLayer("QtLocation-1"));
    EXPECT_EQ(layer->getProperty("fill-opacity").value, vlr::Value(0.5));

    // The layer goes first, so that the source can go too.
    applyAll(StyleChange::removeFeature(polygon), &map);
    EXPECT_FALSE(map.layerExists(QStringLiteral("QtLocation-1")));
    EXPECT_FALSE(map.sourceExists(QStringLiteral("QtLocation-1")));

    // Nothing happens to no map.
    applyAll(changes, nullptr);
}

TEST(StyleChange, LayerParameter) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::DeclaredLayer parameter;
    parameter.setStyleId(QStringLiteral("coast"));
    parameter.setType(QStringLiteral("line"));
    parameter.setSource(QStringLiteral("natural-earth"));
    parameter.setSourceLayer(QStringLiteral("countries"));
    // maxzoom has no setter here and is set as a dynamic property, which still has to reach the
    // layer.
    parameter.setProperty("maxzoom", 8);
    // Keys are in camel case on the parameter and are looked up hyphenated on the layer: lineCap
    // becomes line-cap.
    parameter.setLayout({{QStringLiteral("lineCap"), QStringLiteral("round")}});
    parameter.setPaint(
        {{QStringLiteral("lineWidth"), 3}, {QStringLiteral("lineColor"), QStringLiteral("#102030")}});

    applyAll(StyleChange::addParameter(&parameter, QStringLiteral("places")), &map);
    ASSERT_TRUE(map.layerExists(QStringLiteral("coast")));
    auto* layer = styleOf(map).getLayer("coast");
    EXPECT_EQ(map.layerIds().indexOf(QStringLiteral("coast")), 3);
    EXPECT_EQ(layer->getSourceID(), "natural-earth");
    EXPECT_EQ(layer->getSourceLayer(), "countries");
    EXPECT_EQ(layer->getMaxZoom(), 8.0f);
    EXPECT_EQ(layer->getProperty("line-cap").value, vlr::Value(std::string("round")));
    // The integer 3 arrives as a double, since the engine's value compares equal to 3.0.
    EXPECT_EQ(layer->getProperty("line-width").value, vlr::Value(3.0));

    // A change of the parameter reapplied reaches the layer.
    parameter.setPaintProperty(QStringLiteral("lineWidth"), 5);
    // The layer exists by now, so only its properties change, and the pointer taken above is still
    // good. No position is given this time.
    applyAll(StyleChange::addParameter(&parameter), &map);
    EXPECT_EQ(layer->getProperty("line-width").value, vlr::Value(5.0));

    applyAll(StyleChange::removeParameter(&parameter), &map);
    EXPECT_FALSE(map.layerExists(QStringLiteral("coast")));
}

TEST(StyleChange, FilterAndPlainParameters) {
    DemoMap demo;
    auto& map = demo.map;
    QVellora::FilterParameter filter;
    filter.setStyleId(QStringLiteral("countries"));
    const QVariantList europe{QStringLiteral("=="),
                              QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                              QStringLiteral("Europe")};
    filter.setExpression(europe);
    applyAll(StyleChange::addParameter(&filter), &map);
    // The expression goes to the engine and back, and the nested list has to survive both
    // conversions.
    EXPECT_EQ(map.getFilter(QStringLiteral("countries")), QVariant(europe));
    // Removing a filter parameter yields a change that clears the filter of the layer it names.
    const auto removal = StyleChange::removeParameter(&filter);
    ASSERT_EQ(removal.size(), 1u);
    applyAll(removal, &map);
    EXPECT_FALSE(map.getFilter(QStringLiteral("countries")).isValid());

    // The base class describes nothing that can be put on a map, so both lists are empty and there
    // is nothing to validate.
    QVellora::StyleParameter plain;
    EXPECT_TRUE(StyleChange::addParameter(&plain).empty());
    EXPECT_TRUE(StyleChange::removeParameter(&plain).empty());
}

TEST(StyleChange, SourceParameters) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;

    QVellora::SourceParameter capital;
    capital.setStyleId(QStringLiteral("capital"));
    // Types are matched by case, so "Vector" is refused where "vector" would be known.
    capital.setType(QStringLiteral("Vector"));
    const auto refused = StyleChange::addParameter(&capital);
    ASSERT_EQ(refused.size(), 1u);
    // The refused parameter still yields one change, marked invalid, which is why applyAll() asks
    // before applying.
    EXPECT_FALSE(refused[0]->isValid());
    EXPECT_EQ(log.with("Invalid value for property"),
              std::vector<std::string>{R"("Invalid value for property 'type': Vector")"});

    // Only the tile set's own members pass.
    QVellora::SourceParameter raster;
    raster.setStyleId(QStringLiteral("raster"));
    raster.setType(QStringLiteral("raster"));
    raster.setProperty("tiles", QStringList{QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png")});
    raster.setProperty("tileSize", 256);
    raster.setProperty("minzoom", 5);
    applyAll(StyleChange::addParameter(&raster), &map);
    auto* tiles = dynamic_cast<vlr::style::TileSource*>(styleOf(map).getSource("raster"));
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->getTileSize(), 256);
    // The engine holds either a URL or a tile set here; the tiles given inline must have produced
    // the latter.
    const auto* tileset = std::get_if<vlr::Tileset>(&tiles->getURLOrTileset());
    ASSERT_NE(tileset, nullptr);
    // minzoom was set to 5 but is not passed on, so the range still starts at 0, while tileSize
    // did get through.
    EXPECT_EQ(tileset->zoomRange.first, 0);

    // GeoJSON comes inline or from a resource, never from a path or URL.
    QVellora::SourceParameter inlined;
    inlined.setStyleId(QStringLiteral("inline"));
    inlined.setType(QStringLiteral("geojson"));
    inlined.setProperty("data", QStringLiteral(R"({"type": "Point", "coordinates": [1, 2]})"));
    applyAll(StyleChange::addParameter(&inlined), &map);
    EXPECT_TRUE(map.sourceExists(QStringLiteral("inline")));

    QVellora::SourceParameter missing;
    missing.setStyleId(QStringLiteral("missing"));
    missing.setType(QStringLiteral("geojson"));
    missing.setProperty("data", QStringLiteral(":/no/such/file.json"));
    // The file is opened while the list is built, so its warning is logged before anything is
    // applied.
    const auto withoutData = StyleChange::addParameter(&missing);
    EXPECT_TRUE(log.contains(R"(Failed to open GeoJSON file: ":/no/such/file.json")"));
    ASSERT_EQ(withoutData.size(), 1u);
    // The change counts as valid although it has no data. The engine refuses it only when it is
    // applied, with a second message that names the source.
    EXPECT_TRUE(withoutData[0]->isValid());
    applyAll(withoutData, &map);
    EXPECT_FALSE(map.sourceExists(QStringLiteral("missing")));
    EXPECT_TRUE(
        log.contains(R"(Unable to add source with id "missing" : GeoJSON source must have a data value)"));

    QVellora::SourceParameter path;
    path.setStyleId(QStringLiteral("path"));
    path.setType(QStringLiteral("geojson"));
    // The demo style file is named by an ordinary path, so the refusal depends on the kind of path
    // and not on a missing file.
    path.setProperty("data", QStringLiteral(VELLORA_DEMO_DIR "/style.json"));
    applyAll(StyleChange::addParameter(&path), &map);
    EXPECT_FALSE(map.sourceExists(QStringLiteral("path")));

    // An image source takes its URL and corners; without them it does not convert.
    QVellora::SourceParameter picture;
    picture.setStyleId(QStringLiteral("picture"));
    picture.setType(QStringLiteral("image"));
    applyAll(StyleChange::addParameter(&picture), &map);
    EXPECT_FALSE(map.sourceExists(QStringLiteral("picture")));
    QVellora::SourceParameter placed;
    placed.setStyleId(QStringLiteral("placed"));
    placed.setType(QStringLiteral("image"));
    placed.setProperty("url", QStringLiteral("http://127.0.0.1:9/a.png"));
    // Four corner pairs that go round a unit square without crossing.
    placed.setProperty("coordinates", QVariantList{QVariantList{0, 1}, QVariantList{1, 1}, QVariantList{1, 0},
                                                   QVariantList{0, 0}});
    applyAll(StyleChange::addParameter(&placed), &map);
    EXPECT_TRUE(map.sourceExists(QStringLiteral("placed")));

    applyAll(StyleChange::removeParameter(&placed), &map);
    EXPECT_FALSE(map.sourceExists(QStringLiteral("placed")));
}

TEST(StyleChange, ImageParameters) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Width and height differ, so swapping them would show in the size check below.
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30));
    const QString file = dir.filePath(QStringLiteral("dot.png"));
    ASSERT_TRUE(picture.save(file));

    QVellora::ImageParameter image;
    image.setStyleId(QStringLiteral("dot"));
    image.setSource(file);
    applyAll(StyleChange::addParameter(&image), &map);
    // An image is stored in the style under the parameter's style id, not under its file name.
    const auto added = styleOf(map).getImage("dot");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ((*added)->image.size, vlr::Size(3, 2));

    // An unreadable file is a warning and adds nothing.
    QVellora::ImageParameter unreadable;
    unreadable.setStyleId(QStringLiteral("unreadable"));
    unreadable.setSource(dir.filePath(QStringLiteral("missing.png")));
    applyAll(StyleChange::addParameter(&unreadable), &map);
    EXPECT_FALSE(styleOf(map).getImage("unreadable").has_value());
    // Exactly one warning: the readable image before it must not have logged any.
    EXPECT_EQ(log.with("Failed to read image file:").size(), 1u);

    applyAll(StyleChange::removeParameter(&image), &map);
    EXPECT_FALSE(styleOf(map).getImage("dot").has_value());
}
