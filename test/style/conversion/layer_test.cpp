/*
 * Converts JSON layer descriptions into Layer objects and checks the refusal messages and the
 * members of the layers that result. Text goes through convertText, which parses it, runs the
 * conversion and hands back both the layer and the message. A refused conversion yields no layer
 * to inspect, so the effect of a partly applied paint object is tested by calling
 * setPaintProperties on a layer that is already built.
 */
#include <vlr/style/conversion/layer.hpp>

#include <vlr/style/layer_type_info.hpp>

#include "conversion_test_util.hpp"

#include <gtest/gtest.h>

using namespace vlr;
using namespace vlr::style;
using namespace vlr::style::conversion;

namespace {

// An empty optional means refusal, and a full one holds the owning pointer, hence the double
// dereference in the tests. The message is overwritten on success too. The document dies on
// return, so later checks on the layer also show that it does not depend on the JSON.
std::optional<std::unique_ptr<Layer>> convertText(const char* json, std::string& message) {
    const auto document = vlr::test::parseJSON(json);
    ConversionError error;
    auto result = convert<std::unique_ptr<Layer>>(GenericValue(document), error);
    message = error.message;
    return result;
}

TEST(LayerConversion, Refusals) {
    struct Case {
        const char* json;
        const char* error;
    };
    // Rows for later members supply a valid id, type and source, so that only the member under
    // test can fail. A missing or mistyped source gives the general parsing message naming the
    // layer, whereas a bad zoom, layout or paint gives its own. One unknown property refuses the
    // whole layer, even next to a valid visibility.
    const Case cases[] = {
        {R"([])", "layer must be an object"},
        {R"({"type": "fill"})", "layer must have an id"},
        {R"({"id": 3, "type": "fill"})", "layer id must be a string"},
        {R"({"id": "a"})", "layer must have a type"},
        {R"({"id": "a", "type": 1})", "layer type must be a string"},
        {R"({"id": "a", "type": "polygon"})", "Unsupported layer type! Null factory for type: polygon"},
        {R"({"id": "a", "type": "line"})", "Error parsing layer a of type: line"},
        {R"({"id": "a", "type": "line", "source": 5})", "Error parsing layer a of type: line"},
        {R"({"id": "a", "type": "fill", "source": "s", "minzoom": "3"})", "value must be a number"},
        {R"({"id": "a", "type": "fill", "source": "s", "maxzoom": "3"})", "value must be a number"},
        {R"({"id": "a", "type": "fill", "source": "s", "source-layer": 1})", "value must be a string"},
        {R"({"id": "a", "type": "fill", "source": "s", "layout": []})", "layout must be an object"},
        {R"({"id": "a", "type": "fill", "source": "s", "paint": 5})", "paint must be an object"},
        {R"({"id": "a", "type": "fill", "source": "s", "paint": {"fill-colour": "red"}})",
         "layer doesn't support this property"},
        {R"({"id": "a", "type": "fill", "source": "s", "layout": {"fill-colour": "red", "visibility": "none"}})",
         "layer doesn't support this property"},
        {R"({"id": "a", "type": "fill", "source": "s", "paint": {"fill-opacity-transition": []}})",
         "transition must be an object"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(convertText(c.json, message)) << c.json;
        EXPECT_EQ(message, c.error) << c.json;
    }
}

// Also shows what is tolerated: metadata and ref do not make the conversion fail. The zoom values
// 2.5 and 14 are exact in float, so plain equality is enough.
TEST(LayerConversion, BaseMembersAndProperties) {
    std::string message;
    auto layer = convertText(R"({"id": "water", "type": "fill", "source": "s", "source-layer": "w",
        "minzoom": 2.5, "maxzoom": 14, "filter": ["==", "kind", "lake"], "metadata": {"x": 1}, "ref": "ignored",
        "layout": {"visibility": "none"},
        "paint": {"fill-color": "#00f", "fill-opacity": null, "fill-opacity-transition": {"duration": 300}}})",
                             message);
    ASSERT_TRUE(layer) << message;
    const Layer& water = **layer;
    EXPECT_EQ(water.getID(), "water");
    EXPECT_EQ(water.getSourceID(), "s");
    EXPECT_EQ(water.getSourceLayer(), "w");
    EXPECT_EQ(water.getMinZoom(), 2.5f);
    EXPECT_EQ(water.getMaxZoom(), 14.0f);
    EXPECT_EQ(water.getVisibility(), VisibilityType::None);
    EXPECT_TRUE(water.getFilter().legacyFilter);
    EXPECT_NE(water.getProperty("fill-color").kind, StyleProperty::Kind::Undefined);
    // A null paint value is accepted and leaves the property undefined. Its transition has a
    // property name of its own and is stored regardless.
    EXPECT_EQ(water.getProperty("fill-opacity").kind, StyleProperty::Kind::Undefined);
    EXPECT_EQ(water.getProperty("fill-opacity-transition").kind, StyleProperty::Kind::Transition);
}

