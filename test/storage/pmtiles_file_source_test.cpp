/*
 * Runs PMTilesFileSource against real archive files and checks what it answers: tile bytes,
 * missing tiles, error texts and TileJSON. A JSON description goes to a Python script that writes
 * the archive; the fixture turns the path into a pmtiles URL, sends a request and waits for the
 * callback, and expectTiles compares a list of tiles with the answers. The remote tests put an
 * archive behind a local scripted server and count its requests to see what is cached. Those
 * counts add up over a test, so the order of reads matters there.
 */
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/pmtiles_file_source.hpp>

#include "scripted_server.hpp"
#include "storage_test_util.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <zlib.h>

#include <optional>

using namespace vlr;
using Reason = Response::Error::Reason;

namespace {

// Archives come from the test tree's own writer of the format.
std::string writeArchive(const std::string& path, const std::string& description) {
    // A failed script is reported with EXPECT, since ASSERT needs a void function. The path is
    // returned all the same, and the caller goes on.
    const auto result = vlr::test::ChildProcess::run(
        {"python3", vlr::test::fixturePath("storage/make_pmtiles.py"), path}, description);
    EXPECT_EQ(result.exitCode, 0) << result.error;
    return path;
}

// Members are public because the free function expectTiles calls tile(). GoogleTest builds a new
// fixture for each test, so each starts with an empty directory and a source object that has
// answered nothing yet.
class PMTilesFileSourceTest : public ::testing::Test {
public:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    std::string archive(const std::string& name, const std::string& description) {
        return "pmtiles://file://" + writeArchive(temp.path().toStdString() + "/" + name, description);
    }

    // Turns the asynchronous request into a blocking call: the callback fills answer while waitFor
    // waits for it. A null through means the fixture's own source.
    Response fetch(const Resource& resource, FileSource* through = nullptr) {
        std::optional<Response> answer;
        // The handle stays in scope during the wait. It is declared after answer and so destroyed
        // before it, which matters because the callback writes to answer by reference.
        auto request =
            (through ? *through : source).request(resource, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); })) << resource.url;
        return answer.value_or(Response());
    }

    Response tile(const std::string& url, int z, int x, int y) {
        return fetch(Resource::tile(url, 1, x, y, static_cast<std::uint8_t>(z), Resource::TileScheme::XYZ));
    }

    std::string tileJSON(const std::string& url) {
        const Response response = fetch(Resource::source(url));
        EXPECT_FALSE(response.error) << (response.error ? response.error->message : "");
        return vlr::test::bodyOf(response);
    }

    QTemporaryDir temp;
    PMTilesFileSource source{ResourceOptions(), vlr::test::testClientOptions()};
};

struct Expected {
    int z, x, y;
    std::optional<std::string> body; // nothing: no content
};

// Requests the rows one after another in the given order, which the tests that count server reads
// rely on. One wrong tile does not hide the next.
void expectTiles(PMTilesFileSourceTest& test, const std::string& url, const std::vector<Expected>& rows) {
    for (const auto& r : rows) {
        const Response response = test.tile(url, r.z, r.x, r.y);
        const std::string where = std::to_string(r.z) + "/" + std::to_string(r.x) + "/" + std::to_string(r.y);
        EXPECT_FALSE(response.error) << where << ": " << (response.error ? response.error->message : "");
        EXPECT_EQ(response.noContent, !r.body) << where;
        if (r.body) {
            EXPECT_EQ(vlr::test::bodyOf(response), *r.body) << where;
        }
    }
}

} // namespace

TEST_F(PMTilesFileSourceTest, AcceptsOnlyItsOwnScheme) {
    EXPECT_TRUE(source.canRequest(Resource::source("pmtiles://file:///a.pmtiles")));
    EXPECT_FALSE(source.canRequest(Resource::source("PMTILES://file:///a.pmtiles")));
    EXPECT_FALSE(source.canRequest(Resource::source("mbtiles:///a.mbtiles")));
}

