#include <vlr/storage/mbtiles_file_source.hpp>
#include <vlr/util/compression.hpp>

#include "storage_test_util.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <optional>

using namespace vlr;
using Reason = Response::Error::Reason;

namespace {

// Writes bytes as an SQLite blob literal, so NUL bytes and quotes survive inside SQL text: "z2"
// becomes X'7A32', and an empty string becomes X''.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "X'";
    // The bytes are read as unsigned because a plain char may be signed: 0x89 would then be
    // negative and c >> 4 would index before the table instead of giving 8.
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

// Archives are made by the sqlite3 command-line tool, as a map producer would.
void sqlite(const std::string& path, const std::string& sql) {
    const auto result = vlr::test::ChildProcess::run({"sqlite3", path}, sql);
    // A failed ASSERT leaves only this function. The caller carries on with the failure recorded,
    // so archive() still returns its path.
    ASSERT_EQ(result.exitCode, 0) << result.error;
}

// `metadata` and `tiles` are complete SQL statements, not values. The name must be new within the
// test's directory, since CREATE TABLE fails on a file that already has the tables.
std::string archive(const QTemporaryDir& dir, const std::string& name, const std::string& metadata,
                    const std::string& tiles = {}) {
    const std::string path = dir.path().toStdString() + "/" + name;
    sqlite(path,
           "CREATE TABLE metadata (name text, value text);"
           "CREATE TABLE tiles (zoom_level integer, tile_column integer, tile_row integer, tile_data blob);" +
               metadata + tiles);
    return path;
}

class MBTilesFileSourceTest : public ::testing::Test {
public:
    // A fatal failure here makes gtest skip the test body, so no test runs without its directory.
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    // Turns the callback into a return value. `answer` is declared before `request` and so
    // outlives it, which matters because the callback writes through a reference. If the wait
    // times out, the failure is recorded and the caller gets a default Response.
    Response fetch(const Resource& resource) {
        std::optional<Response> answer;
        auto request = source.request(resource, [&](Response r) { answer = std::move(r); });
        // Every answer comes through the request's mailbox, never inside request().
        EXPECT_FALSE(answer.has_value());
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); })) << resource.url;
        return answer.value_or(Response());
    }

    // The coordinates sit in the query as a template, and `y` counts from the top. With zoom 2 and
    // y 0 the archive is searched for row 3.
    Response tile(const std::string& path, int z, int x, int y) {
        return fetch(Resource::tile("mbtiles://" + path + "?file={x}/{y}/{z}.pbf", 1, x, y,
                                    static_cast<std::uint8_t>(z), Resource::TileScheme::XYZ));
    }

    std::string tileJSON(const std::string& url) {
        const Response response = fetch(Resource::source(url));
        EXPECT_FALSE(response.error) << (response.error ? response.error->message : "");
        return vlr::test::bodyOf(response);
    }

    // Declared before the source, so it is destroyed after it and the archives stay on disk for as
    // long as the source lives.
    QTemporaryDir temp;
    MBTilesFileSource source{ResourceOptions(), vlr::test::testClientOptions()};
};

} // namespace

// Covers URLs that fail before any archive is read. Each answer carries an error and is also
// marked noContent.
TEST_F(MBTilesFileSourceTest, AnswersUnusableURLsAtOnce) {
    const struct {
        std::string url;
        Reason reason;
        std::string message;
    } rows[] = {
        {"mbtiles://relative/a.mbtiles", Reason::Other, "MBTilesFileSource only supports absolute path urls"},
        {"mbtiles://", Reason::Other, "MBTilesFileSource only supports absolute path urls"},
        {"mbtiles:///no/such/file.mbtiles", Reason::NotFound, "path not found: /no/such/file.mbtiles"},
        {"mbtiles:///no/such/a%20b.mbtiles?x=1", Reason::NotFound,
         "path not found: /no/such/a b.mbtiles?x=1"},
    };
    for (const auto& r : rows) {
        const Response response = fetch(Resource::source(r.url));
        ASSERT_TRUE(response.error) << r.url;
        EXPECT_EQ(response.error->reason, r.reason) << r.url;
        EXPECT_EQ(response.error->message, r.message) << r.url;
        EXPECT_TRUE(response.noContent) << r.url;
    }
}

