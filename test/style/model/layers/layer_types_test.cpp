/*
 * Checks ten style layer types through the interface they share, in which properties are set and
 * read by name as JSON text. The first test goes straight to the static tables that turn a name
 * into an id. The others build layers through the layer manager, set JSON on them and inspect what
 * comes back: the property read by name, the serialized form, a clone, or baseImpl, the shared
 * immutable implementation that holds the layer's state. Most expectations stand in tables of
 * cases, with a fresh layer for each row so that no row depends on another.
 */
#include "layer_test_util.hpp"

#include <vlr/style/layer_manager.hpp>
#include <vlr/style/layers/background_layer.hpp>
#include <vlr/style/layers/circle_layer.hpp>
#include <vlr/style/layers/fill_extrusion_layer.hpp>
#include <vlr/style/layers/fill_layer.hpp>
#include <vlr/style/layers/heatmap_layer.hpp>
#include <vlr/style/layers/hillshade_layer.hpp>
#include <vlr/style/layers/line_layer.hpp>
#include <vlr/style/layers/location_indicator_layer.hpp>
#include <vlr/style/layers/raster_layer.hpp>
#include <vlr/style/layers/symbol_layer.hpp>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <set>
#include <string_view>

using namespace vlr;
using namespace vlr::style;
using vlr::test::jsonText;
using vlr::test::setJSON;

