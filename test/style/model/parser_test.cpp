/*
 * Feeds style documents to the parser and checks what it builds, what it warns of and what makes
 * it fail. Most tests go through one helper that runs the parse, collects its warnings from the
 * log and hands back the parser, which owns the resulting sources and layers; these are then
 * compared by ID, by model value or by the JSON they write back. The rule throughout is that
 * unreadable JSON or a root that is no object fails the parse, while a bad part costs at most a
 * warning and itself, and the rest still loads. Later tests add deep nesting, repeated values and
 * layers used on another thread.
 */
#include <vlr/style/parser.hpp>

#include <vlr/style/expression/value.hpp>
#include <vlr/style/layer_type_info.hpp>
#include <vlr/style/sources/geojson_options.hpp>
#include <vlr/style/sources/geojson_source.hpp>
#include <vlr/style/sources/image_source.hpp>
#include <vlr/style/sources/raster_dem_source.hpp>
#include <vlr/style/sources/raster_source.hpp>
#include <vlr/style/sources/tile_source.hpp>
#include <vlr/style/sources/vector_source.hpp>
#include <vlr/util/exception.hpp>
#include <vlr/util/logging.hpp>

#include "style/conversion/conversion_test_util.hpp"
#include "support/log_lines.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vlr;
using namespace vlr::style;
using Warnings = std::vector<std::string>;

namespace {

// What one parse left behind. The parser is kept because the layers, sources and root values are
// read from it afterwards, so they are usable only as long as this object lives, unless a test
// moves them out. An empty error means that the parse succeeded.
struct Parsed {
    std::unique_ptr<StyleDocumentParser> parser = std::make_unique<StyleDocumentParser>();
    std::string error;
    Warnings warnings;
};

// The parse with its failure text and its warnings, in the order written.
Parsed parse(const std::string& text) {
    Parsed parsed;
    // Has to exist before the parse starts, since the warnings are read back from what it
    // captured.
    const test::LogLines log;
    // The parse reports failure by returning an exception, not by throwing it; a null pointer
    // means success.
    if (std::exception_ptr error = parsed.parser->parse(text)) {
        parsed.error = util::toString(error);
    }
    // Warnings are written in order on the log thread, so this one comes after the parser's.
    const std::string end = "end of parse";
    // Logged under another event than the parser's, so the line lacks the tag filtered for below
    // and is never counted as a warning of the document.
    Log::Warning(Event::General, end);
    EXPECT_TRUE(log.waitFor(end));
    const std::string tag = "[ParseStyle]: ";
    for (const auto& line : log.with(tag)) {
        // Cuts off whatever the logger put before the message, up to and including the tag, so
        // that tests compare the bare warning text.
        std::string message = line.substr(line.find(tag) + tag.size());
        // The line as Qt's logger quotes it.
        if (!message.empty() && message.back() == '"') {
            message.pop_back();
        }
        parsed.warnings.push_back(std::move(message));
    }
    return parsed;
}

// Keeps the order of the list, so comparing the result checks both which layers were built and
// where they stand.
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

// Goes from the layer's own serialized value through an expression value to text, so the result
// shows the model as it was stored and not the document it came from.
std::string jsonOf(const Layer& layer) {
    return expression::stringifyJSON(expression::fromFeatureValue(layer.serialize()));
}

// The layer written back equals the JSON text, member order and number forms aside.
::testing::AssertionResult serializesAs(const Layer& layer, const std::string& expected) {
    // Both sides are parsed again because rapidjson compares objects by their members whatever the
    // order, and numbers by value, so 5 equals 5.0. Comparing the two texts would fail on such
    // differences.
    rapidjson::Document written;
    const std::string text = jsonOf(layer);
    written.Parse(text.c_str());
    rapidjson::Document wanted;
    wanted.Parse(expected.c_str());
    // A mistake in the test's own JSON is reported as such, rather than as a layer that was
    // written wrongly.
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
    // The first rows are valid JSON with the wrong root; the others do not parse, and carry
    // rapidjson's message with an offset counted from 0. In {"layers": [1,]} the closing bracket
    // stands where a value is due, at offset 14; in {} {} the second object starts at offset 3.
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
        // A failure is returned and not logged as well, so the caller sees it once.
        EXPECT_TRUE(parsed.warnings.empty()) << c.text;
    }
}