TEST_F(PMTilesFileSourceTest, FindsTilesThroughEveryDirectoryLayout) {
    // Not in id order: 2/2/0 has id 19 and 2/3/3 has id 15. They share their bytes but are not
    // neighbours, so a run cannot join them.
    const std::string tiles = R"("tiles": [[0, 0, 0, "world"], [1, 0, 0, "nw"], [1, 1, 1, "se"],
                                            [2, 2, 0, "z2"], [2, 3, 3, "z2"], [3, 7, 0, "far"]])";
    // The gaps lie between stored ids. 1/0/1 has id 2, between 1 and 3, and 3/0/0 has id 21,
    // between 19 and 84, so a lookup that lands on the nearest lower entry must also see that its
    // run ends before the id.
    const std::vector<Expected> rows = {
        {0, 0, 0, "world"},
        {1, 0, 0, "nw"},
        {1, 1, 1, "se"},
        {1, 0, 1, std::nullopt},
        {1, 1, 0, std::nullopt},
        {2, 2, 0, "z2"},
        {2, 3, 3, "z2"},
        {3, 7, 0, "far"},
        {3, 0, 0, std::nullopt},
        // Beyond the archive's zooms: no content, no directory read.
        {4, 0, 0, std::nullopt},
    };
    // Each layout is the tail of the JSON object, hence the leading comma. Three leaf levels are
    // the deepest accepted: the test of broken archives sees four refused.
    const struct {
        const char* name;
        std::string layout;
    } layouts[] = {
        {"root only", ""},
        {"leaves of two", R"(, "leaf_size": 2)"},
        {"gzip directories and tiles",
         R"(, "leaf_size": 3, "internal_compression": 2, "tile_compression": 2)"},
        {"three leaf levels", R"(, "leaf_levels": 3)"},
    };
    int n = 0;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        // A new name for each layout, because the source keeps headers and directories it has
        // read, and a reused URL could be answered from the previous layout.
        const std::string url =
            archive("layout" + std::to_string(n++) + ".pmtiles", "{" + tiles + layout.layout + "}");
        expectTiles(*this, url, rows);
    }
}

TEST_F(PMTilesFileSourceTest, RunsServeConsecutiveIdsWithOneEntry) {
    // Ids 1 to 4 hold the same bytes: one entry with a run of four; id 5 differs.
    const std::string url = archive("runs.pmtiles", R"({"tiles": [[1, 0, 0, "same"], [1, 0, 1, "same"],
        [1, 1, 1, "same"], [1, 1, 0, "same"], [2, 0, 0, "other"]], "leaf_size": 1})");
    // 1/1/0 has id 4 and is found through the entry for id 1, as 4 - 1 = 3 is less than the run of
    // 4. 2/0/1 has id 8, which the last entry, id 5 with a run of one, does not reach.
    expectTiles(*this, url,
                {{1, 0, 0, "same"},
                 {1, 0, 1, "same"},
                 {1, 1, 1, "same"},
                 {1, 1, 0, "same"},
                 {2, 0, 0, "other"},
                 {2, 0, 1, std::nullopt}});
}

TEST_F(PMTilesFileSourceTest, AnswersBrokenArchivesWithTheirErrors) {
    const std::string tiles = R"("tiles": [[0, 0, 0, "world"], [1, 0, 0, "nw"]])";
    // The root_hex 050101 claims five entries with two bytes left, though an entry takes at least
    // four. Eleven ff bytes are one more than a 64-bit varint can have. A leaf with one entry is
    // five bytes here (count, id, run, length, offset), which is why five are expected at the bad
    // leaf offset.
    const struct {
        const char* name;
        // The truncated header keeps magic and version but gets the version text, which short
        // headers share. Cutting at 140 leaves the 127-byte header whole, so the failure comes
        // only when the two bytes of "nw" are read.
        std::string description;
        int z, x, y;
        Reason reason;
        // Compared in full, as the prefix tells at which stage the request failed. In the gzip row
        // the ending is zlib's own text, since the header claims gzip for plain bytes.
        std::string message;
    } rows[] = {
        {"bad magic", "{" + tiles + R"(, "header": {"magic": "PMTilez"}})", 0, 0, 0, Reason::Other,
         "Error parsing PMTiles header: pmtiles magic number exception"},
        {"version 2", "{" + tiles + R"(, "header": {"version": 2}})", 0, 0, 0, Reason::Other,
         "Error parsing PMTiles header: pmtiles version: must be 3"},
        {"truncated header", "{" + tiles + R"(, "truncate": 60})", 0, 0, 0, Reason::Other,
         "Error parsing PMTiles header: pmtiles version: must be 3"},
        {"brotli directories", "{" + tiles + R"(, "header": {"internal_compression": 3}})", 0, 0, 0,
         Reason::Other, "Error parsing PMTiles header: Compression method not supported"},
        {"unknown tile compression", "{" + tiles + R"(, "header": {"tile_compression": 0}})", 0, 0, 0,
         Reason::Other, "Error parsing PMTiles header: Compression method not supported"},
        {"count larger than its bytes", "{" + tiles + R"(, "root_hex": "050101"})", 0, 0, 0, Reason::Other,
         "Error parsing PMTiles directory: malformed directory exception"},
        {"over-long varint", "{" + tiles + R"(, "root_hex": "ffffffffffffffffffffff"})", 0, 0, 0,
         Reason::Other, "Error parsing PMTiles directory: varint too long exception"},
        {"leaf offset past the end", "{" + tiles + R"(, "leaf_size": 1, "header": {"leaf_offset": 1000000}})",
         1, 0, 0, Reason::Other, "Error parsing PMTiles directory: expected 5 bytes, received 0"},
        {"tile cut short", "{" + tiles + R"(, "truncate": 140})", 1, 0, 0, Reason::Other,
         "Error fetching PMTiles tile: expected 2 bytes, received 0"},
        {"four leaf levels", "{" + tiles + R"(, "leaf_levels": 4})", 1, 0, 0, Reason::Other,
         "Error fetching PMTiles tile address: Maximum directory depth exceeded"},
        {"column beyond the zoom", "{" + tiles + "}", 1, 2, 0, Reason::Other,
         "Invalid tile: tile x/y outside zoom level bounds"},
        {"damaged gzip tile", "{" + tiles + R"(, "header": {"tile_compression": 2}})", 1, 0, 0, Reason::Other,
         "Error parsing PMTiles tile: incorrect header check"},
    };
    int n = 0;
    for (const auto& r : rows) {
        const std::string url = archive("broken" + std::to_string(n++) + ".pmtiles", r.description);
        const Response response = tile(url, r.z, r.x, r.y);
        ASSERT_TRUE(response.error) << r.name;
        EXPECT_EQ(response.error->reason, r.reason) << r.name;
        EXPECT_EQ(response.error->message, r.message) << r.name;
        // noContent is set on failures too, so a caller must look at error before it takes a tile
        // as merely absent.
        EXPECT_TRUE(response.noContent) << r.name;
        EXPECT_FALSE(response.data) << r.name;
    }
}

