#include <vlr/style/parser.hpp>

#include <vlr/style/expression/value.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/raster_dem_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using Warnings = std::vector<std::string>;

namespace {

struct Parsed {
    std::unique_ptr<StyleDocumentParser> parser = std::make_unique<StyleDocumentParser>();
    std::string error;
    Warnings warnings;
};

// The parse with its failure text and its warnings, in the order written.
Parsed parse(const std::string& text) {
    Parsed parsed;
    const test::LogLines log;
    if (std::exception_ptr error = parsed.parser->parse(text)) {
        parsed.error = util::toString(error);
    }
    // Warnings are written in order on the log thread, so this one comes after the parser's.
    const std::string end = "end of parse";
    Log::Warning(Event::General, end);
    EXPECT_TRUE(log.waitFor(end));
    const std::string tag = "[ParseStyle]: ";
    for (const auto& line : log.with(tag)) {
        std::string message = line.substr(line.find(tag) + tag.size());
        // The line as Qt's logger quotes it.
        if (!message.empty() && message.back() == '"') {
            message.pop_back();
        }
        parsed.warnings.push_back(std::move(message));
    }
    return parsed;
}

std::vector<std::string> idsOf(const std::vector<std::unique_ptr<Layer>>& layers) {
    std::vector<std::string> ids;
    for (const auto& layer : layers) {
        ids.push_back(layer->getID());
    }
    return ids;
}

std::vector<std::string> idsOf(const std::vector<std::unique_ptr<Source>>& sources) {
    std::vector<std::string> ids;
    for (const auto& source : sources) {
        ids.push_back(source->getID());
    }
    return ids;
}

std::string jsonOf(const Layer& layer) {
    return expression::stringifyJSON(expression::fromFeatureValue(layer.serialize()));
}

// The layer written back equals the JSON text, member order and number forms aside.
::testing::AssertionResult serializesAs(const Layer& layer, const std::string& expected) {
    rapidjson::Document written;
    const std::string text = jsonOf(layer);
    written.Parse(text.c_str());
    rapidjson::Document wanted;
    wanted.Parse(expected.c_str());
    if (wanted.HasParseError()) {
        return ::testing::AssertionFailure() << "bad expected JSON " << expected;
    }
    if (written != wanted) {
        return ::testing::AssertionFailure() << "wrote " << text << "\nwanted " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST(StyleDocumentParser, OnlyBadJSONAndANonObjectRootFail) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[]", "style must be an object"},
        {"5", "style must be an object"},
        {R"("style")", "style must be an object"},
        {"{", "Missing a name for object member. at offset 1"},
        {"", "The document is empty. at offset 0"},
        {"{} {}", "The document root must not be followed by other values. at offset 3"},
        {R"({"layers": [1,]})", "Invalid value. at offset 14"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_TRUE(parsed.warnings.empty()) << c.text;
    }
}

TEST(StyleDocumentParser, AnEmptyObjectAndUnknownMembersGiveTheDefaults) {
    for (const char* text : {"{}", R"({"metadata": {"a": 1}, "terrain": 5, "owner": [1, 2]})"}) {
        const Parsed parsed = parse(text);
        ASSERT_EQ(parsed.error, "") << text;
        EXPECT_TRUE(parsed.warnings.empty()) << text;
        const StyleDocumentParser& p = *parsed.parser;
        EXPECT_EQ(p.transition.duration, std::chrono::milliseconds(300));
        EXPECT_FALSE(p.transition.delay);
        EXPECT_TRUE(p.transition.placementFade);
        EXPECT_EQ(p.light->getAnchor(), Light().getAnchor());
        EXPECT_EQ(p.light->getIntensity(), Light().getIntensity());
        EXPECT_EQ(p.name, "");
        EXPECT_EQ(p.latLng, LatLng(0, 0));
        EXPECT_EQ(p.zoom, 0.0);
        EXPECT_EQ(p.bearing, 0.0);
        EXPECT_EQ(p.pitch, 0.0);
        EXPECT_TRUE(p.sprites.empty());
        EXPECT_EQ(p.glyphURL, "");
        EXPECT_FALSE(p.fontFaces);
        EXPECT_TRUE(p.sources.empty());
        EXPECT_TRUE(p.layers.empty());
    }
}

const char* const versionWarning =
    "current renderer implementation only supports style spec version 8; using an outdated style will cause "
    "rendering errors";

// One root member per row, with the warnings it gives.
TEST(StyleDocumentParser, RootMemberWarnings) {
    struct Case {
        const char* text;
        Warnings warnings;
    };
    const Case cases[] = {
        {R"({"version": 8})", {}},
        {R"({"version": null})", {}},
        {R"({"version": 7})", {versionWarning}},
        {R"({"version": "8"})", {versionWarning}},
        {R"({"version": 8.5})", {versionWarning}},
        {R"({"version": 8.0})", {versionWarning}},
        {R"({"version": -8})", {versionWarning}},
        {R"({"name": 5, "zoom": "3", "bearing": [], "pitch": {}, "glyphs": 1})", {}},
        {R"({"center": [10]})", {"center coordinate must be a longitude, latitude pair"}},
        {R"({"center": [10, 95]})", {"center coordinate must be a longitude, latitude pair"}},
        {R"({"center": "x"})", {"center coordinate must be a longitude, latitude pair"}},
        {R"({"transition": []})", {"transition must be an object"}},
        {R"({"transition": {"delay": "1"}})", {"delay must be a number"}},
        {R"({"light": 5})", {"light must be an object"}},
        {R"({"light": {"intensity": "x"}})", {"value must be a number"}},
        {R"({"sources": []})", {"sources must be an object"}},
        {R"({"layers": {}})", {"layers must be an array"}},
        {R"({"sprite": 5})", {"sprite must be an object or string"}},
        {R"({"sprite": {"id": "a", "url": "b"}})", {"sprite must be an object or string"}},
        {R"({"sprite": [5, {"url": "u"}, {"id": "a"}]})",
         {"sprite child must be an object", "id must be defined for sprite object",
          "url must be defined for sprite object"}},
        {R"({"sprite": [{"id": "a", "url": "1"}, {"id": "a", "url": "2"}]})", {"sprite ids must be unique"}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(c.text);
        EXPECT_EQ(parsed.error, "") << c.text;
        EXPECT_EQ(parsed.warnings, c.warnings) << c.text;
    }
}

TEST(StyleDocumentParser, RootMembersAreTaken) {
    const Parsed parsed = parse(R"({"version": 8, "name": "Streets", "center": [13.4, 52.5], "zoom": 11.5,
        "bearing": -20, "pitch": 45, "transition": {"duration": 500, "delay": 20.9},
        "light": {"anchor": "viewport", "intensity": 0.4}, "glyphs": "https://example.com/{fontstack}/{range}.pbf",
        "sprite": "https://example.com/sprite"})");
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty());
    const StyleDocumentParser& p = *parsed.parser;
    EXPECT_EQ(p.name, "Streets");
    EXPECT_EQ(p.latLng, LatLng(52.5, 13.4));
    EXPECT_EQ(p.zoom, 11.5);
    EXPECT_EQ(p.bearing, -20.0);
    EXPECT_EQ(p.pitch, 45.0);
    EXPECT_EQ(p.transition.duration, std::chrono::milliseconds(500));
    EXPECT_EQ(p.transition.delay, std::chrono::milliseconds(20));
    EXPECT_EQ(p.glyphURL, "https://example.com/{fontstack}/{range}.pbf");
    EXPECT_EQ(p.sprites, std::vector<Sprite>{Sprite("default", "https://example.com/sprite")});
    Light expected;
    expected.setAnchor(LightAnchorType::Viewport);
    expected.setIntensity(0.4f);
    EXPECT_EQ(p.light->getAnchor(), expected.getAnchor());
    EXPECT_EQ(p.light->getIntensity(), expected.getIntensity());
    EXPECT_EQ(p.light->getColor(), Light().getColor());
    EXPECT_EQ(p.light->getPosition(), Light().getPosition());
}

// The members are read in one order whatever the document's.
TEST(StyleDocumentParser, MembersAreReadInAFixedOrder) {
    const Parsed parsed = parse(R"({"sprite": 5, "layers": {}, "sources": [], "light": 5, "transition": 5,
        "center": 5, "version": 7})");
    EXPECT_EQ(
        parsed.warnings,
        (Warnings{versionWarning, "center coordinate must be a longitude, latitude pair",
                  "transition must be an object", "light must be an object", "sources must be an object",
                  "layers must be an array", "sprite must be an object or string"}));
}

