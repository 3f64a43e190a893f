/*
 * Covers what layers have in common whatever their type: comparing type descriptions, finding the
 * source in style JSON, the table of property names, and the base properties. JSON text is parsed
 * and passed to setProperty, whose result is empty on success and otherwise carries a message. A
 * layer keeps its state in a shared implementation that setters replace, and an observer counts
 * the announcements. Some changes are deliberately silent, so tests check the count as well as the
 * value.
 */
#include "style_test_util.hpp"

#include <vlr/style/layer_factory.hpp>
#include <vlr/style/layer_observer.hpp>
#include <vlr/style/layer_properties.hpp>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <memory>
#include <string>

using namespace vlr;
using namespace vlr::style;
using vlr::test::PlainLayer;

namespace {

// The iterative flag makes RapidJSON parse without recursion, so deep nesting does not use up the
// call stack. A non-fatal check is used because a fatal one cannot appear in a function that
// returns a value.
rapidjson::Document json(const char* text) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text);
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

std::optional<std::string> set(Layer& layer, const std::string& name, const char* text) {
    // The document stays in a local until setProperty has returned, and only the message is copied
    // out of the error.
    const auto document = json(text);
    auto error = layer.setProperty(name, conversion::GenericValue(document));
    return error ? std::optional<std::string>(error->message) : std::nullopt;
}

class CountingObserver final : public LayerObserver {
public:
    void onLayerChanged(Layer&) override { ++changes; }
    int changes = 0;
};

// Describes a type that needs no source, for the tests in which source properties have to be
// ignored.
const LayerTypeInfo backgroundInfo{"background",
                                   LayerTypeInfo::Source::NotRequired,
                                   LayerTypeInfo::Pass3D::NotRequired,
                                   LayerTypeInfo::Layout::NotRequired,
                                   LayerTypeInfo::FadingTiles::NotRequired,
                                   LayerTypeInfo::CrossTileIndex::NotRequired,
                                   LayerTypeInfo::TileKind::NotRequired};

TEST(LayerTypeInfo, EqualByContent) {
    // The same text at another address than the literal: equality must compare the characters of
    // the type name and not the pointers.
    const std::string name = "test-fill";
    LayerTypeInfo copy = vlr::test::geometryLayerInfo;
    copy.type = name.c_str();
    EXPECT_EQ(copy, vlr::test::geometryLayerInfo);
    EXPECT_FALSE(vlr::test::rasterLayerInfo == vlr::test::geometryLayerInfo);
    // A single differing member is enough to make two descriptions unequal, even under the same
    // name.
    copy.crossTileIndex = LayerTypeInfo::CrossTileIndex::Required;
    EXPECT_FALSE(copy == vlr::test::geometryLayerInfo);
}

// A number, an object or a missing member gives no source and no error, so the caller cannot tell
// these cases apart.
TEST(LayerFactory, ReadsOnlyAStringSource) {
    struct Case {
        const char* json;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {R"({"source": "streets"})", "streets"},
        {R"({"source": 3})", std::nullopt},
        {R"({"source": {"url": "x"}})", std::nullopt},
        {R"({"id": "x"})", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto document = json(c.json);
        EXPECT_EQ(LayerFactory::getSource(conversion::GenericValue(document)), c.source) << c.json;
    }
}

// The background type's names, from which its table is built.
struct BackgroundColor : PaintProperty<Color> {
    static constexpr const char* name = "background-color";
    static Color defaultValue() { return {0, 0, 0, 1}; }
};
struct BackgroundPattern : CrossFadedPaintProperty<expression::Image> {
    static constexpr const char* name = "background-pattern";
    static expression::Image defaultValue() { return {}; }
};
struct BackgroundOpacity : PaintProperty<float> {
    static constexpr const char* name = "background-opacity";
    static float defaultValue() { return 1.0f; }
};

TEST(PropertyTable, BackgroundNamesInHashOrder) {
    // Declared out of alphabetical order on purpose: ids follow the names.
    using Table = LayerPropertyTable<PaintProperties<BackgroundOpacity, BackgroundColor, BackgroundPattern>,
                                     LayoutProperties<>>;
    struct Row {
        const char* name;
        std::uint8_t id;
        std::uint64_t hash;
    };
    // Sorted by rising hash, from 0x35 to 0xdb in the leading byte. IDs follow the alphabet
    // instead: color 0, opacity 1, pattern 2, and a transition adds 3 to its property's ID, so
    // color-transition is 3 and pattern-transition 5.
    const Row expected[] = {
        {"background-pattern", 2, 0x3520ba042a43b16aull},
        {"background-color", 0, 0x399986f4c4aec187ull},
        {"background-opacity-transition", 4, 0x8f32af3fc869934bull},
        {"background-color-transition", 3, 0x98804fff29d426e5ull},
        {"background-opacity", 1, 0xb061e11ae86e6ca5ull},
        {"background-pattern-transition", 5, 0xdb20915ff992c582ull},
    };
    // Has to stop the test on a mismatch, since the loop indexes the table by the length of the
    // expected list.
    ASSERT_EQ(Table::table.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PropertyTableEntry& entry = Table::table.entries()[i];
        EXPECT_STREQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.id, expected[i].id) << entry.name;
        EXPECT_EQ(entry.hash, expected[i].hash) << entry.name;
        // Compares addresses: the lookup must lead to the very entry at this position, not to an
        // equal one elsewhere.
        ASSERT_EQ(Table::table.find(expected[i].name), &entry);
    }
    // Near misses in case, length and spelling. "visibility" is absent too, although layers accept
    // that name, because it is not one of the type's own properties.
    for (const char* absent : {"", "background", "Background-color", "background-color ", "background-colour",
                               "visibility", "background-color-transitions"}) {
        EXPECT_EQ(Table::table.find(absent), nullptr) << absent;
    }
    // Positions in the declared order behind the alphabetical ids.
    EXPECT_EQ(Table::paintPositions[0], 1); // background-color
    EXPECT_EQ(Table::paintPositions[1], 0); // background-opacity
    EXPECT_EQ(Table::paintPositions[2], 2); // background-pattern
}