TEST_F(PMTilesFileSourceTest, NamesAMissingArchive) {
    const std::string path = temp.path().toStdString() + "/missing.pmtiles";
    const Response response = tile("pmtiles://file://" + path, 0, 0, 0);
    ASSERT_TRUE(response.error);
    // A failed file read keeps its own reason, unlike the damaged archives above, which give
    // Other. Of the message only the prefix is fixed here.
    EXPECT_EQ(response.error->reason, Reason::NotFound);
    EXPECT_TRUE(response.error->message.starts_with("Error fetching PMTiles header: "))
        << response.error->message;
}

TEST_F(PMTilesFileSourceTest, BuildsTileJSONFromHeaderAndMetadata) {
    const std::string header = R"("tiles": [[0, 0, 0, "a"], [14, 0, 0, "b"]], "header": {"center_zoom": 2})";
    const std::string plain = archive("plain.pmtiles", "{" + header + "}");
    EXPECT_EQ(tileJSON(plain), R"({"tilejson":"3.0.0","scheme":"xyz","tiles":[")" + plain +
                                   R"("],"bounds":[-180.0,-85.0511287,180.0,85.0511287],)"
                                   R"("center":[0.0,0.0,2],"minzoom":0,"maxzoom":14})");
    // Text that is not JSON is no metadata at all.
    const std::string garbage = archive("garbage.pmtiles", "{" + header + R"(, "metadata_raw": "{nope"})");
    // The JSON names its archive under tiles, so once that URL is swapped the two texts must be
    // equal.
    EXPECT_EQ(tileJSON(garbage), tileJSON(plain).replace(tileJSON(plain).find(plain), plain.size(), garbage));

    const std::string rich = archive("rich.pmtiles", "{" + header + R"(, "internal_compression": 2,
        "metadata": {"name": "n", "scheme": "tms", "tiles": [], "bounds": [1, 2], "minzoom": "3", "maxzoom": null}})");
    // Metadata keys keep their place and missing ones are appended. The scheme is forced to xyz,
    // the empty tiles array and the two-number bounds stay, the string "3" becomes the number 3,
    // and the null maxzoom falls back to the header's 14.
    EXPECT_EQ(tileJSON(rich),
              R"({"name":"n","scheme":"xyz","tiles":[],"bounds":[1,2],"minzoom":3,"maxzoom":14,)"
              R"("tilejson":"3.0.0","center":[0.0,0.0,2]})");

    const std::string strings = archive("strings.pmtiles", "{" + header + R"(, "metadata": {"minzoom": "abc",
        "maxzoom": 2.5, "tiles": "x"}})");
    // A string that is no number gives way to the header's zoom 0, 2.5 stays as it is, and a tiles
    // value that is not an array is replaced by the archive's URL.
    EXPECT_EQ(tileJSON(strings),
              R"({"minzoom":0,"maxzoom":2.5,"tiles":[")" + strings +
                  R"("],"tilejson":"3.0.0","scheme":"xyz",)"
                  R"("bounds":[-180.0,-85.0511287,180.0,85.0511287],"center":[0.0,0.0,2]})");
}