TEST(StyleDocumentParser, AnEmptyObjectAndUnknownMembersGiveTheDefaults) {
    // The second text has members the parser does not use, one of them with an odd type. They must
    // neither warn nor change a default, so both texts are held to the same expectations.
    for (const char* text : {"{}", R"({"metadata": {"a": 1}, "terrain": 5, "owner": [1, 2]})"}) {
        const Parsed parsed = parse(text);
        ASSERT_EQ(parsed.error, "") << text;
        EXPECT_TRUE(parsed.warnings.empty()) << text;
        const StyleDocumentParser& p = *parsed.parser;
        // A document without a transition gets 300 milliseconds and no delay, not a zero duration.
        // Compare the explicit 0.9 further down, which becomes 0 and does not fall back to 300.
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
    // The version must be the integer 8: 8.0 is read as a floating point number and so warns,
    // although it has the same value, while null counts as absent. A name, zoom, bearing, pitch or
    // glyphs member of the wrong type is passed over silently. In the center [10, 95] the second
    // number is the latitude, and 95 lies beyond 90. In a sprite list each bad child warns by
    // itself and the reading goes on, which is why one row expects three warnings.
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
    // The document gives the center as longitude, latitude, but LatLng takes the latitude first,
    // so [13.4, 52.5] turns into LatLng(52.5, 13.4).
    EXPECT_EQ(p.latLng, LatLng(52.5, 13.4));
    EXPECT_EQ(p.zoom, 11.5);
    EXPECT_EQ(p.bearing, -20.0);
    EXPECT_EQ(p.pitch, 45.0);
    EXPECT_EQ(p.transition.duration, std::chrono::milliseconds(500));
    // Times are cut down to whole milliseconds, not rounded: 20.9 becomes 20.
    EXPECT_EQ(p.transition.delay, std::chrono::milliseconds(20));
    EXPECT_EQ(p.glyphURL, "https://example.com/{fontstack}/{range}.pbf");
    // A sprite given as a single string is stored as a list of one, under the ID "default".
    EXPECT_EQ(p.sprites, std::vector<Sprite>{Sprite("default", "https://example.com/sprite")});
    Light expected;
    expected.setAnchor(LightAnchorType::Viewport);
    // The float literal matters, as 0.4 has no exact binary form: the expected value has to pass
    // through float just as the property's value does.
    expected.setIntensity(0.4f);
    EXPECT_EQ(p.light->getAnchor(), expected.getAnchor());
    EXPECT_EQ(p.light->getIntensity(), expected.getIntensity());
    // Members the light object leaves out stay as in a new light.
    EXPECT_EQ(p.light->getColor(), Light().getColor());
    EXPECT_EQ(p.light->getPosition(), Light().getPosition());
}

// The members are read in one order whatever the document's.
TEST(StyleDocumentParser, MembersAreReadInAFixedOrder) {
    // The document lists its members in exactly the reverse of the order expected below, so a
    // parser that followed the text would give the warnings backwards.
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
    // The second "a" is dropped with its URL "3", and reading continues behind it, so "c" is still
    // there.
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
    // The warnings follow the list. A null ID counts as missing, while the number 3 is an ID of
    // the wrong type. The second "a" is refused for its ID alone, as its type and source would do.
    // The line layer "d" fails because it names no source.
    EXPECT_EQ(parsed.warnings,
              (Warnings{"layer must be an object", "layer must have an id", "layer must have an id",
                        "layer id must be a string", "duplicate layer id a",
                        "Unsupported layer type! Null factory for type: polygon",
                        "layer doesn't support this property", "Error parsing layer d of type: line"}));
    // Layer "c" is missing as well: a paint property its type does not have costs the whole layer,
    // not just the property.
    EXPECT_EQ(idsOf(parsed.parser->layers), (std::vector<std::string>{"a", "e"}));
    // The background type shows that the first "a" was kept and the later fill layer did not
    // replace it.
    EXPECT_EQ(parsed.parser->layers[0]->getTypeInfo()->type, std::string("background"));
}

TEST(StyleDocumentParser, ARefLayerCopiesItsTargetButTakesOnlyItsOwnPaint) {
    // The referring layer stands before its target, so the reference has to be resolved before the
    // layer can be built. It also carries a type, source, filter and layout of its own, all
    // different from the target's, to show that they are ignored.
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
    // Type, source, source layer, zoom range, filter and layout come from "road", and "visibility"
    // from the layer's own layout is gone. Paint works the other way round: "line-width" is its
    // own, and the target's "line-color" and "line-opacity" are not taken over.
    EXPECT_TRUE(serializesAs(*parsed.parser->layers[0], R"({"id": "casing", "type": "line", "source": "s",
        "source-layer": "roads", "minzoom": 5, "maxzoom": 18, "filter": ["==", "class", "street"],
        "layout": {"line-cap": "round"}, "paint": {"line-width": 6}})"));
    // The target is unaffected by being referred to. Its colour "#ffffff" is written back as an
    // rgba expression, since the model keeps the colour and not the text.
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
    // A circle gives one warning, naming the layer at which the walk meets itself: in a, b, c, b
    // that is "b", although the walk began at "a". Layers on the circle and those leading into it
    // are all left out, and "x" beside them stays. When a target fails to build, its own warning
    // is the only one and the referring layer goes with it. A null reference counts as none. An
    // unknown paint property of a referring layer is passed over, whereas in a plain layer it
    // would cost the layer.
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
    // Each layer refers to the next, and only the last has a type. The first one can therefore be
    // built only after all 50000 links have been followed.
    constexpr int count = 50000;
    std::string text = R"({"layers": [)";
    for (int i = 0; i < count; ++i) {
        text += R"({"id": "l)" + std::to_string(i) + R"(", "ref": "l)" + std::to_string(i + 1) + R"("},)";
    }
    // The typed layer ends the chain and, having no trailing comma, the list too. It brings the
    // total to count + 1 layers.
    text += R"({"id": "l)" + std::to_string(count) + R"(", "type": "background"}]})";
    const Parsed parsed = parse(text);
    EXPECT_TRUE(parsed.warnings.empty());
    ASSERT_EQ(parsed.parser->layers.size(), std::size_t(count + 1));
    EXPECT_EQ(parsed.parser->layers.front()->getID(), "l0");
    // The type has come all the way from the last layer to the first.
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
    // Document order is kept, not sorted by name: "z" comes before "a". The two refused sources
    // leave no gap and do not stop the ones behind them.
    EXPECT_EQ(idsOf(parsed.parser->sources), (std::vector<std::string>{"z", "a", "m"}));
}

// open repeated depth times, the leaf, then close repeated depth times.
std::string nested(const std::string& open, const std::string& leaf, const std::string& close, int depth) {
    // With "[", "1", "]" and a depth of 2 this gives [[1]].
    std::string text;
    text.reserve((open.size() + close.size()) * depth + leaf.size());
    for (int i = 0; i < depth; ++i) {
        text += open;
    }
    text += leaf;
    for (int i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

// Outside text may nest as deep as it likes: each converter that descends stops at its bound, with
// its own message, and the rest of the document still loads.
TEST(StyleDocumentParser, DeepNestingAnywhereIsRefusedWithoutCrashing) {
#if defined(__SANITIZE_THREAD__)
    // One thread only, and ThreadSanitizer's bookkeeping of these documents runs past 19 GB.
    GTEST_SKIP() << "not run under ThreadSanitizer";
#endif
    // Deep enough that a converter without a bound would run out of stack. The JSON reading itself
    // must get through it, as the loop below accepts no parse error.
    constexpr int depth = 20000;
    const std::string arrays = nested("[", "1", "]", depth);
    const std::string objects = nested(R"({"a": )", "1", "}", depth);
    // Which of the two messages comes depends on the operator: chains of "all" or "let" reach the
    // depth bound, while chains of "-" or "concat" use up the allowed work before that.
    const std::string tooDeep = "Expression is nested too deeply.";
    // Overloaded operators read a failing argument again, so their parse work runs out first.
    const std::string tooComplex = "Expression is too complex.";
    const std::string fill = R"({"id": "a", "type": "fill", "source": "s", )";
    const std::string symbol = R"({"id": "a", "type": "symbol", "source": "s", )";
    struct Case {
        std::string root;    // members of the root object
        std::string layer;   // a layer beside the background layer, or nothing
        std::string warning; // held by the one warning
    };
    // Rows with an empty warning hold members that are not read, or not descended into, and
    // cluster properties, which are dropped silently when they do not convert. Other rows stop at
    // the first level for a plain type error: the outer array of "sprite" passes as a list, and
    // its one child is an array, not an object. The remaining rows do descend and must meet a
    // bound in expressions, literals or GeoJSON.
    const std::vector<Case> cases = {
        {R"("metadata": )" + arrays, "", ""},
        {R"("center": )" + arrays, "", "center coordinate must be a longitude, latitude pair"},
        {R"("transition": )" + objects, "", ""},
        {R"("sprite": )" + arrays, "", "sprite child must be an object"},
        {R"("light": {"intensity": )" + nested(R"(["-", )", "1", "]", depth) + "}", "", tooComplex},
        {R"("light": {"color": ["literal", )" + arrays + "]}", "", tooDeep},
        {R"("sources": {"s": {"type": "vector", "tiles": )" + arrays + "}}", "",
         "source tiles member must be a string"},
        {R"("sources": {"s": {"type": "geojson", "data": )" +
             nested(R"({"type": "GeometryCollection", "geometries": [)",
                    R"({"type": "Point", "coordinates": [0, 0]})", "]}", depth) +
             "}}",
         "", "GeoJSON is nested too deeply"},
        {R"("sources": {"s": {"type": "geojson", "data": {"type": "Feature", "geometry": null, "properties": )" +
             objects + "}}}",
         "", "GeoJSON is nested too deeply"},
        {R"("sources": {"s": {"type": "geojson", "data": "u", "clusterProperties": {"p": ["+", )" +
             nested(R"(["+", )", "1", "]", depth) + "]}}}",
         "", ""},
        {"", R"({"id": )" + arrays + "}", "layer id must be a string"},
        {"", R"({"id": "a", "ref": )" + arrays + "}", "layer ref of 'a' must be a string"},
        {"", fill + R"("metadata": )" + objects + "}", ""},
        {"", fill + R"("filter": )" + nested(R"(["all", )", R"(["has", "k"])", "]", depth) + "}", tooDeep},
        {"", fill + R"("filter": )" + nested(R"(["any", ["!", )", "true", "]]", depth) + "}", tooComplex},
        {"", fill + R"("filter": ["==", "k", ["literal", )" + arrays + "]]}", tooDeep},
        {"", fill + R"("filter": ["in", "k", )" + arrays + "]}", "Expression name must be a string"},
        {"", fill + R"("paint": {"fill-opacity": )" + nested(R"(["-", )", "1", "]", depth) + "}}",
         tooComplex},
        {"", fill + R"("paint": {"fill-color": ["to-color", ["literal", )" + objects + "]]}}", tooDeep},
        {"",
         fill + R"("paint": {"fill-opacity": ["let", "v", 1, )" +
             nested(R"(["let", "v", 1, )", R"(["var", "v"])", "]", depth) + "]}}",
         tooDeep},
        {"", fill + R"("paint": {"fill-opacity": {"stops": [[0, )" + arrays + "]]}}}",
         "value must be a number"},
        {"",
         symbol + R"("layout": {"text-field": ["format", )" + nested(R"(["concat", )", R"("x")", "]", depth) +
             ", {}]}}",
         tooComplex},
        {"", symbol + R"("layout": {"text-font": ["literal", )" + arrays + "]}}", tooDeep},
        {"",
         R"({"id": "a", "type": "heatmap", "source": "s", "paint": {"heatmap-color": )" +
             nested(R"(["-", )", "1", "]", depth) + "}}",
         tooComplex},
        {"", fill + R"("layout": )" + arrays + "}", "layout must be an object"},
    };
    for (const auto& c : cases) {
        // The background layer always comes last. It must survive whatever stands before it, which
        // shows that the parse went on past the deep value. The separators are added only where
        // the row has a part to separate.
        std::string text = "{" + c.root + (c.root.empty() ? "" : ", ") + R"("layers": [)" + c.layer +
                           (c.layer.empty() ? "" : ", ") + R"({"id": "bg", "type": "background"}]})";
        const Parsed parsed = parse(text);
        // Failure messages show only the start of the text, since a row can run to hundreds of
        // thousands of characters.
        const std::string shown = text.substr(0, 100);
        ASSERT_EQ(parsed.error, "") << shown;
        if (c.warning.empty()) {
            // The streamed part is evaluated only when the check fails, so the first warning is
            // read only if there is one. The same holds for the front() calls in later tests.
            EXPECT_TRUE(parsed.warnings.empty()) << shown << "\n" << parsed.warnings[0];
        } else {
            // One refusal must give exactly one warning; a converter that complained again at each
            // level on its way out would fail here.
            ASSERT_EQ(parsed.warnings.size(), 1u) << shown;
            // Searches within the warning, since the row need not hold its full text.
            EXPECT_NE(parsed.warnings[0].find(c.warning), std::string::npos) << shown << "\n"
                                                                             << parsed.warnings[0];
        }
        ASSERT_FALSE(parsed.parser->layers.empty()) << shown;
        EXPECT_EQ(parsed.parser->layers.back()->getID(), "bg") << shown;
        // Whatever was built writes back.
        for (const auto& layer : parsed.parser->layers) {
            // Writing a layer descends through its values too, so whatever was accepted must also
            // be shallow enough to be written.
            EXPECT_FALSE(jsonOf(*layer).empty());
        }
    }
}

// Every layer type a document can hold, and how each reads back where the model's written form is
// not the document's: image and formatted constants as their objects, data reads with the type
// assertion of the property.
struct LayerRoundTrip {
    const char* json;
    // A null pointer means that the layer writes back as the JSON it was read from.
    const char* readBack;
};
// For example, the text field ["get", "name"] comes back as ["format", ["get", "name"], {}], and
// the radius ["get", "r"] as ["number", ["get", "r"]]. Colours are given as rgba expressions
// because that is how they are written. The fractions, such as 0.625 and 0.75, are exact in
// binary, so a value held as float still equals the number in the text; 0.4 would not.
const LayerRoundTrip everyLayerType[] = {
    {R"({"id": "background", "type": "background", "layout": {"visibility": "none"},
        "paint": {"background-color": ["rgba", 238, 238, 238, 1], "background-opacity": 0.5}})",
     nullptr},
    {R"({"id": "fill", "type": "fill", "source": "base", "source-layer": "water", "minzoom": 3, "maxzoom": 20,
        "filter": ["==", ["get", "class"], "lake"], "layout": {"fill-sort-key": 2},
        "paint": {"fill-antialias": false, "fill-color": ["interpolate", ["linear"], ["zoom"], 5,
                  ["rgba", 0, 0, 255, 1], 10, ["rgba", 0, 0, 128, 1]],
                  "fill-opacity-transition": {"duration": 500, "delay": 0}}})",
     nullptr},
    {R"({"id": "line", "type": "line", "source": "base", "source-layer": "roads",
        "filter": ["all", ["==", "class", "street"], ["has", "name"]],
        "layout": {"line-cap": "round", "line-join": "bevel"},
        "paint": {"line-width": ["interpolate", ["exponential", 1.5], ["zoom"], 10, 1, 18, 8],
                  "line-dasharray": [2, 1], "line-color": ["match", ["get", "class"], "motorway",
                  ["rgba", 255, 0, 0, 1], ["rgba", 255, 255, 255, 1]]}})",
     nullptr},
    {R"({"id": "symbol", "type": "symbol", "source": "base", "source-layer": "places",
        "layout": {"text-field": ["get", "name"], "text-font": ["Noto Sans Bold"], "text-size": 12,
                   "icon-image": "marker", "text-anchor": "top", "symbol-placement": "line"},
        "paint": {"text-color": ["rgba", 51, 51, 51, 1], "text-halo-width": 1.5}})",
     R"({"id": "symbol", "type": "symbol", "source": "base", "source-layer": "places",
        "layout": {"text-field": ["format", ["get", "name"], {}], "text-font": ["Noto Sans Bold"], "text-size": 12,
                   "icon-image": {"name": "marker", "available": false}, "text-anchor": "top",
                   "symbol-placement": "line"},
        "paint": {"text-color": ["rgba", 51, 51, 51, 1], "text-halo-width": 1.5}})"},
    {R"({"id": "circle", "type": "circle", "source": "pins",
        "paint": {"circle-radius": ["get", "r"], "circle-pitch-scale": "viewport",
                  "circle-color": ["case", ["has", "hot"], ["rgba", 255, 0, 0, 1], ["rgba", 0, 0, 0, 1]]}})",
     R"({"id": "circle", "type": "circle", "source": "pins",
        "paint": {"circle-radius": ["number", ["get", "r"]], "circle-pitch-scale": "viewport",
                  "circle-color": ["case", ["has", "hot"], ["rgba", 255, 0, 0, 1], ["rgba", 0, 0, 0, 1]]}})"},
    {R"({"id": "heatmap", "type": "heatmap", "source": "pins",
        "paint": {"heatmap-radius": 20, "heatmap-color": ["interpolate", ["linear"], ["heatmap-density"],
                  0, ["rgba", 0, 0, 255, 0.5], 1, ["rgba", 255, 0, 0, 1]]}})",
     nullptr},
    {R"({"id": "extrusion", "type": "fill-extrusion", "source": "base", "source-layer": "buildings",
        "paint": {"fill-extrusion-height": ["get", "height"], "fill-extrusion-opacity": 0.75}})",
     R"({"id": "extrusion", "type": "fill-extrusion", "source": "base", "source-layer": "buildings",
        "paint": {"fill-extrusion-height": ["number", ["get", "height"]], "fill-extrusion-opacity": 0.75}})"},
    {R"({"id": "raster", "type": "raster", "source": "satellite",
        "paint": {"raster-opacity": 0.625, "raster-resampling": "nearest"}})",
     nullptr},
    {R"({"id": "hillshade", "type": "hillshade", "source": "dem",
        "paint": {"hillshade-exaggeration": 0.25, "hillshade-illumination-anchor": "map"}})",
     nullptr},
    {R"({"id": "indicator", "type": "location-indicator",
        "layout": {"top-image": "puck"}, "paint": {"bearing": 90, "accuracy-radius": 10}})",
     R"({"id": "indicator", "type": "location-indicator",
        "layout": {"top-image": {"name": "puck", "available": false}},
        "paint": {"bearing": 90, "accuracy-radius": 10}})"},
};