// Archives count rows from the bottom and requests count from the top, so row = 2^z - 1 - y. At
// zoom 3, y 7 reads row 0; at zoom 1, y 1 reads row 0 and y 0 reads row 1.
TEST_F(MBTilesFileSourceTest, ServesTilesByTheirTMSRow) {
    // Both compressed tiles hold this text, so getting it back proves that gzip and zlib data are
    // inflated before they are handed out.
    const std::string plain = "\x1a\x03raw";
    const std::string png = "\x89PNG\r\n";
    // The tile at zoom 1, column 1, row 0 is just a two-byte zlib header. It cannot be inflated,
    // and the test expects it back as stored. The zoom 3 row exists but holds NULL.
    const std::string path = archive(
        temp, "tiles.mbtiles", "",
        "INSERT INTO tiles VALUES (2, 1, 3, " + hex("z2") + ");" +                          // row 3 is y 0
            "INSERT INTO tiles VALUES (0, 0, 0, " + hex(util::compress(plain, 31)) + ");" + // gzip
            "INSERT INTO tiles VALUES (1, 0, 1, " + hex(util::compress(plain, 15)) + ");" + // zlib
            "INSERT INTO tiles VALUES (1, 1, 1, " + hex(png) + ");" + "INSERT INTO tiles VALUES (1, 1, 0, " +
            hex("\x78\x9c") + ");" + "INSERT INTO tiles VALUES (3, 0, 0, NULL);");
    // nullopt stands for an answer with neither error nor content. 2/0/0 has no row at all and
    // 3/0/7 finds the NULL one; both must look the same to the caller.
    const struct {
        int z, x, y;
        std::optional<std::string> body;
    } rows[] = {
        {2, 1, 0, "z2"},
        {0, 0, 0, plain},
        {1, 0, 0, plain},
        {1, 1, 0, png},
        {1, 1, 1, std::string("\x78\x9c")},
        {2, 0, 0, std::nullopt},
        {3, 0, 7, std::nullopt},
    };
    for (const auto& r : rows) {
        const Response response = tile(path, r.z, r.x, r.y);
        const std::string where = std::to_string(r.z) + "/" + std::to_string(r.x) + "/" + std::to_string(r.y);
        EXPECT_FALSE(response.error) << where << ": " << (response.error ? response.error->message : "");
        EXPECT_EQ(response.noContent, !r.body) << where;
        if (r.body) {
            EXPECT_EQ(vlr::test::bodyOf(response), *r.body) << where;
            EXPECT_EQ(response.expires, Timestamp::max()) << where;
            // The etag is the tile URL with its template filled in. It carries the requested y,
            // not the flipped row.
            EXPECT_EQ(response.etag, "mbtiles://" + path + "?file=" + std::to_string(r.x) + "/" +
                                         std::to_string(r.y) + "/" + std::to_string(r.z) + ".pbf")
                << where;
        } else {
            EXPECT_FALSE(response.etag) << where;
        }
    }

    // Zoom 32 has no row in 32 bits.
    const Response deep = tile(path, 32, 0, 0);
    ASSERT_TRUE(deep.error);
    // A zoom too deep is an error, unlike a missing tile, which is an empty answer.
    EXPECT_EQ(deep.error->reason, Reason::Other);
}