TEST_F(PMTilesFileSourceTest, ReadsRemoteArchivesByRangeAndOnlyOnce) {
    vlr::test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    const std::string path =
        writeArchive(temp.path().toStdString() + "/remote.pmtiles",
                     R"({"tiles": [[0, 0, 0, "world"], [1, 1, 1, "se"]], "leaf_size": 1})");
    server.script(R"({"/remote.pmtiles": [{"file": ")" + path + R"(", "ranges": true}]})");
    const std::string url = "pmtiles://" + server.url("/remote.pmtiles");

    expectTiles(*this, url, {{1, 1, 1, "se"}});
    const auto first = server.hits("/remote.pmtiles").hits;
    ASSERT_FALSE(first.empty());
    // Both ends of a byte range count, so 0-126 is the 127-byte header.
    EXPECT_EQ(first.front().headers.at("range"), "bytes=0-126");
    // Root, leaf and tile: three more reads.
    EXPECT_EQ(first.size(), 4u);

    // Cached header and root: the next tile costs its leaf and its bytes.
    expectTiles(*this, url, {{0, 0, 0, "world"}});
    EXPECT_EQ(server.hits("/remote.pmtiles").hits.size(), 6u);

    const std::string json = tileJSON(url);
    EXPECT_NE(json.find(R"("tiles":[")" + url + R"("])"), std::string::npos) << json;
    // How many reads building the TileJSON takes is left open; what counts is that asking again
    // adds none.
    const std::size_t afterBuild = server.hits("/remote.pmtiles").hits.size();
    EXPECT_EQ(tileJSON(url), json);
    EXPECT_EQ(server.hits("/remote.pmtiles").hits.size(), afterBuild);
}

TEST(PMTilesThroughTheLoader, ServesTilesAndLetsTheLoaderGo) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string url = "pmtiles://file://" + writeArchive(temp.path().toStdString() + "/loader.pmtiles",
                                                               R"({"tiles": [[0, 0, 0, "w"]]})");
    ResourceOptions options;
    options.setCachePath(temp.path().toStdString() + "/cache.db");
    std::weak_ptr<FileSource> weak;
    {
        auto loader = FileSourceManager::get()->getFileSource(FileSourceType::ResourceLoader, options,
                                                              vlr::test::testClientOptions());
        ASSERT_TRUE(loader);
        weak = loader;
        std::optional<Response> answer;
        // Declared after loader, so the request handle is gone before the loader is released at
        // the end of the block.
        auto request = loader->request(Resource::tile(url, 1, 0, 0, 0, Resource::TileScheme::XYZ),
                                       [&](Response r) { answer = std::move(r); });
        ASSERT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); }));
        EXPECT_EQ(vlr::test::bodyOf(*answer), "w");
    }
    // The archive source holds nothing that keeps its owner alive.
    EXPECT_TRUE(weak.expired());
}

TEST_F(PMTilesFileSourceTest, KeepsTheHundredMostRecentlyUsedDirectories) {
    vlr::test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    // 102 tiles of zoom 4, each behind its own leaf directory.
    std::string tiles;
    for (int i = 0; i < 102; ++i) {
        // Zoom 4 has 16 columns, so i fills row after row: i = 17 is tile 4/1/1 with the body t17.
        tiles += (i ? ", [4, " : "[4, ") + std::to_string(i % 16) + ", " + std::to_string(i / 16) + ", \"t" +
                 std::to_string(i) + "\"]";
    }
    const std::string path = writeArchive(temp.path().toStdString() + "/many.pmtiles",
                                          R"({"tiles": [)" + tiles + R"(], "leaf_size": 1})");
    server.script(R"({"/many.pmtiles": [{"file": ")" + path + R"(", "ranges": true}]})");
    const std::string url = "pmtiles://" + server.url("/many.pmtiles");
    const auto reads = [&] { return server.hits("/many.pmtiles").hits.size(); };
    // Tile bytes are not cached, so a read costs one request when its leaf is cached and two when
    // it is not.
    const auto read = [&](int i) { expectTiles(*this, url, {{4, i % 16, i / 16, "t" + std::to_string(i)}}); };

    // The root and 99 leaves fill the cache; the root is used by every walk.
    for (int i = 0; i < 99; ++i) {
        read(i);
    }
    read(1);  // a hit moves leaf 1 behind leaf 0
    read(99); // the 101st directory evicts leaf 0
    std::size_t before = reads();
    read(1);
    EXPECT_EQ(reads(), before + 1) << "leaf 1 should still be cached";
    before = reads();
    read(0);
    // Two reads, the leaf and the tile, also show that the root is still cached; it would have
    // been a third.
    EXPECT_EQ(reads(), before + 2) << "leaf 0 should have been evicted";
}
