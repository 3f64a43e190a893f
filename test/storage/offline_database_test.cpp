#include <vlr/storage/offline_database.hpp>

#include <vlr/util/compression.hpp>
#include <vlr/util/exception.hpp>

#include "storage/sqlite_test_util.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <random>

using namespace vlr;
using vlr::test::sqliteShell;

namespace {

// The tables of the current schema without the column the last version added.
constexpr const char* versionFiveSchema =
    "CREATE TABLE resources (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, "
    "kind INTEGER NOT NULL, expires INTEGER, modified INTEGER, etag TEXT, data BLOB, "
    "compressed INTEGER NOT NULL DEFAULT 0, accessed INTEGER NOT NULL, UNIQUE (url));"
    "CREATE TABLE tiles (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, url_template TEXT NOT NULL, "
    "pixel_ratio INTEGER NOT NULL, z INTEGER NOT NULL, x INTEGER NOT NULL, y INTEGER NOT NULL, "
    "expires INTEGER, modified INTEGER, etag TEXT, data BLOB, compressed INTEGER NOT NULL DEFAULT 0, "
    "accessed INTEGER NOT NULL, UNIQUE (url_template, pixel_ratio, z, x, y));"
    "CREATE TABLE regions (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, definition TEXT NOT NULL, "
    "description BLOB);"
    "CREATE TABLE region_resources (region_id INTEGER NOT NULL REFERENCES regions(id) ON DELETE CASCADE, "
    "resource_id INTEGER NOT NULL REFERENCES resources(id), UNIQUE (region_id, resource_id));"
    "CREATE TABLE region_tiles (region_id INTEGER NOT NULL REFERENCES regions(id) ON DELETE CASCADE, "
    "tile_id INTEGER NOT NULL REFERENCES tiles(id), UNIQUE (region_id, tile_id));"
    "INSERT INTO resources (url, kind, data, accessed) VALUES ('https://a/style.json', 1, 'style', 1);"
    "INSERT INTO tiles (url_template, pixel_ratio, z, x, y, data, accessed) "
    "VALUES ('https://a/{z}/{x}/{y}', 1, 0, 0, 0, 'tile', 1);";

// Sets nothing but the data, so etag, times and flags keep the defaults of Response; tests that
// need them assign them on the returned object.
Response answer(std::string data) {
    Response response;
    response.data = std::make_shared<const std::string>(std::move(data));
    return response;
}

// Pixel ratio 1, y 0 and zoom 16 are fixed, so x alone identifies a row and the SQL in the tests
// can select by it. Zoom 16 has 65536 columns, which leaves ample room for the x values used here.
Resource tile(int x, const std::string& urlTemplate = "https://a/{z}/{x}/{y}") {
    return Resource::tile(urlTemplate, 1, x, 0, 16, Resource::TileScheme::XYZ);
}

// The standard fixes the output of mt19937 for a given seed, so each run sees the same bytes.
// Random bytes practically do not deflate, which lets tests reason about stored sizes: 150 blobs
// of 10000 bytes really take about 1.5 MB in the file.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        // The conversion to char keeps only the low byte of each 32-bit number.
        byte = static_cast<char>(random());
    }
    return bytes;
}

class OfflineDatabaseTest : public ::testing::Test {
protected:
    std::string path(const std::string& name = "cache.db") const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // Each test has its own directory, deleted with its contents when the fixture goes. Databases
    // local to a test body are destroyed before that.
    QTemporaryDir dir;
};

} // namespace