TEST(StyleDocumentParser, SpriteListsKeepTheFirstOfAnID) {
    const Parsed parsed = parse(R"({"sprite": [{"id": "a", "url": "1"}, {"id": "b", "url": "2"},
        {"id": "a", "url": "3"}, {"id": "c", "url": "4"}]})");
    EXPECT_EQ(parsed.parser->sprites,
              (std::vector<Sprite>{Sprite("a", "1"), Sprite("b", "2"), Sprite("c", "4")}));
}

TEST(StyleDocumentParser, LayerListWarningsSkipOnlyTheBadElements) {
    const Parsed parsed = parse(R"({"layers": [
        5,
        {"type": "background"},
        {"id": null, "type": "background"},
        {"id": 3, "type": "background"},
        {"id": "a", "type": "background"},
        {"id": "a", "type": "fill", "source": "s"},
        {"id": "b", "type": "polygon"},
        {"id": "c", "type": "background", "paint": {"background-colour": "red"}},
        {"id": "d", "type": "line"},
        {"id": "e", "type": "background"}
    ]})");
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.warnings,
              (Warnings{"layer must be an object", "layer must have an id", "layer must have an id",
                        "layer id must be a string", "duplicate layer id a",
                        "Unsupported layer type! Null factory for type: polygon",
                        "layer doesn't support this property", "Error parsing layer d of type: line"}));
    EXPECT_EQ(idsOf(parsed.parser->layers), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(parsed.parser->layers[0]->getTypeInfo()->type, std::string("background"));
}

