/*
 * Checks how vector, raster and elevation sources turn an inline tile set or a TileJSON document
 * into a loaded state. The fixture attaches a recorder to a source, startLoading queues a request
 * in the stub file source, and respond feeds it answers. Tests then compare the recorded reports
 * and read the resulting tile set from the Impl. Further tests cover the expansion of provider
 * URLs, the layer types a source accepts, and the fields that tile set equality compares.
 */
#include "style_test_util.hpp"

#include <vlr/storage/provider_url.hpp>
#include <vlr/style/sources/raster_dem_source.hpp>
#include <vlr/style/sources/raster_source.hpp>
#include <vlr/style/sources/vector_source.hpp>
#include <vlr/util/exception.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vlr;
using namespace vlr::style;
using vlr::test::StubFileSource;
using Calls = std::vector<std::string>;

namespace {

// Records a source's reports.
class SourceRecorder final : public SourceObserver {
public:
    void onSourceLoaded(Source& source) override { calls.push_back("loaded " + source.getID()); }
    void onSourceChanged(Source& source) override { calls.push_back("changed " + source.getID()); }
    // Keeps the exception beside its text so that a test can check its type. take empties calls
    // but not errors, so errors gathers over a whole test.
    void onSourceError(Source& source, std::exception_ptr error) override {
        calls.push_back("error " + source.getID() + ": " + util::toString(error));
        errors.push_back(error);
    }
    std::vector<std::string> take() { return std::exchange(calls, {}); }
    std::vector<std::string> calls;
    std::vector<std::exception_ptr> errors;
};

const char* const tileJSON =
    R"({"tiles": ["https://tiles.example/{z}/{x}/{y}.pbf"], "minzoom": 2, "maxzoom": 16,
                                 "attribution": "© Example"})";

class TileSourceTest : public ::testing::Test {
protected:
    // Replaces the previous source, whose destruction cancels a request it still holds. The
    // observer is set before the source is handed out, so reports made inside startLoading are
    // recorded too.
    template <class S> S& attach(std::unique_ptr<S> made) {
        source = std::move(made);
        source->setObserver(&recorder);
        return static_cast<S&>(*source);
    }
    // Reads baseImpl afresh on each call because loading replaces it. The cast holds only for tile
    // sources, the kind these tests attach.
    const TileSource::Impl& impl() const { return static_cast<const TileSource::Impl&>(*source->baseImpl); }

    StubFileSource fileSource;
    SourceRecorder recorder;
    // Declared last so that it is destroyed first, while the recorder it points to still exists.
    std::unique_ptr<Source> source;
};

