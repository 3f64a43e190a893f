/*
 * Checks the style side of Map by calling its public methods and then looking at the outcome
 * through Map's own getters and in the engine's style, which styleOf reaches. Most tests start
 * from a DemoMap, which loads its style from a string and makes no renderer, so results are
 * asserted straight after the calls. A refused call shows up as a line gathered by LogLines, a
 * std::runtime_error out of the engine or a false return, and the tests pin down which. Logged
 * lines add up over a test, so the expected counts depend on the order of the steps.
 */
#include "support/demo_style.hpp"
#include "support/log_lines.hpp"

#include <QVellora/map.hpp>

#include <map_p.hpp>

#include <vlr/style/layer.hpp>
#include <vlr/style/layers/custom_layer.hpp>
#include <vlr/style/source.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/style.hpp>

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using QVellora::Map;
using QVellora::Settings;

namespace {

const QString emptyStyle = QStringLiteral(R"({"version": 8, "sources": {}, "layers": []})");

// The ring ends on the position it starts from, as GeoJSON asks of a polygon. It is kept as bytes
// because the tests pass GeoJSON text to a source as a QByteArray.
const QByteArray square = R"({"type": "Feature", "properties": {}, "geometry": {"type": "Polygon",
    "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]]}})";

// The private half is a child QObject of the Map, so findChild gets it without an accessor. The
// reference leads into the engine map and must not be used after the Map is gone.
vlr::style::Style& styleOf(Map& map) {
    return map.findChild<QVellora::MapPrivate*>()->engineMap().getStyle();
}

// The layer has to exist, since the pointer is followed unchecked. Only the value is returned; a
// test that must tell a constant from an expression reads the property's kind itself.
vlr::Value paint(Map& map, const char* layer, const char* name) {
    return styleOf(map).getLayer(layer)->getProperty(name).value;
}

// The engine reads a colour back as an array of five: the operator name, three channels from 0 to
// 255 and alpha from 0 to 1. Opaque red is ["rgba", 255, 0, 0, 1].
vlr::Value rgba(double r, double g, double b, double a) {
    return vlr::ValueArray{std::string("rgba"), r, g, b, a};
}

// A map on the demo style, without a renderer.
struct DemoMap {
    // The member below is initialised before this body runs, so the map already exists when the
    // style is set.
    DemoMap() { map.setStyleJson(vlr::test::demoStyle()); }
    Map map{nullptr, Settings(), QSize(256, 256)};
};

// Data is a QVariant and not bytes, so that a test can also pass a type the source does not take.
QVariantMap geojsonSource(const QVariant& data) {
    return {{QStringLiteral("type"), QStringLiteral("geojson")}, {QStringLiteral("data"), data}};
}

// Corner i is the pair (i, i), so corners(4) gives (0, 0), (1, 1), (2, 2), (3, 3). All differ,
// which lets a test see which corner changed.
QVariantList corners(int count) {
    QVariantList list;
    for (int i = 0; i < count; ++i) {
        // The pair is wrapped in a QVariant to be appended as one element. A bare QVariantList
        // would pick the overload that joins lists, and corners(4) would become eight loose
        // numbers.
        list.append(QVariant(QVariantList{double(i), double(i)}));
    }
    return list;
}

} // namespace