TEST_F(OfflineDatabaseTest, NewFileHasTheCurrentSchema) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    EXPECT_EQ(sqliteShell(path(), "PRAGMA user_version"), "6");
    // WAL is the journal mode that SQLite records in the file, so a fresh connection reading
    // "delete" shows that the file was not left in WAL mode.
    EXPECT_EQ(sqliteShell(path(), "PRAGMA journal_mode"), "delete");
    // 2 is SQLite's incremental auto-vacuum. It has to be chosen before the first table is
    // created, or it takes effect only after a full VACUUM, so a wrong order of setup statements
    // would show here.
    EXPECT_EQ(sqliteShell(path(), "PRAGMA auto_vacuum"), "2");
    // The LIKE filter hides SQLite's own entries, such as sqlite_sequence, which AUTOINCREMENT
    // brings along, and the automatic indexes behind the UNIQUE constraints.
    EXPECT_EQ(sqliteShell(path(), "SELECT type || ' ' || name FROM sqlite_schema "
                                  "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"),
              "index region_resources_resource_id\n"
              "index region_tiles_tile_id\n"
              "index resources_accessed\n"
              "index tiles_accessed\n"
              "table region_resources\n"
              "table region_tiles\n"
              "table regions\n"
              "table resources\n"
              "table tiles");
    // must_revalidate is the one column that versionFiveSchema lacks for tiles. It stands last,
    // which is also where ALTER TABLE ADD COLUMN puts a new column.
    EXPECT_EQ(
        sqliteShell(path(), "SELECT group_concat(name) FROM pragma_table_info('tiles')"),
        "id,url_template,pixel_ratio,z,x,y,expires,modified,etag,data,compressed,accessed,must_revalidate");
}

TEST_F(OfflineDatabaseTest, OlderVersionsMigrateAndKeepTheirRows) {
    // The same tables are stamped with each older number in turn, so whatever runs for versions 2,
    // 3 and 4 has to cope with tables that already have the later shape. Each version gets a file
    // of its own, such as v2.db.
    for (const int version : {2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        const std::string file = path("v" + std::to_string(version) + ".db");
        ASSERT_EQ(sqliteShell(file, std::string(versionFiveSchema) +
                                        "PRAGMA user_version = " + std::to_string(version) + ";"),
                  "");
        {
            // The inner scope ends the database before the shell looks at version, rows and
            // journal mode, so those checks see the file as it is left behind.
            OfflineDatabase db(file, TileServerOptions::velloraDefaults());
            const auto style = db.get(Resource::style("https://a/style.json"));
            ASSERT_TRUE(style && style->data);
            EXPECT_EQ(*style->data, "style");
            // The old row had no such column; after migration it has to read as not needing
            // revalidation.
            EXPECT_FALSE(style->mustRevalidate);
            const auto stored =
                db.get(Resource::tile("https://a/{z}/{x}/{y}", 1, 0, 0, 0, Resource::TileScheme::XYZ));
            ASSERT_TRUE(stored && stored->data);
            EXPECT_EQ(*stored->data, "tile");
        }
        EXPECT_EQ(sqliteShell(file, "PRAGMA user_version"), "6");
        // UNION ALL keeps both zeros, one from the seeded resource and one from the seeded tile. A
        // plain UNION would merge them into a single line and hide a lost row.
        EXPECT_EQ(
            sqliteShell(file,
                        "SELECT must_revalidate FROM resources UNION ALL SELECT must_revalidate FROM tiles"),
            "0\n0");
        EXPECT_EQ(sqliteShell(file, "PRAGMA journal_mode"), "delete");
    }
}

TEST_F(OfflineDatabaseTest, VersionOneLosesItsHttpCache) {
    ASSERT_EQ(sqliteShell(path(), "CREATE TABLE http_cache (url TEXT); PRAGMA user_version = 1;"), "");
    // Opening is enough to drop the table and reach version 6: no get or put runs before the
    // checks.
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM sqlite_schema WHERE name = 'http_cache'"), "0");
    EXPECT_EQ(sqliteShell(path(), "PRAGMA user_version"), "6");
}

TEST_F(OfflineDatabaseTest, UnknownVersionIsRemovedAndRecreated) {
    // 7 is one above the current version, as a file from a newer program would have. There is no
    // way to migrate it, so the whole file goes, including the unrelated table that serves as a
    // marker here.
    ASSERT_EQ(sqliteShell(path(), "CREATE TABLE other (a); PRAGMA user_version = 7;"), "");
    test::LogLines log;
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    EXPECT_TRUE(log.waitFor("[Database]: Removing existing incompatible offline database"));
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM sqlite_schema WHERE name = 'other'"), "0");
    EXPECT_EQ(sqliteShell(path(), "PRAGMA user_version"), "6");
}

TEST_F(OfflineDatabaseTest, GarbageFileIsReplaced) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the database opens the file. Random bytes lack the header that SQLite looks for.
    std::ofstream(path(), std::ios::binary) << randomBytes(8192, 1);
    test::LogLines log;
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    // 26 is SQLITE_NOTADB. The constructor logs the failure and does not throw, so the object
    // stays usable.
    EXPECT_TRUE(log.contains("[Database](26): Can't open database: file is not a database"));
    // Closed now; the next use makes a new file.
    EXPECT_TRUE(db.put(Resource::style("https://a/s"), answer("style")).first);
    EXPECT_EQ(sqliteShell(path(), "PRAGMA user_version"), "6");
    EXPECT_EQ(*db.get(Resource::style("https://a/s"))->data, "style");
}