TEST(StyleDocumentParser, EveryLayerTypeReadsBack) {
    std::string text = R"({"layers": [)";
    for (const auto& layer : everyLayerType) {
        text += layer.json;
        text += ",";
    }
    // Each layer added a comma, and the last of them is overwritten by the bracket that closes the
    // list.
    text.back() = ']';
    text += "}";
    const Parsed parsed = parse(text);
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
    ASSERT_EQ(parsed.parser->layers.size(), std::size(everyLayerType));
    for (std::size_t i = 0; i < std::size(everyLayerType); ++i) {
        const auto& layer = everyLayerType[i];
        // Layers are matched by position, which holds because the size check above stops the test
        // if any layer was left out.
        EXPECT_TRUE(serializesAs(*parsed.parser->layers[i], layer.readBack ? layer.readBack : layer.json));
    }
}

// Checks the class of the source as well as its place in the list; an index past the end throws.
// The source still belongs to the parser, so the reference must not outlive the parse result. It
// is not const even though the parse result is, because constness does not pass through the owning
// pointer.
template <class T> T& sourceAs(const Parsed& parsed, std::size_t index) {
    auto* source = dynamic_cast<T*>(parsed.parser->sources.at(index).get());
    EXPECT_TRUE(source) << "source " << index;
    return *source;
}