TEST(MapStyle, Sources) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    EXPECT_TRUE(map.sourceExists(QStringLiteral("natural-earth")));
    EXPECT_FALSE(map.sourceExists(QStringLiteral("shapes")));

    map.addSource(QStringLiteral("shapes"), geojsonSource(square));
    ASSERT_TRUE(map.sourceExists(QStringLiteral("shapes")));
    // The assertion above guards this dereference, as a source that was not added would have no
    // object to ask.
    EXPECT_NE(styleOf(map).getSource("shapes")->getType(), vlr::style::SourceType::Vector);

    // A source whose parameters do not convert.
    map.addSource(QStringLiteral("broken"), {{QStringLiteral("type"), QStringLiteral("geojson")}});
    EXPECT_FALSE(map.sourceExists(QStringLiteral("broken")));
    // Comparing the whole list also shows that adding "shapes" logged no such line.
    EXPECT_EQ(log.with("Unable to add source with id"),
              std::vector<std::string>{
                  R"(Unable to add source with id "broken" : GeoJSON source must have a data value)"});

    // The engine refuses a second source of one id.
    try {
        // Parameters that do not convert are only logged, but a duplicate id throws through
        // addSource, so a caller has to be ready for both. FAIL is reached only when nothing was
        // thrown.
        map.addSource(QStringLiteral("shapes"), geojsonSource(square));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Source shapes already exists");
    }

    // A source that a layer uses stays.
    map.removeSource(QStringLiteral("natural-earth"));
    EXPECT_TRUE(map.sourceExists(QStringLiteral("natural-earth")));
    // No layer draws from this source, so unlike the one above it really goes.
    map.removeSource(QStringLiteral("shapes"));
    EXPECT_FALSE(map.sourceExists(QStringLiteral("shapes")));
    // Removing an unknown id has no result to compare; the step passes by not throwing.
    map.removeSource(QStringLiteral("never there"));
}