TEST_F(OfflineDatabaseTest, CorruptionFoundWhileReadingRemovesTheFile) {
    {
        OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
        // 200 blobs of 3000 bytes make at least 600000 bytes, so the file reaches well past the
        // region that is overwritten below.
        for (int i = 0; i < 200; ++i) {
            db.put(tile(i), answer(randomBytes(3000, i)));
        }
    }
    // Overwrite the pages after the schema with garbage, leaving the header intact.
    {
        // Opening for both input and output keeps the existing content; output alone would
        // truncate the file.
        std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
        // With pages of 4096 bytes the junk starts at byte 12288, after three whole pages, and
        // covers the next 40 pages up to byte 176128. The header and version stay readable, so
        // opening succeeds and the damage is met only by later reads.
        file.seekp(4096 * 3);
        const std::string junk = randomBytes(4096 * 40, 99);
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    test::LogLines log;
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    std::optional<Response> found;
    // Which tile lies on a damaged page depends on how SQLite laid out the file, so tiles are read
    // in turn until one of them fails.
    for (int i = 0; i < 200 && !log.contains("Can't read resource"); ++i) {
        found = db.get(tile(i));
    }
    // 11 is SQLITE_CORRUPT.
    EXPECT_TRUE(log.contains("[Database](11): Can't read resource: database disk image is malformed"));
    EXPECT_TRUE(log.waitFor("Removing existing incompatible offline database"));
    EXPECT_FALSE(db.get(tile(0)));
    // The query works and counts zero, so the removed file has been replaced by one that has its
    // tables again.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles"), "0");
}

TEST_F(OfflineDatabaseTest, ReadOnlyModeReadsButNeverWrites) {
    const std::string file = path("v5.db");
    ASSERT_EQ(sqliteShell(file, std::string(versionFiveSchema) + "PRAGMA user_version = 5;"), "");
    {
        OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
        db.put(Resource::style("https://a/style.json"), answer("style"));
    }
    // An access time of 1 lies far in the past, so a read that refreshed it would be plain to see
    // in the check after the get.
    ASSERT_EQ(sqliteShell(path(), "UPDATE resources SET accessed = 1"), "");

    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    db.reopenReadOnly(true);
    const auto style = db.get(Resource::style("https://a/style.json"));
    ASSERT_TRUE(style && style->data);
    EXPECT_EQ(*style->data, "style");
    EXPECT_EQ(sqliteShell(path(), "SELECT accessed FROM resources"), "1");

    // The pair holds whether a row was inserted and how many bytes were stored. A refused put
    // gives false and 0 and does not throw.
    EXPECT_EQ(db.put(Resource::style("https://a/new"), answer("x")), std::make_pair(false, std::uint64_t(0)));
    // These calls return their failure as a value, where an empty one means success, so the loop
    // can treat the three results alike.
    for (const auto& error : {db.clearAmbientCache(), db.invalidateAmbientCache(), db.pack()}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(util::toString(error), "Cannot modify database in read-only mode");
    }
    const auto region = db.createRegion(
        TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 1}), 0, 2, 1, true), {});
    EXPECT_EQ(util::toString(region.error()), "Cannot modify database in read-only mode");
    // The shell prints the two counts on separate lines: the one style stored before read-only
    // mode, and no region.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM resources; SELECT count(*) FROM regions"), "1\n0");

    // An older file is used read-only as it is, without migrating.
    db.changePath(file);
    EXPECT_EQ(sqliteShell(file, "PRAGMA user_version"), "5");
    // Leaving read-only mode reopens the file for writing, and that alone migrates it from 5 to 6,
    // before any get or put.
    db.reopenReadOnly(false);
    EXPECT_EQ(sqliteShell(file, "PRAGMA user_version"), "6");
    EXPECT_TRUE(db.put(Resource::style("https://a/new"), answer("x")).first);
}