// Types that draw a source take "source-layer"; the others build without applying it.
TEST(LayerConversion, EveryRegisteredType) {
    struct Case {
        const char* type;
        const char* sourceLayer;
    };
    const Case cases[] = {
        {"fill", "l"},      {"line", "l"},
        {"circle", "l"},    {"symbol", "l"},
        {"raster", "l"},    {"hillshade", "l"},
        {"heatmap", "l"},   {"fill-extrusion", "l"},
        {"background", ""}, {"location-indicator", ""},
    };
    for (const auto& c : cases) {
        const std::string json =
            std::string(R"({"id": "x", "source": "s", "source-layer": "l", "type": ")") + c.type + R"("})";
        std::string message;
        const auto layer = convertText(json.c_str(), message);
        ASSERT_TRUE(layer) << c.type << ": " << message;
        // Both sides are C strings, so the text has to be compared and not the pointers.
        EXPECT_STREQ((*layer)->getTypeInfo()->type, c.type);
        EXPECT_EQ((*layer)->getSourceLayer(), c.sourceLayer) << c.type;
    }
}

// A number as source-layer is refused for a fill layer but passes here, so for this type the
// member is not even converted.
TEST(LayerConversion, BackgroundIgnoresSourceLayer) {
    std::string message;
    auto layer = convertText(R"({"id": "bg", "type": "background", "source-layer": 5,
        "paint": {"background-color": "red"}})",
                             message);
    ASSERT_TRUE(layer) << message;
    EXPECT_EQ((*layer)->getSourceLayer(), "");
}

// The two properties are deliberately in each other's usual group. Both are still applied, so the
// group a name stands in is no ground for refusal.
TEST(LayerConversion, LayoutAndPaintShareOneSetter) {
    std::string message;
    auto layer = convertText(R"({"id": "l", "type": "line", "source": "s",
        "layout": {"line-color": "red"}, "paint": {"line-cap": "round"}})",
                             message);
    ASSERT_TRUE(layer) << message;
    EXPECT_NE((*layer)->getProperty("line-color").kind, StyleProperty::Kind::Undefined);
    EXPECT_EQ((*layer)->getProperty("line-cap").kind, StyleProperty::Kind::Constant);
}

TEST(LayerConversion, PaintStepAloneKeepsMembersBeforeAFailure) {
    std::string message;
    auto layer = convertText(R"({"id": "f", "type": "fill", "source": "s"})", message);
    ASSERT_TRUE(layer) << message;
    const auto paint = vlr::test::parseJSON(R"({"paint": {"fill-opacity": 0.5, "fill-colour": "red"}})");
    const auto refusal = setPaintProperties(**layer, GenericValue(paint));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "layer doesn't support this property");
    EXPECT_EQ((*layer)->getProperty("fill-opacity").kind, StyleProperty::Kind::Constant);
    // A missing paint member counts as success, not as an error.
    EXPECT_FALSE(setPaintProperties(**layer, GenericValue(vlr::test::parseJSON(R"({})"))));
}

} // namespace