TEST(MapStyle, UpdateSource) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;

    // An unknown id adds the source, with the messages of adding.
    map.updateSource(QStringLiteral("added"),
                     geojsonSource(QByteArray(R"({"type": "FeatureCollection", "features": []})")));
    EXPECT_TRUE(map.sourceExists(QStringLiteral("added")));
    map.updateSource(QStringLiteral("unconvertible"), {{QStringLiteral("type"), QStringLiteral("nonsense")}});
    // A count of one means that the successful add of "added" logged nothing.
    EXPECT_EQ(log.with("Unable to add source with id").size(), 1u);
    EXPECT_TRUE(log.contains(R"(Unable to add source with id "unconvertible" : invalid source type)"));

    // GeoJSON takes new data; data that does not read is dropped without a word.
    auto* geojson = dynamic_cast<vlr::style::GeoJSONSource*>(styleOf(map).getSource("added"));
    // The cast gives null for any other source type, and the test must stop there because
    // everything below goes through this pointer.
    ASSERT_NE(geojson, nullptr);
    // The data is fetched through impl() again after each update, so no comparison rests on a
    // reference taken before the change.
    const auto before = geojson->impl().data;
    map.updateSource(QStringLiteral("added"), geojsonSource(square));
    const auto updated = geojson->impl().data;
    EXPECT_NE(updated, before);
    // The failed add above has already logged such a line, so the two dropped updates are measured
    // against this count and not against zero.
    const auto logged = log.with("Unable to").size();
    // Both updates are dropped whole: the first has a string where bytes are expected, the second
    // has no data at all. Its URL is not taken either, so getURL stays empty.
    map.updateSource(QStringLiteral("added"), geojsonSource(QStringLiteral("not bytes")));
    map.updateSource(QStringLiteral("added"),
                     {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/x")}});
    EXPECT_EQ(geojson->impl().data, updated);
    EXPECT_FALSE(geojson->getURL().has_value());
    EXPECT_EQ(log.with("Unable to").size(), logged);

    // A vector source does not change.
    map.updateSource(QStringLiteral("natural-earth"),
                     {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/x")}});
    // Here the refusal is logged, unlike the dropped GeoJSON data above, and it does not throw.
    EXPECT_EQ(
        log.with("Unable to update source:"),
        std::vector<std::string>{"Unable to update source: only GeoJSON and Image sources are mutable."});

    // An image source takes a URL and exactly four corners.
    const QVariantMap image{{QStringLiteral("type"), QStringLiteral("image")},
                            {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/a.png")},
                            {QStringLiteral("coordinates"), corners(4)}};
    map.addSource(QStringLiteral("picture"), image);
    auto* picture = dynamic_cast<vlr::style::ImageSource*>(styleOf(map).getSource("picture"));
    ASSERT_NE(picture, nullptr);
    // Kept for comparison, since the next update must leave the corners as they are.
    const auto original = picture->getCoordinates();
    map.updateSource(QStringLiteral("picture"),
                     {{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9/b.png")},
                      {QStringLiteral("coordinates"), corners(3)}});
    // The two parts are applied separately: three corners are too few and are ignored, yet the URL
    // sent with them is taken.
    EXPECT_EQ(picture->getURL(), std::optional<std::string>("http://127.0.0.1:9/b.png"));
    EXPECT_EQ(picture->getCoordinates(), original);

    // Starts as (0, 0), (1, 1), (2, 2), (3, 3). Corner 0 then gets a real new position and corner
    // 2 something that is no pair, while the count stays four so that the list is accepted.
    QVariantList moved = corners(4);
    moved[0] = QVariantList{20.0, 10.0};
    moved[2] = QStringLiteral("not a corner");
    map.updateSource(QStringLiteral("picture"), {{QStringLiteral("coordinates"), moved}});
    const auto now = picture->getCoordinates();
    // The parameters give longitude first and LatLng takes latitude first, so [20, 10] arrives as
    // LatLng(10, 20).
    EXPECT_EQ(now[0], vlr::LatLng(10.0, 20.0));
    EXPECT_EQ(now[1], vlr::LatLng(1.0, 1.0));
    // A corner that cannot be read becomes (0, 0). It neither keeps its earlier (2, 2) nor makes
    // the whole update fail.
    EXPECT_EQ(now[2], vlr::LatLng(0.0, 0.0));
    // An update without a URL leaves the one set before.
    EXPECT_EQ(picture->getURL(), std::optional<std::string>("http://127.0.0.1:9/b.png"));
}

TEST(MapStyle, Layers) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    // The annotations' points layer joins every style, on top.
    const QString points = QStringLiteral("org.vellora.annotations.points");
    // The ids run from the bottom layer to the top one. The index checks below count on these
    // seven demo layers and the points layer.
    EXPECT_EQ(map.layerIds(),
              (QStringList{QStringLiteral("ocean"), QStringLiteral("countries"), QStringLiteral("borders"),
                           QStringLiteral("places"), QStringLiteral("border-labels"),
                           QStringLiteral("country-names"), QStringLiteral("place-names"), points}));

    map.addSource(QStringLiteral("shapes"), geojsonSource(square));
    // The id argument wins over one in the parameters.
    map.addLayer(
        QStringLiteral("shape"),
        {{QStringLiteral("id"), QStringLiteral("other")},
         {QStringLiteral("type"), QStringLiteral("fill")},
         {QStringLiteral("source"), QStringLiteral("shapes")},
         {QStringLiteral("paint"), QVariantMap{{QStringLiteral("fill-color"), QColor(0, 0, 255, 128)}}}},
        QStringLiteral("borders"));
    EXPECT_TRUE(map.layerExists(QStringLiteral("shape")));
    EXPECT_FALSE(map.layerExists(QStringLiteral("other")));
    // "ocean" and "countries" hold 0 and 1, so the new layer takes 2 and pushes "borders" up to 3.
    EXPECT_EQ(map.layerIds().indexOf(QStringLiteral("shape")), 2);
    // The colour reached the engine with Qt's alpha, premultiplied there and read back straight.
    const vlr::Value fill = paint(map, "shape", "fill-color");
    const auto* colour = fill.getIf<vlr::ValueArray>();
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(colour->size(), 5u);
    // Index 0 is the operator name, so 3 is blue and 4 is alpha. Alpha 128 of 255 is about 0.502;
    // blue is multiplied by it on the way in and divided again on the way out, hence the
    // tolerances.
    EXPECT_NEAR((*colour)[3].get<double>(), 255.0, 1.0);
    EXPECT_NEAR((*colour)[4].get<double>(), 0.5, 0.01);

    // On top without a before-id, and also before one that is not there.
    map.addLayer(QStringLiteral("top"), {{QStringLiteral("type"), QStringLiteral("background")}});
    map.addLayer(QStringLiteral("past"), {{QStringLiteral("type"), QStringLiteral("background")}},
                 QStringLiteral("nowhere"));
    // Seven demo layers and "shape" fill 0 to 7, so mid(8) starts at the points layer. Layers
    // added without a usable before-id therefore end up above the annotations, in the order of
    // adding.
    EXPECT_EQ(map.layerIds().mid(8), (QStringList{points, QStringLiteral("top"), QStringLiteral("past")}));

    // A missing type is found while the parameters are converted and is only logged; the duplicate
    // id below gets as far as the engine and throws.
    map.addLayer(QStringLiteral("untyped"), {});
    EXPECT_FALSE(map.layerExists(QStringLiteral("untyped")));
    EXPECT_TRUE(log.contains(R"(Unable to add layer with id "untyped" : layer must have a type)"));
    try {
        map.addLayer(QStringLiteral("top"), {{QStringLiteral("type"), QStringLiteral("background")}});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Layer top already exists");
    }

    map.removeLayer(QStringLiteral("shape"));
    // An unknown id is passed over without an exception.
    map.removeLayer(QStringLiteral("nowhere"));
    EXPECT_FALSE(map.layerExists(QStringLiteral("shape")));

    Map empty(nullptr, Settings(), QSize(64, 64));
    empty.setStyleJson(emptyStyle);
    EXPECT_EQ(empty.layerIds(), QStringList{points});
}

TEST(MapStyle, Filters) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    const QString countries = QStringLiteral("countries");
    // An expression is a list whose first element is the operator, and operands may be lists
    // themselves: ["==", ["get", "continent"], "Europe"].
    const QVariantList europe{QStringLiteral("=="),
                              QVariantList{QStringLiteral("get"), QStringLiteral("continent")},
                              QStringLiteral("Europe")};

    // A layer without a filter answers with an invalid QVariant, which is also how a removed
    // filter reads below.
    EXPECT_FALSE(map.getFilter(countries).isValid());
    map.setFilter(countries, europe);
    EXPECT_EQ(map.getFilter(countries), QVariant(europe));

    // A list that does not convert keeps the filter.
    map.setFilter(countries, QVariantList{QStringLiteral("no-such-operator"), 1});
    ASSERT_EQ(log.with("Error parsing filter:").size(), 1u);
    EXPECT_EQ(map.getFilter(countries), QVariant(europe));

    // Removed by an invalid variant and by an empty list.
    for (const QVariant& none : {QVariant(), QVariant(QVariantList())}) {
        // Set again in each pass, as otherwise the second pass would find no filter left to
        // remove.
        map.setFilter(countries, europe);
        map.setFilter(countries, none);
        EXPECT_FALSE(map.getFilter(countries).isValid());
    }

    // Legacy filters read back as written, integers of a style document included.
    map.setStyleJson(QStringLiteral(R"({"version": 8, "sources": {"s": {"type": "geojson", "data":
        {"type": "FeatureCollection", "features": []}}}, "layers": [{"id": "l", "type": "fill", "source": "s",
        "filter": ["all", ["==", "rank", 3], ["in", "name", "a", "b"], ["==", "rank", -2.5]]}]})"));
    // Loading this document replaced the demo style. The flat form comes back unchanged, with "in"
    // still followed by its key and then the values, and is not rewritten as a "get" expression.
    EXPECT_EQ(map.getFilter(QStringLiteral("l")),
              QVariant(QVariantList{QStringLiteral("all"),
                                    QVariantList{QStringLiteral("=="), QStringLiteral("rank"), qulonglong(3)},
                                    QVariantList{QStringLiteral("in"), QStringLiteral("name"),
                                                 QStringLiteral("a"), QStringLiteral("b")},
                                    QVariantList{QStringLiteral("=="), QStringLiteral("rank"), -2.5}}));

    map.setFilter(QStringLiteral("nowhere"), europe);
    // Setting and getting each log the missing layer, which gives the two equal lines below. The
    // returned value alone does not tell a missing layer from one without a filter.
    EXPECT_FALSE(map.getFilter(QStringLiteral("nowhere")).isValid());
    EXPECT_EQ(log.with("Layer not found:"),
              (std::vector<std::string>{R"(Layer not found: "nowhere")", R"(Layer not found: "nowhere")"}));
}

TEST(MapStyle, Properties) {
    DemoMap demo;
    auto& map = demo.map;
    vlr::test::LogLines log;
    const QString ocean = QStringLiteral("ocean");
    // A NullValue in expected marks a case whose result is an expression; for those the kind is
    // compared instead of a value.
    struct Case {
        const char* name;
        const char* property;
        QVariant value;
        vlr::Value expected;
    };
    // Text is tried as JSON first. "1" becomes the number 1.0 and the bracketed text an
    // expression, while "#ff0000" and "red" are no JSON and are used as plain strings.
    const std::vector<Case> cases = {
        {"colour text that is not JSON", "background-color", QStringLiteral("#ff0000"), rgba(255, 0, 0, 1)},
        {"colour name", "background-color", QStringLiteral("red"), rgba(255, 0, 0, 1)},
        {"QColor", "background-color", QColor(Qt::green), rgba(0, 255, 0, 1)},
        {"JSON number text", "background-opacity", QStringLiteral("1"), 1.0},
        {"number", "background-opacity", 0.25, 0.25},
        {"JSON expression text", "background-opacity",
         QStringLiteral(R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 1])"), vlr::NullValue()},
    };
    for (const auto& c : cases) {
        // Layout and paint go through one setter.
        for (const bool layout : {false, true}) {
            // The property names in the table are all paint properties, so the layout setter
            // accepting them shows that it does not check the group.
            const bool set = layout ? map.setLayoutProperty(ocean, QString::fromLatin1(c.property), c.value)
                                    : map.setPaintProperty(ocean, QString::fromLatin1(c.property), c.value);
            EXPECT_TRUE(set) << c.name;
            const auto property = styleOf(map).getLayer("ocean")->getProperty(c.property);
            if (c.expected.is<vlr::NullValue>()) {
                EXPECT_EQ(property.kind, vlr::style::StyleProperty::Kind::Expression) << c.name;
            } else {
                EXPECT_EQ(property.value, c.expected) << c.name;
            }
        }
    }
    EXPECT_TRUE(map.setLayoutProperty(ocean, QStringLiteral("visibility"), QStringLiteral("none")));
    EXPECT_EQ(styleOf(map).getLayer("ocean")->getVisibility(), vlr::style::VisibilityType::None);
    EXPECT_TRUE(log.with("Error setting property").empty());

    // Holds what the last case left, the interpolate expression, to show that the refused calls
    // below do not touch it.
    const auto opacity = paint(map, "ocean", "background-opacity");
    // "half" is not JSON, so it goes on as a string, which an opacity cannot take. The next call
    // fails differently: the layer has no such property.
    EXPECT_FALSE(map.setPaintProperty(ocean, QStringLiteral("background-opacity"), QStringLiteral("half")));
    EXPECT_FALSE(map.setPaintProperty(ocean, QStringLiteral("fill-color"), QStringLiteral("red")));
    EXPECT_EQ(log.with("Error setting property").size(), 2u);
    EXPECT_TRUE(log.contains(
        R"(Error setting property "fill-color" on layer "ocean" : "layer doesn't support this property")"));
    EXPECT_EQ(paint(map, "ocean", "background-opacity"), opacity);

    // A missing layer also returns false but logs its own message, so it is not among the two
    // errors counted above.
    EXPECT_FALSE(
        map.setPaintProperty(QStringLiteral("nowhere"), QStringLiteral("fill-color"), QStringLiteral("red")));
    EXPECT_TRUE(log.contains(R"(Layer not found: "nowhere")"));
}

TEST(MapStyle, Images) {
    DemoMap demo;
    auto& map = demo.map;
    auto& style = styleOf(map);
    // A null QImage is passed over without an exception and leaves no entry under its id.
    map.addImage(QStringLiteral("null"), QImage());
    EXPECT_FALSE(style.getImage("null").has_value());

    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 128));
    map.addImage(QStringLiteral("dot"), image);
    const auto added = style.getImage("dot");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ((*added)->pixelRatio, 1.0f);
    EXPECT_FALSE((*added)->sdf);
    // Must hold before the bytes are read: two pixels of four bytes are exactly the eight taken
    // below.
    ASSERT_EQ((*added)->image.size, vlr::Size(2, 1));
    // Premultiplied R, G, B, A.
    const std::uint8_t* bytes = (*added)->image.data.get();
    // The opaque red pixel is unchanged. In the second, blue becomes 255 * 128 / 255 = 128, equal
    // to its alpha. The bytes are widened to int so that a failure prints numbers and not
    // characters.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 8), (std::vector<int>{255, 0, 0, 255, 0, 0, 128, 128}));

    map.removeImage(QStringLiteral("dot"));
    EXPECT_FALSE(style.getImage("dot").has_value());
}

namespace {

// Kept apart from the hosts because they are destroyed with the map and their record is read
// afterwards. Two hosts write into one list, which shows their calls in order.
struct HostCalls {
    std::vector<std::string> calls;
    QVellora::CustomLayerRenderParameters last;
};

class RecordingHost final : public QVellora::CustomLayerHostInterface {
public:
    explicit RecordingHost(HostCalls& calls)
        : calls_(calls) {}
    // Recording the destruction lets the test see when the map gives up the host it was handed.
    ~RecordingHost() override { calls_.calls.push_back("destroyed"); }
    void initialize() override { calls_.calls.push_back("initialize"); }
    void render(const QVellora::CustomLayerRenderParameters& parameters) override {
        calls_.calls.push_back("render");
        calls_.last = parameters;
    }
    void deinitialize() override { calls_.calls.push_back("deinitialize"); }

private:
    // Only a reference, and the destructor still writes through it, so the HostCalls must outlive
    // every host that uses it.
    HostCalls& calls_;
};

} // namespace

TEST(MapStyle, CustomLayer) {
    // Declared outside the block so that it is still there when the closing brace destroys the map
    // and its hosts.
    HostCalls calls;
    {
        DemoMap demo;
        auto& map = demo.map;
        // The unique_ptr hands the host over to the map; the test keeps no pointer and watches it
        // through calls alone.
        map.addCustomLayer(QStringLiteral("custom"), std::make_unique<RecordingHost>(calls),
                           QStringLiteral("borders"));
        EXPECT_EQ(map.layerIds().indexOf(QStringLiteral("custom")), 2);
        auto* layer = dynamic_cast<vlr::style::CustomLayer*>(styleOf(map).getLayer("custom"));
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(map.setLayoutProperty(QStringLiteral("custom"), QStringLiteral("visibility"),
                                          QStringLiteral("none")));

        // The engine's host forwards to the application's, with the camera but no matrix.
        auto& host = *static_cast<const vlr::style::CustomLayer::Impl&>(*layer->baseImpl).host;
        // No renderer exists to run the layer, so the test makes the renderer's calls itself, in
        // the order initialize, render, deinitialize.
        host.initialize();
        vlr::style::CustomLayerFrameParameters frame;
        // Each field gets its own number, so two fields swapped in the forwarding would show in
        // the comparison below.
        frame.width = 1;
        frame.height = 2;
        frame.latitude = 3;
        frame.longitude = 4;
        frame.zoom = 5;
        frame.bearing = 6;
        frame.pitch = 7;
        frame.fieldOfView = 8;
        frame.projectionMatrix.fill(9);
        host.render(frame);
        // This leaves no entry in the record: the expected list goes straight from "render" to
        // "deinitialize".
        host.contextLost();
        host.deinitialize();
        const auto& p = calls.last;
        EXPECT_EQ((std::vector<double>{p.width, p.height, p.latitude, p.longitude, p.zoom, p.bearing, p.pitch,
                                       p.fieldOfView}),
                  (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
        // This host is never initialised or rendered, so its only entry is the second "destroyed"
        // at the end.
        map.addCustomLayer(QStringLiteral("on top"), std::make_unique<RecordingHost>(calls));
        EXPECT_EQ(map.layerIds().last(), QStringLiteral("on top"));
    }
    // The application's hosts go with the map.
    EXPECT_EQ(calls.calls,
              (std::vector<std::string>{"initialize", "render", "deinitialize", "destroyed", "destroyed"}));
}