TEST_F(OfflineDatabaseTest, FileOpenedReadOnlyFailsWritesAsErrors) {
    { OfflineDatabase db(path(), TileServerOptions::velloraDefaults()); }
    ASSERT_EQ(
        sqliteShell(path(), "INSERT INTO resources (url, kind, data, accessed) VALUES ('u', 1, 'old', 1)"),
        "");
    test::LogLines log;
    // Here the restriction comes from the SQLite URI and not from reopenReadOnly, so the put is
    // not turned away up front. It reaches SQLite and fails there with 8, SQLITE_READONLY.
    OfflineDatabase db("file:" + path() + "?mode=ro", TileServerOptions::velloraDefaults());
    EXPECT_EQ(db.put(Resource::style("https://a/new"), answer("x")), std::make_pair(false, std::uint64_t(0)));
    EXPECT_TRUE(log.waitFor("[Database](8): Can't write resource: attempt to write a readonly database"));
    // A read has to succeed even though its access time cannot be written back to this file.
    const auto old = db.get(Resource::style("u"));
    ASSERT_TRUE(old && old->data);
    EXPECT_EQ(*old->data, "old");
    // MovedFileIsRecreatedAtItsPath meets the same error code and there the database starts over.
    // Here the file is still at its path, so it must survive.
    EXPECT_TRUE(std::filesystem::exists(path()));
}

TEST_F(OfflineDatabaseTest, AnswersRoundTripWithTheirFields) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    Response full = answer(std::string(1000, 'a'));
    full.etag = "abc";
    full.modified = Timestamp(Seconds(1000));
    full.expires = Timestamp(Seconds(2000));
    full.mustRevalidate = true;
    // noContent and empty look alike but are stored differently: the first as NULL, which comes
    // back without data, the second as a blob of length zero, which comes back as an empty string.
    Response noContent;
    noContent.noContent = true;
    const Response empty;
    // It carries data as well as an error; the error decides, and nothing is stored.
    Response failed = answer("lost");
    failed.error = std::make_unique<Response::Error>(Response::Error::Reason::Server, "500");
    const std::string random = randomBytes(16, 7);

    struct Row {
        Resource resource;
        Response response;
        bool stored;
        // 0 means that the size is not compared.
        std::uint64_t size;
        // Text as the shell prints it: "1" for a deflated blob, "0" for one kept as it is. It is
        // not looked at for a row that is not stored.
        const char* compressed;
    };
    const Row rows[] = {
        {Resource::style("https://a/full"), full, true, 0, "1"},
        {tile(1), full, true, 0, "1"},
        {Resource::source("https://a/random"), answer(random), true, 16, "0"},
        {Resource::source("https://a/none"), noContent, true, 0, "0"},
        {tile(2), noContent, true, 0, "0"},
        {Resource::source("https://a/empty"), empty, true, 0, "0"},
        {Resource::source("https://a/failed"), failed, false, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resource.url + (row.resource.tileData ? " tile" : ""));
        const auto [inserted, size] = db.put(row.resource, row.response);
        EXPECT_EQ(inserted, row.stored);
        if (row.size) {
            EXPECT_EQ(size, row.size);
        }
        // A thousand equal letters deflate to a few bytes. A size below 100 shows that put reports
        // the bytes stored and not the length of the answer.
        if (row.response.data && row.response.data->size() == 1000) {
            EXPECT_LT(size, 100u);
        }
        const auto back = db.get(row.resource);
        ASSERT_EQ(back.has_value(), row.stored);
        if (!back) {
            continue;
        }
        EXPECT_EQ(back->noContent, row.response.noContent);
        // The marker keeps a missing data pointer apart from an empty string, which would
        // otherwise compare equal.
        EXPECT_EQ(back->data ? *back->data : "<null>",
                  row.response.noContent ? "<null>" : (row.response.data ? *row.response.data : ""));
        EXPECT_EQ(back->etag, row.response.etag);
        EXPECT_EQ(back->modified, row.response.modified);
        EXPECT_EQ(back->expires, row.response.expires);
        EXPECT_EQ(back->mustRevalidate, row.response.mustRevalidate);
        const std::string where = row.resource.tileData
                                      ? "tiles WHERE x = " + std::to_string(row.resource.tileData->x)
                                      : "resources WHERE url = '" + row.resource.url + "'";
        EXPECT_EQ(sqliteShell(path(), "SELECT compressed FROM " + where), row.compressed);
    }
    // quote() is needed because the shell prints NULL and an empty blob alike. In url order the
    // empty answer comes first, giving X'', and the one without content second, giving NULL.
    EXPECT_EQ(sqliteShell(path(),
                          "SELECT quote(data) FROM resources WHERE url LIKE '%none' OR url LIKE '%empty' "
                          "ORDER BY url"),
              "X''\nNULL");
}