// Clustered, so that the leaves give the points back in geographic coordinates as read.
TEST(StyleDocumentParser, InlineGeoJSONReadsEveryCoordinateAsItsNearestDouble) {
    const Parsed parsed = parse(R"({"sources": {"pins": {"type": "geojson", "cluster": true, "data": )" +
                                test::ulpSensitivePoints() + "}}}");
    ASSERT_EQ(parsed.error, "");
    // The index behind the inline data is reached through the source's implementation, and the
    // shared pointer keeps it alive through the calls below.
    const std::shared_ptr<GeoJSONData> data = sourceAs<GeoJSONSource>(parsed, 0).impl().data;
    ASSERT_TRUE(data);
    std::optional<TileFeatures> tile;
    // The features arrive through a callback, which need not have run when getTile returns. The
    // optional records that it has, and the wait below comes before any use. The tile 0/0/0 covers
    // the whole world, so every point is in it.
    data->getTile({0, 0, 0}, [&](TileFeatures features) { tile = std::move(features); });
    ASSERT_TRUE(test::waitFor([&] { return tile.has_value(); }));
    ASSERT_EQ(tile->size(), 1u) << "one cluster of every point";
    // The ID is stored among the properties as a 64-bit number, but is passed on as a 32-bit one.
    const auto id = std::uint32_t(tile->front().properties.at("cluster_id").get<std::uint64_t>());
    // The leaves come in the index's order.
    const auto byPosition = [](const Point<double>& a, const Point<double>& b) {
        // Orders by x and, where x is equal, by y, so that both lists line up whatever order they
        // came in.
        return std::pair(a.x, a.y) < std::pair(b.x, b.y);
    };
    std::vector<Point<double>> leaves = test::pointsOf(data->getLeaves(id, 100));
    std::vector<Point<double>> expected = test::ulpSensitiveExpected();
    std::sort(leaves.begin(), leaves.end(), byPosition);
    std::sort(expected.begin(), expected.end(), byPosition);
    // Compares without a tolerance on purpose: a coordinate that is off by the smallest step of a
    // double must fail.
    EXPECT_EQ(leaves, expected);
}