TEST(StyleDocumentParser, ARefLayerCopiesItsTargetButTakesOnlyItsOwnPaint) {
    const Parsed parsed = parse(R"({"layers": [
        {"id": "casing", "ref": "road", "type": "symbol", "source": "other", "filter": ["has", "x"],
         "layout": {"visibility": "none"}, "paint": {"line-width": 6}},
        {"id": "road", "type": "line", "source": "s", "source-layer": "roads", "minzoom": 5, "maxzoom": 18,
         "filter": ["==", "class", "street"], "layout": {"line-cap": "round"},
         "paint": {"line-color": "#ffffff", "line-opacity": 0.5}}
    ]})");
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty());
    ASSERT_EQ(idsOf(parsed.parser->layers), (std::vector<std::string>{"casing", "road"}));
    EXPECT_TRUE(serializesAs(*parsed.parser->layers[0], R"({"id": "casing", "type": "line", "source": "s",
        "source-layer": "roads", "minzoom": 5, "maxzoom": 18, "filter": ["==", "class", "street"],
        "layout": {"line-cap": "round"}, "paint": {"line-width": 6}})"));
    EXPECT_TRUE(serializesAs(*parsed.parser->layers[1], R"({"id": "road", "type": "line", "source": "s",
        "source-layer": "roads", "minzoom": 5, "maxzoom": 18, "filter": ["==", "class", "street"],
        "layout": {"line-cap": "round"}, "paint": {"line-color": ["rgba", 255, 255, 255, 1], "line-opacity": 0.5}})"));
}

TEST(StyleDocumentParser, RefWarnings) {
    struct Case {
        const char* layers;
        Warnings warnings;
        std::vector<std::string> built;
    };
    const Case cases[] = {
        {R"([{"id": "a", "ref": "b"}, {"id": "b", "ref": "a"}])", {"layer reference of 'a' is circular"}, {}},
        {R"([{"id": "a", "ref": "a"}])", {"layer reference of 'a' is circular"}, {}},
        {R"([{"id": "x", "type": "background"}, {"id": "a", "ref": "b"}, {"id": "b", "ref": "c"},
             {"id": "c", "ref": "b"}])",
         {"layer reference of 'b' is circular"},
         {"x"}},
        {R"([{"id": "a", "ref": "missing"}])", {"layer 'a' references unknown layer missing"}, {}},
        {R"([{"id": "a", "ref": 5}])", {"layer ref of 'a' must be a string"}, {}},
        {R"([{"id": "a", "ref": "b"}, {"id": "b", "type": "line"}])",
         {"Error parsing layer b of type: line"},
         {}},
        {R"([{"id": "a", "ref": "b"}, {"id": "b", "ref": "c"}, {"id": "c", "type": "background"}])",
         {},
         {"a", "b", "c"}},
        {R"([{"id": "a", "ref": null, "type": "background"}])", {}, {"a"}},
        {R"([{"id": "a", "ref": "b", "paint": {"background-colour": 1}}, {"id": "b", "type": "background"}])",
         {},
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = parse(std::string(R"({"layers": )") + c.layers + "}");
        EXPECT_EQ(parsed.warnings, c.warnings) << c.layers;
        EXPECT_EQ(idsOf(parsed.parser->layers), c.built) << c.layers;
    }
}

// A chain of references far longer than the stack could follow by recursion.
TEST(StyleDocumentParser, ALongRefChainIsFollowedWithoutRecursion) {
    constexpr int count = 50000;
    std::string text = R"({"layers": [)";
    for (int i = 0; i < count; ++i) {
        text += R"({"id": "l)" + std::to_string(i) + R"(", "ref": "l)" + std::to_string(i + 1) + R"("},)";
    }
    text += R"({"id": "l)" + std::to_string(count) + R"(", "type": "background"}]})";
    const Parsed parsed = parse(text);
    EXPECT_TRUE(parsed.warnings.empty());
    ASSERT_EQ(parsed.parser->layers.size(), std::size_t(count + 1));
    EXPECT_EQ(parsed.parser->layers.front()->getID(), "l0");
    EXPECT_EQ(parsed.parser->layers.front()->getTypeInfo()->type, std::string("background"));
}

TEST(StyleDocumentParser, SourcesInDocumentOrderAndTheirWarnings) {
    const Parsed parsed = parse(R"({"sources": {
        "z": {"type": "vector", "url": "https://example.com/z.json"},
        "bad": {"type": "vector", "url": 5},
        "a": {"type": "raster", "tiles": ["https://example.com/{z}/{x}/{y}.png"], "tileSize": 256},
        "worse": {"type": "video"},
        "m": {"type": "geojson", "data": "https://example.com/m.geojson"}
    }})");
    EXPECT_EQ(parsed.warnings, (Warnings{"source url must be a string", "invalid source type"}));
    EXPECT_EQ(idsOf(parsed.parser->sources), (std::vector<std::string>{"z", "a", "m"}));
}

} // namespace