TEST_F(OfflineDatabaseTest, StoringAgainUpdatesTheRow) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    Response first = answer("one");
    first.etag = "e1";
    first.modified = Timestamp(Seconds(10));
    EXPECT_TRUE(db.put(tile(1), first).first);
    EXPECT_FALSE(db.put(tile(1), answer("two")).first);
    EXPECT_EQ(*db.get(tile(1))->data, "two");
    // Id 1 with one row means the row was updated in place. Deleting and inserting again would
    // give id 2 under AUTOINCREMENT and break the references that region_tiles holds to the old
    // id.
    EXPECT_EQ(sqliteShell(path(), "SELECT id, count(*) FROM tiles"), "1|1");

    // The second answer came without etag and modified time, so they are set by hand. An access
    // time of 5 is old enough for any refresh to show.
    ASSERT_EQ(sqliteShell(path(), "UPDATE tiles SET etag = 'e1', modified = 10, accessed = 5"), "");
    Response notModified;
    notModified.notModified = true;
    notModified.expires = Timestamp(Seconds(99));
    notModified.mustRevalidate = true;
    EXPECT_FALSE(db.put(tile(1), notModified).first);
    // A not-modified answer brings new expiry, revalidation flag and access time. It carries no
    // etag, modified time or data of its own, and those must not wipe out the stored ones.
    EXPECT_EQ(sqliteShell(path(), "SELECT etag, modified, expires, must_revalidate, accessed > 5 FROM tiles"),
              "e1|10|99|1|1");
    EXPECT_EQ(*db.get(tile(1))->data, "two");

    // Not modified, but nothing stored: nothing to refresh.
    EXPECT_FALSE(db.put(tile(2), notModified).first);
    EXPECT_FALSE(db.put(Resource::style("https://a/x"), notModified).first);
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles; SELECT count(*) FROM resources"), "1\n0");
}

TEST_F(OfflineDatabaseTest, ZeroLimitWithoutRegionsDisablesTheCache) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    db.put(tile(1), answer("kept"));
    // An empty error means success, hence EXPECT_FALSE.
    EXPECT_FALSE(db.setMaximumAmbientCacheSize(0));
    EXPECT_EQ(db.put(tile(2), answer("x")), std::make_pair(false, std::uint64_t(0)));
    EXPECT_FALSE(db.get(tile(1)));
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x = 2"), "0");

    // The cache is switched off only while the limit is 0 and no region exists. This region makes
    // the database usable again, though the limit stays at 0.
    const auto region = db.createRegion(
        TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 1}), 0, 2, 1, true), {});
    ASSERT_TRUE(region);
    OfflineRegionStatus status;
    // Rows of a region do not have to fit into the ambient limit, so this tile is stored where an
    // ambient one is refused.
    db.putRegionResource(region->id, {{tile(3), answer("region")}}, status);
    EXPECT_EQ(*db.get(tile(3))->data, "region");
    // With the limit 0 an ambient entry finds no room.
    test::LogLines log;
    EXPECT_EQ(db.put(tile(4), answer("x")), std::make_pair(false, std::uint64_t(0)));
    EXPECT_TRUE(log.waitFor("Unable to make space for entry"));
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x = 4"), "0");
    EXPECT_EQ(sqliteShell(path(), "SELECT x FROM tiles JOIN region_tiles ON tile_id = id"), "3");
}