TEST(StyleDocumentParser, EverySourceTypeWithItsModelValues) {
    const Parsed parsed = parse(R"({
        "sources": {
            "base": {"type": "vector", "url": "https://example.com/base.json", "maxzoom": 14.5, "minzoom": 2},
            "inline": {"type": "vector", "tiles": ["https://example.com/{z}/{x}/{y}.pbf", "https://b.example.com/t"],
                       "minzoom": 1, "maxzoom": 15.9, "scheme": "tms", "attribution": "© Example",
                       "bounds": [-200, -100, 200, 100]},
            "satellite": {"type": "raster", "tiles": ["https://example.com/{z}/{x}/{y}.png"], "tileSize": 256.9},
            "dem": {"type": "raster-dem", "url": "https://example.com/dem.json", "encoding": "terrarium"},
            "pins": {"type": "geojson", "data": {"type": "Point", "coordinates": [1, 2]}, "maxzoom": 12,
                     "buffer": 64, "tolerance": 0.5, "cluster": true, "clusterRadius": 80, "clusterMaxZoom": 10,
                     "clusterMinPoints": 3, "lineMetrics": true,
                     "clusterProperties": {"sum": ["+", ["get", "n"]]}},
            "remote": {"type": "geojson", "data": "https://example.com/pins.geojson"},
            "overlay": {"type": "image", "url": "https://example.com/o.png",
                        "coordinates": [[-10, 10], [10, 10], [10, -10], [-10, -10]]}
        },
        "light": {"anchor": "viewport", "color": "#ff0000", "position": [2, 90, 45], "intensity": 0.25,
                  "intensity-transition": {"duration": 200}},
        "transition": {"duration": 0.9, "delay": 1500}
    })");
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
    ASSERT_EQ(idsOf(parsed.parser->sources),
              (std::vector<std::string>{"base", "inline", "satellite", "dem", "pins", "remote", "overlay"}));

    const auto& base = sourceAs<VectorSource>(parsed, 0);
    EXPECT_EQ(base.getType(), SourceType::Vector);
    EXPECT_EQ(base.getURL(), "https://example.com/base.json");
    // No tile size is given, so this is the default.
    EXPECT_EQ(base.getTileSize(), 512);
    // Stands for a tileset loaded from the source's URL, with zooms 0 to 22. The document's own
    // limits win when it is adjusted: minzoom 2 stays 2 and maxzoom 14.5 is cut to 14.
    Tileset fromTileJSON({"t"}, {0, 22});
    base.adjustTileset(fromTileJSON);
    EXPECT_EQ(fromTileJSON.zoomRange, (std::pair<std::uint8_t, std::uint8_t>(2, 14)));

    const auto& inlined = sourceAs<VectorSource>(parsed, 1);
    // With tiles given in the document there is nothing to load, so the source holds the finished
    // tileset in place of a URL.
    ASSERT_TRUE(std::holds_alternative<Tileset>(inlined.getURLOrTileset()));
    const Tileset& tileset = std::get<Tileset>(inlined.getURLOrTileset());
    EXPECT_EQ(tileset.tiles,
              (std::vector<std::string>{"https://example.com/{z}/{x}/{y}.pbf", "https://b.example.com/t"}));
    // The maxzoom of 15.9 is cut to 15, not rounded to 16.
    EXPECT_EQ(tileset.zoomRange, (std::pair<std::uint8_t, std::uint8_t>(1, 15)));
    EXPECT_EQ(tileset.scheme, Tileset::Scheme::TMS);
    EXPECT_EQ(tileset.attribution, "© Example");
    ASSERT_TRUE(tileset.bounds);
    // The bounds reach past the world and are limited to it: -200 and 200 become -180 and 180,
    // -100 and 100 become -90 and 90. The document puts longitude first, LatLng latitude.
    EXPECT_EQ(*tileset.bounds, LatLngBounds::hull(LatLng(-90, -180), LatLng(90, 180)));

    const auto& satellite = sourceAs<RasterSource>(parsed, 2);
    EXPECT_EQ(satellite.getType(), SourceType::Raster);
    // Cut down from 256.9.
    EXPECT_EQ(satellite.getTileSize(), 256);

    const auto& dem = sourceAs<RasterDEMSource>(parsed, 3);
    EXPECT_EQ(dem.getType(), SourceType::RasterDEM);
    // The encoding given in the document is seen only through its effect on a tileset, so a plain
    // one is adjusted to read it.
    Tileset demTileset({"t"});
    dem.adjustTileset(demTileset);
    EXPECT_EQ(demTileset.encoding, Tileset::DEMEncoding::Terrarium);

    const auto& pins = sourceAs<GeoJSONSource>(parsed, 4);
    // Inline data leaves the source without a URL; the source "remote" below is the opposite case.
    EXPECT_FALSE(pins.getURL());
    const GeoJSONOptions& options = *pins.getOptions();
    // Not set in the document, so it stays at 0.
    EXPECT_EQ(options.minzoom, 0);
    EXPECT_EQ(options.maxzoom, 12);
    EXPECT_EQ(options.buffer, 64);
    EXPECT_EQ(options.tolerance, 0.5);
    EXPECT_TRUE(options.cluster);
    EXPECT_EQ(options.clusterRadius, 80);
    EXPECT_EQ(options.clusterMaxZoom, 10);
    EXPECT_EQ(options.clusterMinPoints, 3u);
    EXPECT_TRUE(options.lineMetrics);
    ASSERT_EQ(options.clusterProperties.size(), 1u);
    // A cluster property becomes two expressions. The first reads a value from a single point; the
    // second joins two such values when points are merged. The short form ["+", ["get", "n"]]
    // names only the operator, so the second is built from it: the accumulated value plus the
    // property "sum" of the next point, both asserted to be numbers.
    const auto& sum = options.clusterProperties.at("sum");
    EXPECT_EQ(expression::stringifyJSON(expression::fromFeatureValue(sum.first->serialize())),
              R"(["get","n"])");
    EXPECT_EQ(expression::stringifyJSON(expression::fromFeatureValue(sum.second->serialize())),
              R"(["+",["number",["accumulated"]],["number",["get","sum"]]])");

    EXPECT_EQ(sourceAs<GeoJSONSource>(parsed, 5).getURL(), "https://example.com/pins.geojson");
    EXPECT_FALSE(sourceAs<GeoJSONSource>(parsed, 5).getOptions()->cluster);

    const auto& overlay = sourceAs<ImageSource>(parsed, 6);
    EXPECT_EQ(overlay.getURL(), "https://example.com/o.png");
    // The corners keep their order, but each pair is turned round: [-10, 10] is longitude -10 and
    // latitude 10, hence LatLng(10, -10).
    EXPECT_EQ(overlay.getCoordinates(),
              (std::array<LatLng, 4>{LatLng(10, -10), LatLng(10, 10), LatLng(-10, 10), LatLng(-10, -10)}));

    const Light& light = *parsed.parser->light;
    EXPECT_EQ(light.getAnchor(), PropertyValue<LightAnchorType>(LightAnchorType::Viewport));
    EXPECT_EQ(light.getColor(), PropertyValue<Color>(Color(1, 0, 0, 1)));
    EXPECT_EQ(light.getPosition(), PropertyValue<LightPosition>(LightPosition(2, 90, 45)));
    EXPECT_EQ(light.getIntensity(), PropertyValue<float>(0.25f));
    EXPECT_EQ(light.getIntensityTransition().duration, std::chrono::milliseconds(200));
    // Giving the intensity a transition leaves those of the other properties at their defaults.
    EXPECT_EQ(light.getColorTransition(), TransitionOptions());

    // A duration of 0.9 is cut to 0 and stays an explicit zero.
    EXPECT_EQ(parsed.parser->transition,
              TransitionOptions(std::chrono::milliseconds(0), std::chrono::milliseconds(1500)));
}