// Compares the JSON as text, so member order and number format count too. The center is the middle
// of the bounds with the middle zoom: bounds 0,0,10,20 and zooms 2 to 6 give [5.0,10.0,4]. Without
// bounds there is no center. The pbf rows expect neither "bounds" nor "scale", and a missing
// format falls back to .png in the tile URL.
TEST_F(MBTilesFileSourceTest, BuildsTileJSONFromTheMetadata) {
    // Names and values go between single quotes unescaped, so they must contain none. The JSON
    // value below uses double quotes only.
    const auto meta = [](std::initializer_list<std::pair<const char*, const char*>> rows) {
        std::string sql;
        for (const auto& [name, value] : rows) {
            sql += std::string("INSERT INTO metadata VALUES ('") + name + "', '" + value + "');";
        }
        return sql;
    };
    // Two tiles at the outermost zooms: minzoom 2 and maxzoom 6 have to come from these rows when
    // the metadata names neither.
    const std::string zooms =
        "INSERT INTO tiles VALUES (2, 0, 0, x'00'); INSERT INTO tiles VALUES (6, 0, 0, x'00');";
    const struct {
        const char* name;
        std::string metadata;
        std::string tiles;
        std::string expected; // "{url}" stands for the archive's URL
    } rows[] = {
        {"vector archive",
         meta({{"format", "pbf"}, {"bounds", "-180,-85,180,85"}, {"minzoom", "0"}, {"maxzoom", "14"}}), "",
         R"({"tiles":["{url}?file={x}/{y}/{z}.pbf"],"center":[0.0,0.0,7],"format":"pbf","maxzoom":14,"minzoom":0,)"
         R"("scheme":"xyz","tilejson":"2.0.0"})"},
        {"zooms from the tiles", meta({{"format", "png"}, {"bounds", "0, 0, 10, 20"}}), zooms,
         R"({"tiles":["{url}?file={x}/{y}/{z}.png"],"bounds":[0.0,0.0,10.0,20.0],"center":[5.0,10.0,4],)"
         R"("format":"png","maxzoom":6,"minzoom":2,"scale":1.0,"scheme":"xyz","tilejson":"2.0.0"})"},
        {"no format", meta({{"minzoom", "3"}, {"maxzoom", "4"}, {"name", "n"}}), "",
         R"({"tiles":["{url}?file={x}/{y}/{z}.png"],"maxzoom":4,"minzoom":3,"name":"n","scale":1.0,)"
         R"("scheme":"xyz","tilejson":"2.0.0"})"},
        // The archive's own members give way to the computed ones.
        {"json row",
         meta({{"json", R"({"vector_layers":[],"tiles":["x"],"minzoom":9,"center":"c"})"},
               {"format", "pbf"},
               {"minzoom", "1"},
               {"maxzoom", "3"},
               {"bounds", "-10,-10,10,10"},
               {"center", "0,0,1"}}),
         "",
         R"({"vector_layers":[],"tiles":["{url}?file={x}/{y}/{z}.pbf"],"center":[0.0,0.0,2],"format":"pbf",)"
         R"("maxzoom":3,"minzoom":1,"scheme":"xyz","tilejson":"2.0.0"})"},
    };
    // Numbers the files, because archive() needs a fresh one for every row.
    int n = 0;
    for (const auto& r : rows) {
        const std::string url =
            "mbtiles://" + archive(temp, "meta" + std::to_string(n++) + ".mbtiles", r.metadata, r.tiles);
        std::string expected = r.expected;
        // The temporary path differs from run to run, so it is filled in here. The placeholder
        // occurs once per row and is 5 characters long.
        expected.replace(expected.find("{url}"), 5, url);
        EXPECT_EQ(tileJSON(url), expected) << r.name;
    }

    // Bounds need four edges. With three, the whole answer is an error instead of TileJSON without
    // bounds.
    const std::string threeEdges =
        "mbtiles://" +
        archive(temp, "edges.mbtiles", meta({{"bounds", "1,2,3"}, {"minzoom", "0"}, {"maxzoom", "1"}}));
    const Response response = fetch(Resource::source(threeEdges));
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->reason, Reason::Other);
    EXPECT_EQ(response.error->message, "");
}

// Puts two unusable files and one good archive through the same source. The last request shows
// that earlier failures do not stop it from opening another file.
TEST_F(MBTilesFileSourceTest, FilesThatAreNotArchivesGetErrorsAndTheSourceGoesOn) {
    const std::string text = temp.path().toStdString() + "/text.mbtiles";
    std::ofstream(text) << "this is not a database, only some text that is long enough to be read";
    const std::string empty = archive(temp, "empty.mbtiles", "");
    // A valid database without the two tables, so it opens and fails only when a query names them.
    sqlite(temp.path().toStdString() + "/notables.mbtiles", "CREATE TABLE other (a);");

    for (const std::string& path : {text, temp.path().toStdString() + "/notables.mbtiles"}) {
        const Response broken = tile(path, 0, 0, 0);
        ASSERT_TRUE(broken.error) << path;
        EXPECT_EQ(broken.error->reason, Reason::Other) << path;
        // Just the prefix is compared, because the rest depends on what went wrong with the file.
        EXPECT_TRUE(broken.error->message.starts_with("Error reading MBTiles tile: "))
            << broken.error->message;
        const Response json = fetch(Resource::source("mbtiles://" + path));
        ASSERT_TRUE(json.error) << path;
        EXPECT_TRUE(json.error->message.starts_with("Error reading MBTiles metadata: "))
            << json.error->message;
    }
    // The tables exist but hold no rows, which counts as a missing tile and not as an error.
    const Response fine = tile(empty, 0, 0, 0);
    EXPECT_FALSE(fine.error);
    EXPECT_TRUE(fine.noContent);
}