TEST_F(TileSourceTest, ParseTileJSON) {
    struct Case {
        const char* json;
        const char* error; // null when it parses
    };
    // The failures cover missing tiles, tiles of the wrong type and broken syntax. In "[1, 2" the
    // characters take offsets 0 to 4, so the missing bracket is noticed at offset 5, the end of
    // the text.
    const Case cases[] = {
        {tileJSON, nullptr},
        {R"({"minzoom": 2})", "source must have tiles"},
        {R"({"tiles": "x"})", "source tiles must be an array"},
        {"[1, 2", "Missing a comma or ']' after an array element. at offset 5"},
        {"", "The document is empty. at offset 0"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto tileset = TileSource::parseTileJSON(c.json, error);
        EXPECT_EQ(tileset.has_value(), c.error == nullptr) << c.json;
        // error starts empty in each round, so this also shows that a successful parse writes
        // nothing into it.
        EXPECT_EQ(error, c.error ? c.error : "") << c.json;
    }
    std::string error;
    const auto tileset = TileSource::parseTileJSON(tileJSON, error);
    ASSERT_TRUE(tileset);
    EXPECT_EQ(tileset->tiles, std::vector<std::string>{"https://tiles.example/{z}/{x}/{y}.pbf"});
    EXPECT_EQ(tileset->zoomRange, (std::pair<std::uint8_t, std::uint8_t>{2, 16}));
    EXPECT_EQ(tileset->attribution, "© Example");
    // Deep nesting is an error, not a stack overflow.
    EXPECT_FALSE(TileSource::parseTileJSON(std::string(100000, '['), error));
}

TEST_F(TileSourceTest, InlineTileSetsLoadAtOnceEveryTime) {
    Tileset inline_({"https://tiles.example/{z}/{x}/{y}.png"});
    // An attribution that is present but empty must stay distinct from none: getAttribution gives
    // no value before loading and an empty string afterwards.
    inline_.attribution = "";
    auto& raster = attach(std::make_unique<RasterSource>("r", inline_, 256));
    EXPECT_FALSE(raster.isLoaded());
    EXPECT_FALSE(raster.getAttribution());
    raster.startLoading(fileSource);
    EXPECT_EQ(recorder.take(), Calls{"loaded r"});
    EXPECT_TRUE(raster.isLoaded());
    EXPECT_EQ(raster.getAttribution(), std::optional<std::string>(""));
    EXPECT_EQ(impl().tileSize, 256);
    // Holding the first Impl keeps its memory in use, so the second load cannot reuse the address
    // and the inequality below proves that a new Impl was made.
    const auto first = raster.baseImpl;
    raster.startLoading(fileSource);
    EXPECT_EQ(recorder.take(), Calls{"loaded r"});
    EXPECT_NE(raster.baseImpl, first);
    EXPECT_TRUE(fileSource.requests.empty());
}

TEST_F(TileSourceTest, TileJSONAnswers) {
    auto& vector = attach(std::make_unique<VectorSource>("v", std::string("https://example.com/v.json")));
    EXPECT_EQ(impl().tileSize, 512);
    vector.startLoading(fileSource);
    vector.startLoading(fileSource);
    ASSERT_EQ(fileSource.requests.size(), 1u) << "one request per source";
    EXPECT_EQ(fileSource.requests[0]->resource.kind, Resource::Kind::Source);
    const std::string url = "https://example.com/v.json";

    Response notModified;
    notModified.notModified = true;
    Response empty;
    empty.noContent = true;
    struct Step {
        Response response;
        Calls calls;
    };
    // The order matters: each answer goes to the same open request and is judged against what is
    // already loaded. The first valid tile set is loaded and changed, an equal one only loaded. A
    // new encoding is no change, but another zoom range and attribution are. A not-modified answer
    // reports nothing, even before the first load.
    Step steps[] = {
        {StubFileSource::error("timed out"), {"error v: timed out"}},
        {std::move(empty), {"error v: unexpectedly empty TileJSON"}},
        {StubFileSource::data(R"({"minzoom": 1})"), {"error v: source must have tiles"}},
        {std::move(notModified), {}},
        {StubFileSource::data(tileJSON), {"loaded v", "changed v"}},
        {StubFileSource::data(tileJSON), {"loaded v"}},
        {StubFileSource::data(
             R"({"tiles": ["https://tiles.example/{z}/{x}/{y}.pbf"], "minzoom": 2, "maxzoom": 16,
                                  "attribution": "© Example", "encoding": "terrarium"})"),
         {"loaded v"}},
        {StubFileSource::data(R"({"tiles": ["https://tiles.example/{z}/{x}/{y}.pbf"], "attribution": "x"})"),
         {"loaded v", "changed v"}},
        {StubFileSource::error("offline"), {"error v: offline"}},
    };
    for (auto& step : steps) {
        const bool wasLoaded = vector.isLoaded();
        fileSource.respond(url, step.response);
        EXPECT_EQ(recorder.take(), step.calls);
        // A prefix test for lines that start with "error". The early errors must leave the source
        // unloaded, and the last one must leave it loaded.
        if (step.calls.size() == 1 && step.calls[0].rfind("error", 0) == 0) {
            EXPECT_EQ(vector.isLoaded(), wasLoaded) << "an error keeps the state";
        }
    }
    ASSERT_EQ(recorder.errors.size(), 4u);
    // Index 2 is the answer without tiles, after the timeout and the empty answer. A fault in the
    // document has its own exception type.
    EXPECT_THROW(std::rethrow_exception(recorder.errors[2]), util::StyleParseException);
    EXPECT_TRUE(vector.isLoaded());
    EXPECT_EQ(vector.getAttribution(), std::optional<std::string>("x"));

    // A request still out when the source goes is cancelled.
    source.reset();
    EXPECT_FALSE(fileSource.respond(url, StubFileSource::data(tileJSON)));
}

TEST_F(TileSourceTest, StyleValuesAdjustTheTileSet) {
    attach(std::make_unique<VectorSource>("v", std::string("https://example.com/v.json"), 14.9f, 3.7f))
        .startLoading(fileSource);
    fileSource.respond("https://example.com/v.json", StubFileSource::data(tileJSON));
    // The style's 3.7 and 14.9 lose their fractions and replace the document's 2 and 16. Rounding
    // would have given 4 and 15.
    EXPECT_EQ(impl().tileset->zoomRange, (std::pair<std::uint8_t, std::uint8_t>{3, 14}));

    const char* terrarium = R"({"tiles": ["https://dem.example/{z}/{x}/{y}.png"], "encoding": "terrarium"})";
    const char* caskel = R"({"tiles": ["https://dem.example/{z}/{x}/{y}.png"], "encoding": "caskel"})";
    struct Case {
        RasterDEMSource::EncodingOverride encoding;
        const char* json;
        Tileset::DEMEncoding expected;
    };
    // An override that names an encoding beats the document, so Terrarium wins over caskel. An
    // override without a value and no override at all both leave the document's encoding in force.
    const Case cases[] = {
        {std::optional<Tileset::DEMEncoding>(Tileset::DEMEncoding::Terrarium), caskel,
         Tileset::DEMEncoding::Terrarium},
        {std::optional<Tileset::DEMEncoding>(), terrarium, Tileset::DEMEncoding::Terrarium},
        {std::nullopt, terrarium, Tileset::DEMEncoding::Terrarium},
        {std::nullopt, caskel, Tileset::DEMEncoding::Caskel},
    };
    for (const auto& c : cases) {
        StubFileSource files;
        // This source outlives the round's files and goes in a later attach or with the fixture. A
        // handle it still holds shares ownership of its pending entry, so the late cancel writes
        // to valid memory.
        attach(std::make_unique<RasterDEMSource>("dem", std::string("https://example.com/dem.json"), 256,
                                                 c.encoding))
            .startLoading(files);
        files.respond("https://example.com/dem.json", StubFileSource::data(c.json));
        ASSERT_TRUE(impl().tileset) << c.json;
        EXPECT_EQ(impl().tileset->encoding, c.expected) << c.json;
        EXPECT_EQ(source->getType(), SourceType::RasterDEM);
    }
}

TEST_F(TileSourceTest, ProviderURLsKeepNoKey) {
    const auto mapTiler = TileServerOptions::mapTilerDefaults();
    fileSource.resourceOptions.setTileServerOptions(mapTiler).setApiKey("SECRET");
    const std::string base = mapTiler.baseUrl();
    // The tile URL is built from the provider's own base and carries the key, so the cases show
    // whether both are taken out.
    const std::string answer = R"({"tiles": [")" + base + R"(/tiles/v/{z}/{x}/{y}.pbf?key=SECRET"]})";

    struct Case {
        std::string url;
        std::string requested;
        std::string tile;
    };
    const Case cases[] = {
        // Expanded without the key, and the tiles canonicalised though the provider is not "caskel".
        {"maptiler://sources/v", base + "/tiles/v/tiles.json", "maptiler://tiles/tiles/v/{z}/{x}/{y}.pbf"},
        {base + "/tiles/v/tiles.json", base + "/tiles/v/tiles.json",
         "maptiler://tiles/tiles/v/{z}/{x}/{y}.pbf"},
        // Another server's tiles are left as they are.
        {"https://elsewhere.example/v.json", "https://elsewhere.example/v.json",
         base + "/tiles/v/{z}/{x}/{y}.pbf?key=SECRET"},
    };
    for (const auto& c : cases) {
        StubFileSource files;
        // The provider settings reach the source through the file source's options. A new file
        // source per case makes requests[0] the request of that case.
        files.resourceOptions = fileSource.resourceOptions;
        auto& vector = attach(std::make_unique<VectorSource>("v", c.url));
        vector.startLoading(files);
        ASSERT_EQ(files.requests.size(), 1u) << c.url;
        EXPECT_EQ(files.requests[0]->resource.url, c.requested);
        files.respond(c.requested, StubFileSource::data(answer));
        ASSERT_TRUE(impl().tileset) << c.url;
        EXPECT_EQ(impl().tileset->tiles, std::vector<std::string>{c.tile}) << c.url;
    }
}

TEST_F(TileSourceTest, AProviderURLThatCannotExpandIsTheSourcesError) {
    fileSource.resourceOptions.setTileServerOptions(TileServerOptions::mapTilerDefaults());
    auto& vector = attach(std::make_unique<VectorSource>("v", std::string("maptiler://elsewhere/v")));
    // The scheme is the provider's, but the rest cannot be expanded. The failure must arrive
    // through the observer during this call, not as a thrown exception, and no request may go out.
    vector.startLoading(fileSource);
    EXPECT_EQ(recorder.take(), Calls{"error v: Invalid source URL"});
    EXPECT_TRUE(fileSource.requests.empty());
    EXPECT_FALSE(vector.isLoaded());
}

TEST_F(TileSourceTest, LayerTypesEachSourceAccepts) {
    LayerTypeInfo dem = vlr::test::rasterLayerInfo;
    dem.tileKind = LayerTypeInfo::TileKind::RasterDEM;
    LayerTypeInfo none = vlr::test::rasterLayerInfo;
    none.tileKind = LayerTypeInfo::TileKind::NotRequired;
    const VectorSource vector("v", std::string("u"));
    const RasterSource raster("r", std::string("u"), 256);
    const RasterDEMSource elevation("d", std::string("u"), 256);
    const LayerTypeInfo* kinds[] = {&vlr::test::geometryLayerInfo, &vlr::test::rasterLayerInfo, &dem, &none};
    // Rows follow sources and columns follow kinds. The infos for the last two columns are copies
    // of the raster one with only the tile kind changed, so no other field can explain a different
    // result.
    const bool accepts[3][4] = {
        {true, false, false, false}, {false, true, false, false}, {false, false, true, false}};
    const Source* sources[] = {&vector, &raster, &elevation};
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(sources[s]->acceptsLayerType(*kinds[k]), accepts[s][k])
                << sources[s]->getID() << " " << k;
        }
    }
}

TEST(TilesetEquality, IgnoresOnlyTheEncoding) {
    Tileset a({"t"});
    Tileset b = a;
    // This is why an answer that only adds an encoding counts as unchanged in TileJSONAnswers. The
    // bounds and zoom steps below reset b first, so that a single field causes each inequality.
    b.encoding = Tileset::DEMEncoding::Terrarium;
    EXPECT_EQ(a, b);
    b.scheme = Tileset::Scheme::TMS;
    EXPECT_FALSE(a == b);
    b = a;
    b.bounds = LatLngBounds(LatLng(0, 0), LatLng(1, 1));
    EXPECT_FALSE(a == b);
    b = a;
    b.zoomRange.second = 10;
    EXPECT_FALSE(a == b);
}

} // namespace