// Each source type with its required members missing or wrong, and optional ones wrong: the
// source is left out with the converter's words, or built when the member only falls back.
TEST(StyleDocumentParser, SourceWarningsByType) {
    struct Case {
        const char* source;
        const char* warning; // nullptr: built without a warning
    };
    // A URL takes precedence over tiles, so wrong tiles beside it do no harm. Zooms are held in 8
    // bits, so 256 is one too many and -1 too few. An unknown or mistyped scheme or encoding, a
    // bad buffer and a cluster property that does not convert fall back silently, whereas a
    // mistyped attribution or zoom costs the source. In the bounds [10, 0, 5, 1] left is greater
    // than right, and in [0, 10, 5, 1] bottom is greater than top. An image asks for its url
    // before its coordinates.
    const Case cases[] = {
        {R"(5)", "source must be an object"},
        {R"({})", "source must have a type"},
        {R"({"type": 1})", "source type must be a string"},
        {R"({"type": "video", "urls": []})", "invalid source type"},
        // vector
        {R"({"type": "vector"})", "source must have tiles"},
        {R"({"type": "vector", "url": 5})", "source url must be a string"},
        {R"({"type": "vector", "url": "u", "tiles": 5})", nullptr},
        {R"({"type": "vector", "tiles": "t"})", "source tiles must be an array"},
        {R"({"type": "vector", "tiles": [1]})", "source tiles member must be a string"},
        {R"({"type": "vector", "tiles": ["t"], "minzoom": 256})", "invalid minzoom"},
        {R"({"type": "vector", "tiles": ["t"], "maxzoom": -1})", "invalid maxzoom"},
        {R"({"type": "vector", "url": "u", "maxzoom": "9"})", "invalid maxzoom"},
        {R"({"type": "vector", "tiles": ["t"], "attribution": 5})", "source attribution must be a string"},
        {R"({"type": "vector", "tiles": ["t"], "scheme": 5})", nullptr},
        {R"({"type": "vector", "tiles": ["t"], "bounds": [1, 2, 3]})",
         "bounds must be an array with left, bottom, top, and right values"},
        {R"({"type": "vector", "tiles": ["t"], "bounds": [1, 2, 3, "4"]})",
         "bounds array must contain numeric longitude and latitude values"},
        {R"({"type": "vector", "tiles": ["t"], "bounds": [10, 0, 5, 1]})",
         "bounds left longitude must be less than or equal to right longitude"},
        {R"({"type": "vector", "tiles": ["t"], "bounds": [0, 10, 5, 1]})",
         "bounds bottom latitude must be less than or equal to top latitude"},
        // raster
        {R"({"type": "raster"})", "source must have tiles"},
        {R"({"type": "raster", "url": "u", "tileSize": 70000})", "invalid tileSize"},
        {R"({"type": "raster", "url": "u", "tileSize": -1})", "invalid tileSize"},
        {R"({"type": "raster", "url": "u", "tileSize": 256})", nullptr},
        // raster-dem
        {R"({"type": "raster-dem", "url": []})", "source url must be a string"},
        {R"({"type": "raster-dem", "url": "u", "encoding": "png"})", nullptr},
        {R"({"type": "raster-dem", "url": "u", "encoding": 5})", nullptr},
        // geojson
        {R"({"type": "geojson"})", "GeoJSON source must have a data value"},
        {R"({"type": "geojson", "data": null})", "GeoJSON source must have a data value"},
        {R"({"type": "geojson", "data": 5})", "GeoJSON data must be a URL or an object"},
        {R"({"type": "geojson", "data": {"type": "Point"}})",
         "Point geometry must have a coordinates property"},
        {R"({"type": "geojson", "data": "u", "buffer": "x"})", nullptr},
        {R"({"type": "geojson", "data": "u", "clusterProperties": {"a": ["+"]}})", nullptr},
        // image
        {R"({"type": "image"})", "Image source must have a url value"},
        {R"({"type": "image", "url": 5})", "Image url must be a URL string"},
        {R"({"type": "image", "url": "u"})", "Image source must have a coordinates values"},
        {R"({"type": "image", "url": "u", "coordinates": [[0, 0], [1, 0], [1, 1]]})",
         "Image coordinates must be an array of four longitude latitude pairs"},
        {R"({"type": "image", "url": "u", "coordinates": [[0, 0], [1, 0], [1, 1], [0]]})",
         "coordinate array must contain numeric longitude and latitude values"},
    };
    for (const auto& c : cases) {
        // The second source is always good and comes after the tested one, so its presence shows
        // that a refusal did not end the reading of the list.
        const std::string text = std::string(R"({"sources": {"s": )") + c.source +
                                 R"(, "after": {"type": "geojson", "data": "u"}}})";
        const Parsed parsed = parse(text);
        ASSERT_EQ(parsed.error, "") << c.source;
        if (c.warning) {
            EXPECT_EQ(parsed.warnings, Warnings{c.warning}) << c.source;
            EXPECT_EQ(idsOf(parsed.parser->sources), std::vector<std::string>{"after"}) << c.source;
        } else {
            EXPECT_TRUE(parsed.warnings.empty()) << c.source << ": " << parsed.warnings.front();
            EXPECT_EQ(idsOf(parsed.parser->sources), (std::vector<std::string>{"s", "after"})) << c.source;
        }
    }
}