TEST(LayerBase, SettersCopyOnWriteAndNotify) {
    PlainLayer layer("roads", "streets");
    CountingObserver observer;
    layer.setObserver(&observer);
    // Keeps the first implementation alive, so the end of the test can show that the setters
    // worked on copies and left its defaults alone.
    const auto original = layer.baseImpl;

    layer.setSourceLayer("road");
    EXPECT_EQ(observer.changes, 0) << "the source layer is not announced";
    EXPECT_EQ(layer.getSourceLayer(), "road");
    layer.setMinZoom(2.0f);
    layer.setMinZoom(2.0f);
    layer.setMaxZoom(12.0f);
    layer.setVisibility(VisibilityType::None);
    layer.setVisibility(VisibilityType::None);
    // Five calls give three announcements: the repeated zoom and the repeated visibility change
    // nothing and stay silent.
    EXPECT_EQ(observer.changes, 3);
    EXPECT_EQ(original->minZoom, -INFINITY);
    EXPECT_EQ(original->visibility, VisibilityType::Visible);
    EXPECT_EQ(original->sourceLayer, "");
}

TEST(LayerBase, FiltersCompareByExpressionIdentity) {
    PlainLayer layer("roads", "streets");
    CountingObserver observer;
    layer.setObserver(&observer);
    EXPECT_EQ(set(layer, "filter", R"(["==", ["get", "class"], "street"])"), std::nullopt);
    EXPECT_EQ(set(layer, "filter", R"(["==", ["get", "class"], "street"])"), std::nullopt);
    // The JSON is the same both times, but each conversion builds a new expression and filters
    // compare by that object, so the second call counts as a change.
    EXPECT_EQ(observer.changes, 2) << "separately converted filters are different objects";
    const Filter kept = layer.getFilter();
    layer.setFilter(kept);
    EXPECT_EQ(observer.changes, 2);
    // Clearing the filter is one change; clearing it again compares equal and is silent, which
    // leaves the count at 3.
    layer.setFilter(Filter());
    layer.setFilter(Filter());
    EXPECT_EQ(observer.changes, 3);
}