namespace {

// ASSERT macros need a function returning void, so a failed creation is recorded here with the
// converter's message and the null pointer still goes back to the caller.
std::unique_ptr<Layer> makeLayer(const std::string& type, const std::string& id = "layer") {
    // The same document serves each type. A location indicator ignores the source in it, which the
    // serialization test relies on.
    const auto document = test::parseJSON(R"({"source": "streets"})");
    conversion::ConversionError error;
    auto layer = LayerManager::get().createLayer(type, id, conversion::GenericValue(document), error);
    EXPECT_TRUE(layer) << type << ": " << error.message;
    return layer;
}

// Checks one type's table against the rules a search by hash depends on: stored hashes match the
// names, rows are sorted, and each name leads back to its own row. The ASSERT inside leaves only
// this function, so the types after it are still checked.
template <class LayerT> void checkTable(std::size_t expectedSize) {
    using Table = typename LayerT::Table;
    const auto& table = Table::table;
    const std::string type = LayerT::Impl::typeInfo.type;
    EXPECT_EQ(table.size(), expectedSize) << type;
    std::set<unsigned> ids;
    const PropertyTableEntry* previous = nullptr;
    for (const PropertyTableEntry& entry : table) {
        // The hash is stored in the table and not computed on lookup of the row, so it has to be
        // held against the name. An entry whose name changed without its hash could no longer be
        // found.
        EXPECT_EQ(entry.hash, fnv1a64(entry.name)) << entry.name;
        // Comparing addresses and not contents also catches a name listed twice, since find can
        // return only one of the two rows.
        EXPECT_EQ(table.find(entry.name), &entry) << entry.name;
        if (previous) {
            // Rows ascend by hash, and rows with equal hashes ascend by name. Both comparisons are
            // strict, so a repeated row fails. The string_view makes the second one compare text
            // and not pointers.
            EXPECT_TRUE(previous->hash < entry.hash ||
                        (previous->hash == entry.hash && std::string_view(previous->name) < entry.name));
        }
        previous = &entry;
        ids.insert(entry.id);
        // A transition id names the paint property P ids lower.
        if (Table::isTransition(entry.id)) {
            const auto paint = std::find_if(table.begin(), table.end(), [&](const PropertyTableEntry& other) {
                // For fill, with 7 paint properties, "fill-antialias-transition" has id 7, and 7 -
                // 7 = 0 is the id of "fill-antialias".
                return other.id == entry.id - Table::paintCount;
            });
            // Must stop here on a miss, because the next line dereferences the iterator.
            ASSERT_NE(paint, table.end());
            EXPECT_EQ(std::string(paint->name) + "-transition", entry.name);
        }
    }
    // With expectedSize distinct unsigned ids and a largest one of expectedSize - 1, no gap is
    // possible: 15 different ids up to 14 can only be 0 to 14.
    EXPECT_EQ(ids.size(), expectedSize) << type << ": ids are dense";
    EXPECT_EQ(*ids.rbegin(), expectedSize - 1) << type;
    // "fill" and "-transition" are pieces of real names, so they show that a lookup needs the
    // complete name. "visibility" and "source" belong to layers in general and are not in the
    // tables of the types.
    for (const char* absent : {"", "visibility", "source", "fill", "-transition"}) {
        EXPECT_EQ(table.find(absent), nullptr) << type << " " << absent;
    }
}

TEST(LayerTypes, PropertyTablesSearchedByHash) {
    checkTable<BackgroundLayer>(6);
    checkTable<CircleLayer>(23);
    checkTable<FillLayer>(15);
    checkTable<FillExtrusionLayer>(16);
    checkTable<HeatmapLayer>(10);
    checkTable<HillshadeLayer>(12);
    checkTable<LineLayer>(27);
    checkTable<LocationIndicatorLayer>(23);
    checkTable<RasterLayer>(16);
    checkTable<SymbolLayer>(71);
    // Ids follow the names alphabetically: paint first, then transitions, then layout.
    EXPECT_EQ(FillLayer::Table::table.find("fill-antialias")->id, 0);
    EXPECT_EQ(FillLayer::Table::table.find("fill-antialias-transition")->id, 7);
    EXPECT_EQ(FillLayer::Table::table.find("fill-sort-key")->id, 14);
    EXPECT_EQ(SymbolLayer::Table::table.find("icon-allow-overlap")->id, 28);
    EXPECT_EQ(SymbolLayer::Table::table.find("text-writing-mode")->id, 70);
    // The images of a location indicator are layout properties, so this one comes after the 10
    // paint properties and their 10 transitions, and has no transition of its own.
    EXPECT_EQ(LocationIndicatorLayer::Table::table.find("bearing-image")->id, 20);
    EXPECT_EQ(LineLayer::Table::table.find("line-cap")->id, 22);
}

// Sets one property on a new layer for each row, then checks either that the layer was left
// untouched with the expected error, or what it reads back and how often the observer was told.
TEST(LayerTypes, SetAndReadBackByName) {
    using Kind = StyleProperty::Kind;
    struct Case {
        const char* type;
        const char* name;
        const char* json;
        // Either the error, or the kind and (when given) the text read back.
        const char* error;
        // Compared only when the row has no error; rows with an error carry Undefined to fill the
        // column.
        Kind kind;
        // Null leaves the text unchecked, so only the kind is compared.
        const char* readBack;
        // Observer calls counted after the same value has been set twice. Transitions expect 0
        // because storing one does not notify the observer.
        int changes;
    };
    // Marks a row that has to succeed; the loop tells the two sorts of row apart by this null
    // pointer.
    constexpr const char* ok = nullptr;
    // Several rows show values changed on the way in. A bearing is wrapped into one turn, so 370
    // reads back as 10 and -90 as 270. A single icon padding of 3 becomes [3,3,3,3]. A plain
    // colour is reported as an rgba expression, and a feature value is wrapped in the conversion
    // its property needs, such as to-color or to-string. Text with a {token} becomes an
    // expression, while "Main Street" stays a constant.
    const Case cases[] = {
        {"fill", "fill-color", R"("red")", ok, Kind::Expression, R"(["rgba",255,0,0,1])", 1},
        {"fill", "fill-color", R"(["get", "c"])", ok, Kind::Expression, R"(["to-color",["get","c"]])", 1},
        {"fill", "fill-translate", R"(["get", "c"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"fill", "fill-antialias", R"(["get", "c"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"fill", "fill-sort-key", "3", ok, Kind::Constant, "3", 1},
        {"fill", "fill-sort-key-transition", R"({"duration": 3})", "layer doesn't support this property",
         Kind::Undefined, nullptr, 0},
        {"fill", "fill-opacity-transition", R"({"duration": 300})", ok, Kind::Transition,
         R"({"duration":300})", 0},
        {"fill", "fill-opacity-transition", "300", "transition must be an object", Kind::Undefined, nullptr,
         0},
        {"line", "line-join", R"(["get", "j"])", ok, Kind::Expression, R"(["to-string",["get","j"]])", 1},
        {"line", "line-cap", R"(["get", "j"])", "data expressions not supported", Kind::Undefined, nullptr,
         0},
        {"line", "line-cap", R"("round")", ok, Kind::Constant, R"("round")", 1},
        {"line", "line-dasharray", "[2]", ok, Kind::Constant, "[2]", 1},
        {"line", "line-gradient", R"("red")", "color ramp must be an expression", Kind::Undefined, nullptr,
         0},
        {"line", "line-gradient", R"(["interpolate", ["linear"], ["line-progress"], 0, "blue", 1, "red"])",
         ok, Kind::Expression, nullptr, 1},
        {"line", "line-gradient", R"(["interpolate", ["linear"], ["zoom"], 0, "blue", 1, "red"])",
         "zoom expressions not supported", Kind::Undefined, nullptr, 0},
        {"line", "line-gradient-transition", R"({"delay": 20})", ok, Kind::Transition, R"({"delay":20})", 0},
        {"circle", "circle-pitch-alignment", R"("auto")", ok, Kind::Constant, R"("auto")", 1},
        {"circle", "circle-pitch-scale", R"("auto")", "value must be a valid enumeration value",
         Kind::Undefined, nullptr, 0},
        {"circle", "circle-radius", R"(["get", "r"])", ok, Kind::Expression, nullptr, 1},
        {"circle", "circle-pitch-scale", R"(["get", "r"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"circle", "circle-translate", "[1, 2]", ok, Kind::Constant, "[1,2]", 1},
        {"heatmap", "heatmap-color", R"("red")", "color ramp must be an expression", Kind::Undefined, nullptr,
         0},
        {"heatmap", "heatmap-color",
         R"(["interpolate", ["linear"], ["heatmap-density"], 0, "blue", 1, ["get", "c"]])",
         "data expressions not supported", Kind::Undefined, nullptr, 0},
        {"heatmap", "heatmap-weight", R"(["get", "w"])", ok, Kind::Expression, nullptr, 1},
        {"heatmap", "heatmap-intensity", R"(["get", "w"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"hillshade", "hillshade-illumination-anchor", R"("map")", ok, Kind::Constant, R"("map")", 1},
        {"hillshade", "hillshade-exaggeration", R"(["get", "x"])", "data expressions not supported",
         Kind::Undefined, nullptr, 0},
        {"raster", "raster-resampling", R"("nearest")", ok, Kind::Constant, R"("nearest")", 1},
        {"raster", "raster-resampling", R"("cubic")", "value must be a valid enumeration value",
         Kind::Undefined, nullptr, 0},
        {"raster", "raster-opacity", R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 1])", ok,
         Kind::Expression, nullptr, 1},
        {"background", "background-pattern", R"("{name}")", ok, Kind::Constant, nullptr, 1},
        {"background", "background-opacity", R"(["get", "o"])", "data expressions not supported",
         Kind::Undefined, nullptr, 0},
        {"location-indicator", "bearing", "370", ok, Kind::Constant, "10", 1},
        {"location-indicator", "bearing", "-90", ok, Kind::Constant, "270", 1},
        {"location-indicator", "location", "[52.5, 13.4, 0]", ok, Kind::Constant, "[52.5,13.4,0]", 1},
        {"location-indicator", "location", "[52.5, 13.4]", "value must be an array of 3 numbers",
         Kind::Undefined, nullptr, 0},
        {"location-indicator", "location", "[95, 13.4, 0]", "latitude must be between -90 and 90",
         Kind::Undefined, nullptr, 0},
        {"location-indicator", "location", R"(["literal", [1, 2, 3]])", "value must be an array of 3 numbers",
         Kind::Undefined, nullptr, 0},
        {"location-indicator", "top-image-size-transition", R"({"duration": 1})", ok, Kind::Transition,
         nullptr, 0},
        {"location-indicator", "bearing-image-transition", R"({"duration": 1})",
         "layer doesn't support this property", Kind::Undefined, nullptr, 0},
        {"symbol", "text-size", R"(["get", "s"])", ok, Kind::Expression, nullptr, 1},
        {"symbol", "symbol-spacing", R"(["get", "s"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"symbol", "text-line-height", R"(["get", "s"])", "data expressions not supported", Kind::Undefined,
         nullptr, 0},
        {"symbol", "text-field", R"("{name}")", ok, Kind::Expression, nullptr, 1},
        {"symbol", "icon-image", R"("{icon}-15")", ok, Kind::Expression, nullptr, 1},
        {"symbol", "text-size", R"("big")", "value must be a number", Kind::Undefined, nullptr, 0},
        {"symbol", "icon-padding", "3", ok, Kind::Expression, "[3,3,3,3]", 1},
        {"symbol", "icon-text-fit-padding", "[1, 2, 3, 4]", ok, Kind::Constant, "[1,2,3,4]", 1},
        {"symbol", "text-font", R"(["Noto Sans Regular"])", ok, Kind::Constant, R"(["Noto Sans Regular"])",
         1},
        {"symbol", "text-field", R"("Main Street")", ok, Kind::Constant, nullptr, 1},
        {"symbol", "symbol-placement", R"("line")", ok, Kind::Constant, R"("line")", 1},
        {"symbol", "text-color-transition", R"({"duration": 200})", ok, Kind::Transition, nullptr, 0},
    };
    for (const auto& c : cases) {
        auto layer = makeLayer(c.type);
        test::CountingLayerObserver observer;
        layer->setObserver(&observer);
        // Holding a share keeps the old implementation alive, so a new one cannot turn up at the
        // same address and pass for it in the comparison below.
        const auto before = layer->baseImpl;
        const std::string where = std::string(c.type) + " " + c.name + " " + c.json;
        const auto error = setJSON(*layer, c.name, c.json);
        if (c.error) {
            EXPECT_EQ(error, std::optional<std::string>(c.error)) << where;
            // A refused value must not even replace the implementation by an equal copy: this
            // compares pointers.
            EXPECT_EQ(layer->baseImpl, before) << where;
            EXPECT_EQ(observer.changes, 0) << where;
            continue;
        }
        ASSERT_EQ(error, std::nullopt) << where << ": " << error.value_or("");
        const StyleProperty property = layer->getProperty(c.name);
        EXPECT_EQ(property.kind, c.kind) << where;
        if (c.readBack) {
            EXPECT_EQ(jsonText(property.value), c.readBack) << where;
        }
        // Setting what is already there changes nothing.
        EXPECT_EQ(setJSON(*layer, c.name, c.json), std::nullopt) << where;
        // Checked after the second set, so a repeat that notified again would give 2 where 1 is
        // expected.
        EXPECT_EQ(observer.changes, c.changes) << where;
    }
}

// Properties set by name have to be sorted into "paint" and "layout" members, with transitions
// filed under paint beside the properties they belong to.
TEST(LayerTypes, SerializeFilesPaintAndLayout) {
    auto symbol = makeLayer("symbol");
    // A layer with nothing set has neither a "paint" nor a "layout" member, not even an empty one.
    EXPECT_EQ(symbol->serialize().get<PropertyMap>().size(), 3u) << "id, type and source only";
    setJSON(*symbol, "icon-color-transition", R"({"duration": 100})");
    setJSON(*symbol, "icon-allow-overlap", "true");
    setJSON(*symbol, "text-opacity", "0.5");
    const auto members = symbol->serialize().get<PropertyMap>();
    const auto paint = members.at("paint").get<PropertyMap>();
    EXPECT_EQ(paint.size(), 2u);
    EXPECT_EQ(jsonText(paint.at("icon-color-transition")), R"({"duration":100})");
    EXPECT_EQ(paint.at("text-opacity"), vlr::Value(0.5));
    EXPECT_EQ(jsonText(members.at("layout")), R"({"icon-allow-overlap":true})");

    auto location = makeLayer("location-indicator");
    EXPECT_EQ(location->getSourceID(), "") << "built from the id alone";
    setJSON(*location, "bearing-image", R"("arrow")");
    EXPECT_EQ(location->serialize().get<PropertyMap>().count("layout"), 1u);
}

// Each row names a type with one paint and one layout property. The clone takes over the layout
// value and the zoom range under its new id, but neither the paint value nor its transition.
TEST(LayerTypes, CloneKeepsLayoutAndDropsPaint) {
    for (const auto& [type, paint, layout] :
         {std::tuple{"fill", "fill-opacity", "fill-sort-key"},
          std::tuple{"circle", "circle-radius", "circle-sort-key"},
          std::tuple{"line", "line-width", "line-sort-key"},
          std::tuple{"symbol", "text-opacity", "symbol-spacing"},
          std::tuple{"location-indicator", "accuracy-radius", "shadow-image"}}) {
        auto layer = makeLayer(type);
        ASSERT_EQ(setJSON(*layer, paint, "8"), std::nullopt);
        setJSON(*layer, std::string(paint) + "-transition", R"({"duration": 8})");
        // The value must suit the property: an image name for "shadow-image" and a number for the
        // others. One side is made a std::string because comparing two char pointers would compare
        // addresses.
        setJSON(*layer, layout, layout == std::string("shadow-image") ? R"("shadow")" : "3");
        layer->setMinZoom(4);
        auto clone = layer->cloneWithId("copy");
        ASSERT_TRUE(clone);
        EXPECT_EQ(clone->getID(), "copy");
        EXPECT_EQ(clone->getMinZoom(), 4.0f);
        EXPECT_EQ(clone->getProperty(paint).kind, StyleProperty::Kind::Undefined) << type;
        EXPECT_EQ(clone->getProperty(std::string(paint) + "-transition").kind,
                  StyleProperty::Kind::Undefined);
        EXPECT_NE(clone->getProperty(layout).kind, StyleProperty::Kind::Undefined) << type;
        EXPECT_EQ(layer->getProperty(paint).kind, StyleProperty::Kind::Constant)
            << "the original keeps its paint";
    }
}

// Returns what a layer contributes to its layout key. The surrounding array keeps the output valid
// JSON when a type writes nothing: such a type gives "[]", while one with layout properties but
// none set gives "[{}]".
std::string layoutKey(const Layer& layer) {
    rapidjson::StringBuffer buffer;
    expression::JSONWriter writer(buffer);
    writer.StartArray();
    layer.baseImpl->stringifyLayout(writer);
    writer.EndArray();
    return buffer.GetString();
}

TEST(LayerTypes, LayoutKeys) {
    struct Case {
        const char* type;
        // Applied in this order, though the key does not follow it: the line row sets the miter
        // limit first and still expects "line-cap" in front. Paint properties such as "fill-color"
        // leave no trace in the key.
        std::vector<std::pair<const char*, const char*>> properties;
        // Null means that only the start of the object is checked, not how the image value is
        // written.
        const char* key;
    };
    const Case cases[] = {
        {"fill", {}, "[{}]"},
        {"fill", {{"fill-sort-key", "2"}, {"fill-color", R"("red")"}}, R"([{"fill-sort-key":2.0}])"},
        {"line",
         {{"line-miter-limit", "3"}, {"line-cap", R"("round")"}},
         R"([{"line-cap":"round","line-miter-limit":3.0}])"},
        {"circle", {{"circle-radius", "3"}}, "[{}]"},
        {"symbol", {{"symbol-placement", R"("line")"}}, R"([{"symbol-placement":"line"}])"},
        {"location-indicator", {{"bearing-image", R"("arrow")"}}, nullptr},
        {"fill-extrusion", {{"fill-extrusion-height", "3"}}, "[]"},
        {"heatmap", {{"heatmap-radius", "3"}}, "[]"},
        {"raster", {}, "[]"},
        {"hillshade", {}, "[]"},
        {"background", {}, "[]"},
    };
    for (const auto& c : cases) {
        auto layer = makeLayer(c.type);
        for (const auto& [name, json] : c.properties) {
            ASSERT_EQ(setJSON(*layer, name, json), std::nullopt) << name;
        }
        if (c.key) {
            EXPECT_EQ(layoutKey(*layer), c.key) << c.type;
        } else {
            EXPECT_NE(layoutKey(*layer).find(R"({"bearing-image":)"), std::string::npos) << layoutKey(*layer);
        }
    }
}

// Pins which changes force a new layout. A switch between a constant and a value read from
// features does for the types that support one, while a change from one constant paint value to
// another mostly does not. Patterns show that the types disagree: "a" against "b" differs for fill
// but not for fill-extrusion.
TEST(LayerTypes, LayoutDifferences) {
    struct Case {
        const char* type;
        const char* name;
        const char* first;
        const char* second;
        bool differs;
    };
    const char* feature = R"(["get", "v"])";
    const Case cases[] = {
        {"fill", "fill-opacity", "0.5", "1", false},
        {"fill", "fill-pattern", R"("a")", R"("b")", true},
        {"fill", "fill-opacity", "0.5", feature, true},
        {"fill", "fill-sort-key", "1", "2", true},
        {"fill-extrusion", "fill-extrusion-pattern", R"("a")", R"("b")", false},
        {"fill-extrusion", "fill-extrusion-pattern", R"("a")", R"(["get", "p"])", true},
        {"line", "line-width", "1", "2", false},
        {"line", "line-width", "1", feature, true},
        {"line", "line-gradient", "null",
         R"(["interpolate", ["linear"], ["line-progress"], 0, "blue", 1, "red"])", false},
        {"line", "line-cap", R"("round")", R"("square")", true},
        {"circle", "circle-radius", "5", "8", false},
        {"circle", "circle-radius", "5", feature, true},
        {"circle", "circle-sort-key", "5", "8", true},
        {"heatmap", "heatmap-opacity", "0.5", "1", false},
        {"heatmap", "heatmap-weight", "1", feature, true},
        {"hillshade", "hillshade-exaggeration", "0.1", "1", false},
        {"raster", "raster-opacity", "0.1", "1", false},
        {"location-indicator", "top-image", R"("a")", R"("b")", false},
        {"symbol", "text-opacity", "0.5", "1", false},
        {"symbol", "text-opacity", "0.5", feature, true},
        {"symbol", "symbol-spacing", "100", "200", true},
    };
    for (const auto& c : cases) {
        // Both get the same id and source from makeLayer, so the property set below is all that
        // can tell them apart.
        auto a = makeLayer(c.type);
        auto b = makeLayer(c.type);
        ASSERT_EQ(setJSON(*a, c.name, c.first), std::nullopt) << c.name << " " << c.first;
        ASSERT_EQ(setJSON(*b, c.name, c.second), std::nullopt) << c.name << " " << c.second;
        EXPECT_EQ(a->baseImpl->hasLayoutDifference(*b->baseImpl), c.differs) << c.type << " " << c.name;
        // The answer must not depend on which of the two is asked.
        EXPECT_EQ(b->baseImpl->hasLayoutDifference(*a->baseImpl), c.differs) << c.type << " " << c.name;
    }
    // Separately parsed filters of the same text differ, except for the types that never relayout.
    for (const auto& [type, differs] :
         {std::pair{"fill", true}, std::pair{"symbol", true}, std::pair{"line", true},
          std::pair{"hillshade", false}, std::pair{"raster", false}}) {
        auto a = makeLayer(type);
        auto b = makeLayer(type);
        setJSON(*a, "filter", R"(["has", "name"])");
        setJSON(*b, "filter", R"(["has", "name"])");
        EXPECT_EQ(a->baseImpl->hasLayoutDifference(*b->baseImpl), differs) << type;
        b->setVisibility(VisibilityType::None);
        // With the filter taken over from a, the visibility is what remains to set the two apart.
        b->setFilter(a->getFilter());
        EXPECT_EQ(a->baseImpl->hasLayoutDifference(*b->baseImpl), differs) << type << " by visibility";
    }
}

} // namespace