TEST(StyleDocumentParser, FontStacksOfTheLayersAndTheirWarning) {
    const Parsed parsed = parse(R"({"layers": [
        {"id": "constant", "type": "symbol", "source": "s", "layout": {"text-field": "x", "text-font": ["A", "B"]}},
        {"id": "default", "type": "symbol", "source": "s", "layout": {"text-field": "x"}},
        {"id": "no text", "type": "symbol", "source": "s", "layout": {"text-font": ["E"]}},
        {"id": "choice", "type": "symbol", "source": "s", "layout": {"text-field": "x", "text-font":
            ["match", ["get", "k"], "x", ["literal", ["C"]], ["literal", ["A", "B"]]]}},
        {"id": "data", "type": "symbol", "source": "s", "layout": {"text-field": "x",
            "text-font": ["array", "string", ["get", "f"]]}},
        {"id": "copy", "ref": "constant"},
        {"id": "fill", "type": "fill", "source": "s"}
    ]})");
    ASSERT_EQ(parsed.error, "");
    // The font of "data" depends on the feature, so its stacks cannot be listed ahead of time. The
    // "choice" layer is also driven by data, but its outputs are literals and can be collected.
    EXPECT_EQ(parsed.warnings,
              Warnings{"Layer 'data' has an invalid value for text-font and will not render text. "
                       "Output values must be contained as literals within the expression."});
    // The layer that drew the warning is still built, as is every other one.
    EXPECT_EQ(parsed.parser->layers.size(), 7u);
    // A set, so the stack A, B appears once although "constant", "choice" and "copy" all use it.
    // "E" is missing because its layer has no text, and the last stack is the default for a text
    // layer that names no font.
    EXPECT_EQ(parsed.parser->fontStacks(),
              (FontStackSet{{"A", "B"}, {"C"}, {"Open Sans Regular", "Arial Unicode MS Regular"}}));
}

std::string readFixture(const std::string& name) {
    // Binary mode keeps the bytes as they are on every platform. A missing file is reported here
    // by name, and the caller then gets an empty text.
    std::ifstream file(test::fixturePath(name), std::ios::binary);
    EXPECT_TRUE(file) << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A document shaped like the basemaps in use reads whole, without a single complaint.
TEST(StyleDocumentParser, ABasemapParsesWithoutWarnings) {
    const std::string text = readFixture("style/basemap.json");
    const Parsed parsed = parse(text);
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.warnings.empty())
        << parsed.warnings.size() << " warnings, the first: " << parsed.warnings.front();

    // The document is read a second time by rapidjson alone, to learn how many layers it holds
    // without relying on the parser under test.
    rapidjson::Document document;
    document.Parse(text.c_str());
    ASSERT_EQ(parsed.parser->layers.size(), document["layers"].Size());
    // Guards the fixture itself: a small document would pass the other checks without proving
    // much.
    EXPECT_GE(parsed.parser->layers.size(), 250u);
    EXPECT_EQ(idsOf(parsed.parser->sources), std::vector<std::string>{"base"});
    for (const auto& layer : parsed.parser->layers) {
        EXPECT_FALSE(jsonOf(*layer).empty());
    }
    EXPECT_EQ(parsed.parser->fontStacks(),
              (FontStackSet{{"Noto Sans Bold"}, {"Noto Sans Italic"}, {"Noto Sans Regular"}}));
    EXPECT_EQ(parsed.parser->sprites,
              std::vector<Sprite>{Sprite("default", "https://tiles.example.com/sprites/basemap")});
}