TEST(LayerBase, BaseNamesBySetProperty) {
    struct Case {
        const char* name;
        const char* json;
        std::optional<std::string> error;
        // Zero in a row that succeeds is intended: source and source-layer are stored without
        // telling the observer.
        int changes;
    };
    const Case cases[] = {
        {"minzoom", R"("3")", "value must be a number", 0},
        {"maxzoom", "12", std::nullopt, 1},
        {"visibility", R"("none")", std::nullopt, 1},
        {"visibility", R"("hidden")", "value must be a valid enumeration value", 0},
        {"visibility", "1", "value must be a string", 0},
        {"source", R"("other")", std::nullopt, 0},
        {"source", "1", "value must be a string", 0},
        {"source-layer", R"("water")", std::nullopt, 0},
        {"filter", R"(["has", "name"])", std::nullopt, 1},
        {"line-color", R"("red")", "layer doesn't support this property", 0},
    };
    for (const auto& c : cases) {
        // Each row gets a fresh layer, so neither values nor counts carry over from the row
        // before.
        PlainLayer layer("roads", "streets");
        CountingObserver observer;
        layer.setObserver(&observer);
        const auto error = set(layer, c.name, c.json);
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name << " " << c.json;
        } else {
            EXPECT_EQ(error, std::nullopt) << c.name << " " << c.json << ": " << error.value_or("");
        }
        if (c.error) {
            continue;
        }
        EXPECT_EQ(observer.changes, c.changes) << c.name;
    }
    PlainLayer layer("roads", "streets");
    set(layer, "source", R"("other")");
    set(layer, "source-layer", R"("water")");
    set(layer, "maxzoom", "12");
    EXPECT_EQ(layer.getSourceID(), "other");
    EXPECT_EQ(layer.getSourceLayer(), "water");
    EXPECT_EQ(layer.getMaxZoom(), 12.0f);

    layer.setVisibility(VisibilityType::None);
    // A default-built RapidJSON value is null, which is how this test passes an undefined value.
    rapidjson::Value undefinedValue;
    // An undefined visibility makes the layer visible again.
    EXPECT_EQ(layer.setProperty("visibility", conversion::GenericValue(undefinedValue)), std::nullopt);
}

// On a type without a source both names are accepted without an error but have no effect: the
// implementation is not even copied. An empty result therefore does not prove that a value was
// stored.
TEST(LayerBase, NoSourceOnTypesWithoutOne) {
    PlainLayer layer("sky", "", backgroundInfo);
    CountingObserver observer;
    layer.setObserver(&observer);
    const auto before = layer.baseImpl;
    EXPECT_EQ(set(layer, "source", R"("streets")"), std::nullopt);
    EXPECT_EQ(set(layer, "source-layer", R"("roads")"), std::nullopt);
    EXPECT_EQ(layer.baseImpl, before);
    EXPECT_EQ(observer.changes, 0);
}

// Gives nested values one textual form, so an expected layout or filter can be written as plain
// JSON.
std::string jsonText(const vlr::Value& value) {
    return expression::stringifyJSON(expression::fromFeatureValue(value));
}

TEST(LayerBase, SerializesTheBaseMembers) {
    PlainLayer layer("sky", "", backgroundInfo);
    // Comparing the whole map also proves that nothing else is written while the other properties
    // have their defaults.
    EXPECT_EQ(layer.serialize(),
              (vlr::Value(PropertyMap{{"id", std::string("sky")}, {"type", std::string("background")}})));
    layer.setVisibility(VisibilityType::None);
    layer.setMinZoom(0.0f);
    const auto members = layer.serialize().get<PropertyMap>();
    EXPECT_EQ(jsonText(members.at("layout")), R"({"visibility":"none"})");
    // Zero is written because it differs from the default of minus infinity; the untouched maxzoom
    // is left out entirely. The float comes out as a double.
    EXPECT_EQ(members.at("minzoom"), vlr::Value(0.0));
    EXPECT_EQ(members.count("maxzoom"), 0u);

    PlainLayer roads("roads", "streets");
    roads.setSourceLayer("road");
    set(roads, "filter", R"(["==", "class", "street"])");
    const auto written = roads.serialize().get<PropertyMap>();
    // The legacy form names the property directly, without "get", and must not come back as the
    // expression it was converted to.
    EXPECT_EQ(jsonText(written.at("filter")), R"(["==","class","street"])")
        << "a legacy filter is written as given";
    EXPECT_EQ(written.at("source"), vlr::Value(std::string("streets")));
    EXPECT_EQ(written.at("source-layer"), vlr::Value(std::string("road")));
}

TEST(LayerBase, PeersAreReleasedWithTheLayer) {
    static int released = 0;
    // A static keeps its value when the test is repeated within one process, so it is reset on
    // each run.
    released = 0;
    {
        PlainLayer layer("a", "b");
        // The counter itself serves as the peer, and the release function adds one to it. Leaving
        // the scope must release it exactly once.
        layer.setPeer(&released, [](void* peer) { ++*static_cast<int*>(peer); });
    }
    EXPECT_EQ(released, 1);
}

} // namespace