TEST_F(OfflineDatabaseTest, EvictionRemovesTheLeastRecentlyUsedAndNeverRegionRows) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    constexpr std::uint64_t limit = 2 * 1024 * 1024;
    ASSERT_FALSE(db.setMaximumAmbientCacheSize(limit));
    // 150 tiles of 10000 bytes are 1.5 MB, below the limit of 2097152, so this round leaves room
    // to spare.
    for (int i = 1; i <= 150; ++i) {
        ASSERT_TRUE(db.put(tile(i), answer(randomBytes(10000, i))).first);
    }
    // Distinct ages, oldest first by x.
    ASSERT_EQ(sqliteShell(path(), "UPDATE tiles SET accessed = 1000 + x"), "");
    // The region takes tiles 1 to 10, the oldest rows of all. Plain eviction by age would remove
    // them first, so their survival shows that region rows are exempt.
    const auto region = db.createRegion(
        TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 1}), 0, 2, 1, true), {});
    ASSERT_TRUE(region);
    std::list<Resource> linked;
    for (int i = 1; i <= 10; ++i) {
        linked.push_back(tile(i));
    }
    db.markUsedResources(region->id, linked);

    // Now 210 ambient tiles of 10000 bytes want 2100000 bytes, just over 2097152, so at least tile
    // 11, the oldest one outside the region, has to go. These new rows carry the current time and
    // are far younger than 1000 + x.
    for (int i = 151; i <= 220; ++i) {
        ASSERT_TRUE(db.put(tile(i), answer(randomBytes(10000, i))).first);
    }
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x <= 10"), "10");
    // What is left of the old ambient rows is the newest of them.
    const std::string oldest = sqliteShell(path(), "SELECT min(x) FROM tiles WHERE x > 10 AND x <= 150");
    ASSERT_FALSE(oldest.empty());
    EXPECT_GT(std::stoi(oldest), 11);
    // Proves that the survivors have no gap: if the smallest x left is 20, then exactly 151 - 20 =
    // 131 rows, 20 to 150, must remain.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) = 151 - min(x) FROM tiles WHERE x > 10 AND x <= 150"),
              "1");
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x > 150"), "70");
    const std::string ambientBytes = sqliteShell(
        path(), "SELECT sum(length(data)) FROM tiles WHERE id NOT IN (SELECT tile_id FROM region_tiles)");
    EXPECT_LE(std::stoull(ambientBytes), limit);

    // Lowering the limit evicts more, again from the oldest.
    ASSERT_FALSE(db.setMaximumAmbientCacheSize(200 * 1000));
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x <= 10"), "10");
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles WHERE x > 10 AND x <= 150"), "0");
    EXPECT_LE(
        std::stoull(sqliteShell(path(), "SELECT ifnull(sum(length(data)), 0) FROM tiles WHERE id NOT IN "
                                        "(SELECT tile_id FROM region_tiles)")),
        200u * 1000);
}