// A property value written as one of an earlier layer may take that one's conversion; whatever a
// layer gets must still be what its value alone converts to, with the same warnings.
TEST(StyleDocumentParser, ALayerReadsAsItsOwnValueWhateverCameBefore) {
    // Wraps the read of "w" in 40 additions, giving ["+", 1, ["+", 1, ... ["get", "w"]]].
    std::string deep = R"(["get", "w"])";
    for (int i = 0; i < 40; ++i) {
        deep = R"(["+", 1, )" + deep + "]";
    }
    struct Case {
        const char* name;
        std::string first;
        std::string second;
    };
    // Most rows pair values that look alike but must not be treated alike. "#f00" is a colour for
    // a line and plain text for a label; "{name}" is a token in a text field but not in a
    // placement; ["get", "c"] suits a line colour and is refused for a background colour; and [1,
    // 2] is only the beginning of [1, 2, 3]. The first two rows hold equal values, where taking
    // the earlier conversion is right.
    const Case cases[] = {
        {"the same curve",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-width": {"stops": [[1, 2], [5, 8]]}}})",
         R"({"id": "b", "type": "line", "source": "s", "paint": {"line-width": {"stops": [[1, 2], [5, 8]]}}})"},
        {"members in another order",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-width": {"base": 2, "stops": [[1, 2], [5, 8]]}}})",
         R"({"id": "b", "type": "line", "source": "s", "paint": {"line-width": {"stops": [[1, 2], [5, 8]], "base": 2}}})"},
        {"a feature property where the other takes none",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-width": ["get", "w"]}})",
         R"({"id": "b", "type": "line", "source": "s", "layout": {"line-miter-limit": ["get", "w"]}})"},
        {"a colour and a text of the same string",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-color": "#f00"}})",
         R"({"id": "b", "type": "symbol", "source": "s", "layout": {"text-field": "#f00"}})"},
        {"tokens where the other keeps the text",
         R"({"id": "a", "type": "symbol", "source": "s", "layout": {"text-field": "{name}"}})",
         R"({"id": "b", "type": "symbol", "source": "s", "layout": {"symbol-placement": "{name}"}})"},
        {"a refused value after a taken one",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-color": ["get", "c"]}})",
         R"({"id": "b", "type": "background", "paint": {"background-color": ["get", "c"]}})"},
        {"values nested deeper than compared",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-width": )" + deep + "}}",
         R"({"id": "b", "type": "line", "source": "s", "paint": {"line-width": )" + deep + "}}"},
        {"a longer list",
         R"({"id": "a", "type": "line", "source": "s", "paint": {"line-dasharray": [1, 2]}})",
         R"({"id": "b", "type": "line", "source": "s", "paint": {"line-dasharray": [1, 2, 3]}})"},
    };
    // Builds a document from at least one layer: the bracket that closes the list overwrites the
    // comma behind the last one.
    const auto document = [](const std::vector<std::string>& layers) {
        std::string text = R"({"layers": [)";
        for (const auto& layer : layers) {
            text += layer + ",";
        }
        text.back() = ']';
        return text + "}";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed alone, neither layer can be influenced by the other, so these two results define
        // what the combined document must give.
        const Parsed first = parse(document({c.first}));
        const Parsed second = parse(document({c.second}));
        const Parsed both = parse(document({c.first, c.second}));
        // The combined parse must repeat the warnings of the first layer and then those of the
        // second. A refused value that was silently taken from an earlier layer would show up as a
        // missing warning.
        Warnings warnings = first.warnings;
        warnings.insert(warnings.end(), second.warnings.begin(), second.warnings.end());
        EXPECT_EQ(both.warnings, warnings);
        std::vector<std::string> alone;
        for (const Parsed* parsed : {&first, &second}) {
            for (const auto& layer : parsed->parser->layers) {
                alone.push_back(jsonOf(*layer));
            }
        }
        std::vector<std::string> together;
        for (const auto& layer : both.parser->layers) {
            together.push_back(jsonOf(*layer));
        }
        // A refused layer is absent from both lists, so this also checks that the same layers were
        // built, in the same order.
        EXPECT_EQ(together, alone);
    }
}

// The layers of a document keep their expressions whole after the parser is gone, whichever thread
// reads them last and drops them.
TEST(StyleDocumentParser, LayersOutliveTheParserOnAnyThread) {
    const std::string text = readFixture("style/basemap.json");
    std::vector<std::string> written;
    std::vector<std::unique_ptr<Layer>> layers;
    {
        StyleDocumentParser parser;
        // A null exception pointer converts to false, so this stops the test if the parse failed.
        ASSERT_FALSE(parser.parse(text));
        // Written while the parser still exists, as the reference for everything read after it is
        // gone.
        for (const auto& layer : parser.layers) {
            written.push_back(jsonOf(*layer));
        }
        // Takes the layers out before the block ends and the parser is destroyed; from there on
        // they must hold all they need themselves.
        layers = std::move(parser.layers);
    }
    ASSERT_EQ(layers.size(), written.size());
    std::vector<std::unique_ptr<Layer>> elsewhere;
    // Every second layer goes to the other thread, so anything that neighbouring layers share is
    // held on both sides. The entries moved from are left null in the first list.
    for (std::size_t i = 0; i < layers.size(); i += 2) {
        elsewhere.push_back(std::move(layers[i]));
    }
    std::vector<std::string> again;
    std::thread other([&] {
        for (const auto& layer : elsewhere) {
            again.push_back(jsonOf(*layer));
        }
        // Destroys these layers on the other thread, where the parser never ran. Anything they
        // shared with the remaining ones must survive this.
        elsewhere.clear();
    });
    // The other thread must be done before its results are read. Joining also means that the two
    // threads never use layers at the same time; the test is about which thread uses and drops
    // them.
    other.join();
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i % 2 == 0) {
            // The even layers were packed together, so layer 4 is found at index 2. Their own
            // entries are null by now and must not be dereferenced.
            EXPECT_EQ(again[i / 2], written[i]);
        } else {
            // Written only now, after the other half has been destroyed, so an expression that
            // went with it would show here.
            EXPECT_EQ(jsonOf(*layers[i]), written[i]);
        }
    }
}

} // namespace