TEST_F(OfflineDatabaseTest, InvalidateAndClearTouchOnlyTheAmbientCache) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto region = db.createRegion(
        TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 1}), 0, 2, 1, true), {});
    ASSERT_TRUE(region);
    OfflineRegionStatus status;
    Response fresh = answer("r");
    // The value does not fit into 32 bits, so it also shows that the expiry is kept in full width.
    fresh.expires = Timestamp(Seconds(5000000000));
    db.putRegionResource(region->id, {{tile(1), fresh}, {Resource::style("https://a/region"), fresh}},
                         status);
    db.put(tile(2), fresh);
    db.put(Resource::style("https://a/ambient"), fresh);

    EXPECT_FALSE(db.invalidateAmbientCache());
    // The ambient tile 2 is marked as expired at 0 and in need of revalidation, while tile 1,
    // owned by the region, keeps its expiry.
    EXPECT_EQ(sqliteShell(path(), "SELECT x, expires, must_revalidate FROM tiles ORDER BY x"),
              "1|5000000000|0\n2|0|1");
    EXPECT_EQ(sqliteShell(path(), "SELECT url, expires, must_revalidate FROM resources ORDER BY url"),
              "https://a/ambient|0|1\nhttps://a/region|5000000000|0");

    EXPECT_FALSE(db.clearAmbientCache());
    EXPECT_EQ(sqliteShell(path(), "SELECT x FROM tiles; SELECT url FROM resources"), "1\nhttps://a/region");

    // Region rows are invalidated only through their own call, which reaches tiles and other
    // resources alike.
    EXPECT_FALSE(db.invalidateRegion(region->id));
    EXPECT_EQ(sqliteShell(path(), "SELECT expires, must_revalidate FROM tiles UNION ALL "
                                  "SELECT expires, must_revalidate FROM resources"),
              "0|1\n0|1");
}

TEST_F(OfflineDatabaseTest, ResetAndPathChangeStartEmptyFiles) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    db.put(tile(1), answer("x"));
    EXPECT_FALSE(db.resetDatabase());
    EXPECT_FALSE(db.get(tile(1)));
    EXPECT_EQ(sqliteShell(path(), "PRAGMA user_version"), "6");

    db.put(tile(1), answer("first"));
    // The same tile is then stored under both paths with different data, so a mix-up of the two
    // files would show in the last queries.
    db.changePath(path("second.db"));
    EXPECT_FALSE(db.get(tile(1)));
    db.put(tile(1), answer("second"));
    EXPECT_EQ(sqliteShell(path(), "SELECT data FROM tiles"), "first");
    EXPECT_EQ(sqliteShell(path("second.db"), "SELECT data FROM tiles"), "second");
    EXPECT_FALSE(db.pack());
}

TEST_F(OfflineDatabaseTest, OversizedCompressedBlobIsRefusedOnRead) {
    {
        OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
        db.put(tile(1), answer("small"));
    }
    // 80 MiB of zeros deflate to some 80 KB: a blob that would inflate past the cap.
    const std::string bomb = util::compress(std::string(80 * 1024 * 1024, '\0'));
    { std::ofstream(path("bomb.bin"), std::ios::binary) << bomb; }
    // readfile brings the blob in from disk, so it need not be spelled out in the SQL. Setting
    // compressed makes the read inflate it.
    ASSERT_EQ(
        sqliteShell(path(), "UPDATE tiles SET data = readfile('" + path("bomb.bin") + "'), compressed = 1"),
        "");
    test::LogLines log;
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    // The refusal looks like a missing tile to the caller; only the log tells the reason.
    EXPECT_FALSE(db.get(tile(1)));
    EXPECT_TRUE(log.contains("Can't read resource: decompressed data exceeds"));
}

TEST_F(OfflineDatabaseTest, MovedFileIsRecreatedAtItsPath) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    ASSERT_TRUE(db.put(tile(1), answer("before")).first);
    // The open connection still refers to the renamed file, while nothing is left at the original
    // path.
    std::filesystem::rename(path(), path("moved.db"));
    test::LogLines log;
    // This put is lost: SQLite reports a write to a file renamed under it as read-only, and the
    // failure is what makes the database start over. Only the next put lands in the new file.
    EXPECT_FALSE(db.put(tile(2), answer("lost")).first);
    EXPECT_TRUE(log.contains("[Database](8): Can't write resource: attempt to write a readonly database"));
    EXPECT_TRUE(log.waitFor("Removing existing incompatible offline database"));
    // The moved file keeps what it held; a new one starts at the path.
    EXPECT_TRUE(db.put(tile(3), answer("after")).first);
    EXPECT_EQ(sqliteShell(path(), "SELECT data FROM tiles"), "after");
    EXPECT_EQ(sqliteShell(path("moved.db"), "SELECT data FROM tiles"), "before");
}
