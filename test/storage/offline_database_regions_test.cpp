/*
 * Exercises the region side of OfflineDatabase on real SQLite files: creating and listing regions,
 * writing batches, merging another file, the provider tile limit, a full disk and a killed writer.
 * Tests write through the class, then check both its own answers and the rows that sqliteShell
 * reports for the same file. Small builders supply resources and responses that differ in one or
 * two values. The last two tests form a pair: one runs as a child process that writes until it is
 * killed, the other starts it and inspects what is left.
 */
#include <vlr/storage/offline_database.hpp>
#include <vlr/util/exception.hpp>

#include "storage/sqlite_test_util.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <random>

using namespace vlr;
using vlr::test::sqliteShell;

namespace {

// `modified` decides which copy wins in the merge test; elsewhere it is left out.
Response answer(std::string data, std::optional<Timestamp> modified = std::nullopt) {
    Response response;
    response.data = std::make_shared<const std::string>(std::move(data));
    response.modified = modified;
    return response;
}

// Only x varies, with y 0 and zoom 16, so different x values give different rows and the same x
// names the same row.
Resource tile(int x, const std::string& urlTemplate = "https://a/{z}/{x}/{y}") {
    return Resource::tile(urlTemplate, 1, x, 0, 16, Resource::TileScheme::XYZ);
}

Resource providerTile(int x) {
    return tile(x, "vellora://tiles/v/{z}/{x}/{y}.pbf");
}

// Two calls with the same style compare equal, which lets tests check a definition read back and
// lets the merge recognise a region both files have.
TilePyramidRegionDefinition definition(const std::string& style = "https://a/style.json") {
    return {style, LatLngBounds::hull({0, 0}, {1, 1}), 0, 4, 1, true};
}

OfflineRegionMetadata metadata(const std::string& text) {
    return {text.begin(), text.end()};
}

// The same seed gives the same bytes in any process, so a parent can recompute what its child
// stored. Random data also hardly compresses, so it takes up the disk space its size suggests.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

class OfflineRegionsTest : public ::testing::Test {
protected:
    // Called without a name it gives the same file each time, so the database object, the shell
    // and a child process can all be pointed at it.
    std::string path(const std::string& name = "cache.db") const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

// Follows two regions of different kinds through their life. Results are wrapped, so a leading *
// takes the value out and error() gives the failure.
TEST_F(OfflineRegionsTest, CreateListUpdateAndDelete) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto first = db.createRegion(definition(), metadata("one"));
    const auto second = db.createRegion(
        GeometryRegionDefinition("https://a/other.json", Point<double>{2, 3}, 1, 5, 2, false), {});
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);

    auto listed = db.listRegions();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ(listed->at(0).id, first->id);
    EXPECT_EQ(std::get<TilePyramidRegionDefinition>(listed->at(0).definition), definition());
    EXPECT_EQ(listed->at(0).metadata, metadata("one"));
    EXPECT_EQ(std::get<GeometryRegionDefinition>(listed->at(1).definition).geometry,
              Geometry(Point<double>{2, 3}));

    EXPECT_EQ(*db.updateRegionMetadata(first->id, metadata("uno")), metadata("uno"));
    EXPECT_EQ((*db.getRegion(first->id))->metadata, metadata("uno"));
    // An unknown id is not an error for getRegion: the call succeeds with an empty value.
    // getRegionDefinition treats the same id as an error.
    EXPECT_FALSE(*db.getRegion(999));
    EXPECT_EQ(util::toString(db.getRegionDefinition(999).error()), "Malformed offline region definition");
    EXPECT_EQ(std::get<TilePyramidRegionDefinition>(*db.getRegionDefinition(first->id)), definition());

    // A definition the host makes is held to what downloads can cover.
    const auto tooDeep = db.createRegion(
        TilePyramidRegionDefinition("s", LatLngBounds::hull({0, 0}, {1, 1}), 0, 30, 1, true), {});
    EXPECT_EQ(util::toString(tooDeep.error()), "Invalid offline region definition");

    OfflineRegionStatus status;
    db.putRegionResource(
        first->id, {{tile(1), answer("a")}, {Resource::style("https://a/style.json"), answer("s")}}, status);
    // False means success here, as the shorter list below confirms. The region is passed as a copy
    // because `first` is const.
    EXPECT_FALSE(db.deleteRegion(OfflineRegion(*first)));
    listed = db.listRegions();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0).id, second->id);
    // Its rows stay, now ambient.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM region_tiles; SELECT count(*) FROM tiles"), "0\n1");
}

TEST_F(OfflineRegionsTest, StoredDefinitionsThatCannotBeReadAreSkipped) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    // Becomes region 1. The rows inserted next become 2, 3 and 4, of which only 2 can be read.
    ASSERT_TRUE(db.createRegion(definition(), {}));
    // Written by an older release without the bound that new regions get: still listed.
    ASSERT_EQ(sqliteShell(path(), "INSERT INTO regions (definition) VALUES "
                                  "('{\"style_url\":\"s\",\"min_zoom\":0,\"max_zoom\":40,\"pixel_ratio\":1,"
                                  "\"bounds\":[0,0,1,1]}');"
                                  "INSERT INTO regions (definition) VALUES ('garbage');"
                                  "INSERT INTO regions (definition, description) VALUES ('', '')"),
              "");
    // Has to exist before listRegions() runs, or the warning it looks for would be missed.
    test::LogLines log;
    const auto listed = db.listRegions();
    ASSERT_TRUE(listed);
    // Regions 1 and 2. One unreadable row costs only itself, not the whole list.
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_TRUE(log.contains("[General]: Malformed offline region definition"));
    // Region 4 has a row, but asking for it alone gives an error where the list just leaves it
    // out.
    EXPECT_EQ(util::toString(db.getRegion(4).error()), "Region 4 not found in database");
}

TEST_F(OfflineRegionsTest, BatchesCountAndLinkOnce) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto a = db.createRegion(definition("a"), {});
    const auto b = db.createRegion(definition("b"), {});
    OfflineRegionStatus status;
    db.putRegionResource(a->id,
                         {{tile(1), answer(std::string(10, 'x'))},
                          {tile(2), answer("1234")},
                          {Resource::style("https://a/s"), answer("style")}},
                         status);
    // The batch adds to the status passed in: two tiles of 10 and 4 bytes make 14, and the 5-byte
    // style brings the total to 19.
    EXPECT_EQ(status.completedResourceCount, 3u);
    EXPECT_EQ(status.completedTileCount, 2u);
    EXPECT_EQ(status.completedResourceSize, 10u + 4u + 5u);
    EXPECT_EQ(status.completedTileSize, 14u);
    // The same totals, this time from the stored rows, must agree with what was counted during the
    // write.
    const auto stored = db.getRegionCompletedStatus(a->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->completedResourceCount, 3u);
    EXPECT_EQ(stored->completedTileCount, 2u);
    EXPECT_EQ(stored->completedResourceSize, 19u);
    EXPECT_EQ(stored->completedTileSize, 14u);

    // A second region shares the rows; each region links a row once.
    db.markUsedResources(b->id, {tile(1), tile(1), Resource::style("https://a/s")});
    // Region b was given tile 1 twice and still has one link. Its style does not show up in
    // region_tiles, but it counts in the next check, where one tile and one style make 2.
    EXPECT_EQ(sqliteShell(path(), "SELECT region_id, count(*) FROM region_tiles GROUP BY region_id"),
              std::to_string(a->id) + "|2\n" + std::to_string(b->id) + "|1");
    EXPECT_EQ(db.getRegionCompletedStatus(b->id)->completedResourceCount, 2u);

    const auto found = db.getRegionResource(tile(2));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->first.data, "1234");
    EXPECT_EQ(found->second, 4u);
    // The result is the stored size and not a flag: "style" has 5 bytes. For an absent resource it
    // is empty.
    EXPECT_EQ(db.hasRegionResource(Resource::style("https://a/s")), 5);
    EXPECT_FALSE(db.hasRegionResource(tile(9)));
}

// A batch is all or nothing. One provider tile is stored already and the limit becomes 6, so the
// ten new ones would make 11 and the batch must fail as a whole.
TEST_F(OfflineRegionsTest, ProviderTileLimitRollsTheBatchBack) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto region = db.createRegion(definition(), {});
    OfflineRegionStatus status;
    db.putRegionResource(region->id, {{providerTile(100), answer("p")}, {tile(1), answer("t")}}, status);
    EXPECT_EQ(db.caskelTileCount(), 1u);
    db.setCaskelTileLimit(6);

    std::list<std::pair<Resource, Response>> batch;
    for (int i = 0; i < 10; ++i) {
        batch.emplace_back(providerTile(i), answer("tile"));
    }
    EXPECT_THROW(db.putRegionResource(region->id, batch, status), CaskelTileLimitExceededException);
    // Still just the two tiles from the first batch, although some of the ten would have fitted
    // under the limit.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles"), "2");
    // The caller's status must not keep counts from the batch that was rolled back.
    EXPECT_EQ(status.completedResourceCount, 2u);
    EXPECT_EQ(db.caskelTileCount(), 1u);

    // Non-provider tiles are not counted.
    db.putRegionResource(region->id, {{tile(2), answer("t")}, {tile(3), answer("t")}}, status);
    EXPECT_EQ(db.caskelTileCount(), 1u);
    EXPECT_FALSE(db.isCaskelTileLimitReached(providerTile(50)));
    db.setCaskelTileLimit(1);
    // A count equal to the limit already means reached: one tile stored, limit 1. Non-provider
    // tiles are not held to it.
    EXPECT_TRUE(db.isCaskelTileLimitReached(providerTile(50)));
    EXPECT_FALSE(db.isCaskelTileLimitReached(tile(50)));
}

// The side file and the main file share a region and two tiles. Tile 1 is newer in the side file
// (200 against 100) and replaces the main copy; tile 2 is older (50 against 100) and does not.
// Tiles 3 and 4 and the style exist only in the side file and are added.
TEST_F(OfflineRegionsTest, MergeAddsMissingAndNewerRows) {
    const TileServerOptions options = TileServerOptions::velloraDefaults();
    {
        // The inner scope closes the side database before the main one merges it.
        OfflineDatabase side(path("side.db"), options);
        const auto region = side.createRegion(definition(), metadata("m"));
        const auto other = side.createRegion(definition("https://a/second.json"), {});
        OfflineRegionStatus status;
        side.putRegionResource(region->id,
                               {{tile(1), answer("side-new", Timestamp(Seconds(200)))},
                                {tile(2), answer("side-old", Timestamp(Seconds(50)))},
                                {tile(3), answer("side-only")},
                                {Resource::style("https://a/style.json"), answer("side-style")}},
                               status);
        side.putRegionResource(other->id, {{tile(4), answer("second")}}, status);
        // Ambient rows of the side file are not merged.
        side.put(tile(5), answer("ambient"));
    }

    OfflineDatabase db(path(), options);
    const auto existing = db.createRegion(definition(), metadata("m"));
    OfflineRegionStatus status;
    db.putRegionResource(existing->id,
                         {{tile(1), answer("main-old", Timestamp(Seconds(100)))},
                          {tile(2), answer("main-new", Timestamp(Seconds(100)))}},
                         status);

    const auto merged = db.mergeDatabase(path("side.db"));
    ASSERT_TRUE(merged) << util::toString(merged.error());
    ASSERT_EQ(merged->size(), 2u);
    // The region with the same definition and metadata is reused under its existing id; the other
    // one gets a new id.
    EXPECT_EQ(merged->at(0).id, existing->id);
    EXPECT_EQ(merged->at(0).metadata, metadata("m"));
    EXPECT_NE(merged->at(1).id, existing->id);

    EXPECT_EQ(*db.get(tile(1))->data, "side-new");
    EXPECT_EQ(*db.get(tile(2))->data, "main-new");
    EXPECT_EQ(*db.get(tile(3))->data, "side-only");
    EXPECT_EQ(*db.get(Resource::style("https://a/style.json"))->data, "side-style");
    EXPECT_FALSE(db.get(tile(5)));
    // Tiles 1, 2 and 3 and the style. Tile 2 belongs to the region even though its data stayed as
    // it was.
    EXPECT_EQ(db.getRegionCompletedStatus(existing->id)->completedResourceCount, 4u);
    EXPECT_EQ(db.getRegionCompletedStatus(merged->at(1).id)->completedTileCount, 1u);
    EXPECT_EQ(sqliteShell(path(), "PRAGMA quick_check"), "ok");

    // Merging again finds everything present.
    const auto again = db.mergeDatabase(path("side.db"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 2u);
    EXPECT_EQ(db.listRegions()->size(), 2u);
    // Three links for the shared region and one for the second. A repeated merge must add neither
    // regions nor links.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM region_tiles"), "4");
}

// A merge has to check the other file's structure before it copies anything. Each refusal must
// leave the main database empty and usable.
TEST_F(OfflineRegionsTest, MergeRefusesHostileFiles) {
    const TileServerOptions options = TileServerOptions::velloraDefaults();
    // The database object is local, so the file is closed again before the shell changes it.
    const auto makeSide = [&](const std::string& name) {
        OfflineDatabase side(path(name), options);
        const auto region = side.createRegion(definition("https://a/side.json"), {});
        OfflineRegionStatus status;
        side.putRegionResource(region->id, {{tile(1), answer("side")}}, status);
    };
    struct Row {
        const char* name;
        std::string sabotage;
        std::string error;
    };
    const Row rows[] = {
        {"view.db", "ALTER TABLE tiles RENAME TO real_tiles; CREATE VIEW tiles AS SELECT * FROM real_tiles",
         "Merge database has an unexpected tiles table"},
        {"trigger.db",
         "DROP TABLE region_tiles; CREATE TABLE holder (a); "
         "CREATE TRIGGER region_tiles AFTER INSERT ON holder BEGIN SELECT 1; END",
         "Merge database has an unexpected region_tiles table"},
        {"columns.db", "ALTER TABLE resources DROP COLUMN etag",
         "Merge database has an unexpected resources table"},
        {"extra.db", "ALTER TABLE regions ADD COLUMN extra TEXT",
         "Merge database has an unexpected regions table"},
        {"generated.db", "ALTER TABLE regions ADD COLUMN g TEXT GENERATED ALWAYS AS (definition) VIRTUAL",
         "Merge database has an unexpected regions table"},
        {"version.db", "PRAGMA user_version = 5", "Merge database has incorrect user_version"},
    };
    for (const auto& row : rows) {
        // Adds the row's file name to every failure below, as those assertions do not print it.
        SCOPED_TRACE(row.name);
        makeSide(row.name);
        ASSERT_EQ(sqliteShell(path(row.name), row.sabotage), "");
        // Opens the same main file in each round, so anything a refused merge left behind would
        // also show up in later rounds.
        OfflineDatabase db(path(), options);
        const auto result = db.mergeDatabase(path(row.name));
        EXPECT_EQ(util::toString(result.error()), row.error);
        EXPECT_EQ(db.listRegions()->size(), 0u);
        EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM tiles"), "0");
        // Detached again: the next merge can attach.
        const auto next = db.mergeDatabase(path(row.name));
        // The same message again shows that the second attempt got as far as the structure check.
        EXPECT_EQ(util::toString(next.error()), row.error);
    }

    // A damaged file fails its check; garbage cannot be attached or read.
    makeSide("damaged.db");
    {
        // Opening for both reading and writing keeps the existing contents. Bytes 8192 to 20479
        // are overwritten, while the start of the file with SQLite's header stays, so it still
        // looks like a database.
        std::fstream file(path("damaged.db"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096 * 2);
        const std::string junk = randomBytes(4096 * 3, 3);
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    std::ofstream(path("garbage.db"), std::ios::binary) << randomBytes(8192, 4);
    OfflineDatabase db(path(), options);
    // The last name lies in a directory that does not exist, so no file can be opened or created
    // there.
    for (const char* name : {"damaged.db", "garbage.db", "missing/none.db"}) {
        const auto result = db.mergeDatabase(path(name));
        EXPECT_FALSE(result) << name;
    }
    EXPECT_EQ(db.listRegions()->size(), 0u);
    // After three failed merges the main database must still accept a write.
    EXPECT_TRUE(db.put(tile(9), answer("still works")).first);
}

TEST_F(OfflineRegionsTest, MergeRespectsTheProviderTileLimit) {
    const TileServerOptions options = TileServerOptions::velloraDefaults();
    {
        OfflineDatabase side(path("side.db"), options);
        const auto region = side.createRegion(definition(), {});
        OfflineRegionStatus status;
        side.putRegionResource(region->id, {{providerTile(1), answer("a")}, {providerTile(2), answer("b")}},
                               status);
    }
    OfflineDatabase db(path(), options);
    // The side file brings two provider tiles, one too many. The regions must be refused along
    // with them, so the list stays empty.
    db.setCaskelTileLimit(1);
    EXPECT_EQ(util::toString(db.mergeDatabase(path("side.db")).error()), "Caskel tile limit exceeded");
    EXPECT_EQ(db.listRegions()->size(), 0u);
    // Reaching the limit exactly is allowed; only going beyond it fails.
    db.setCaskelTileLimit(2);
    EXPECT_TRUE(db.mergeDatabase(path("side.db")));
}

// Simulates a full disk by forbidding the file to grow. Later writes must fail without damage, and
// rows stored before must stay readable.
TEST_F(OfflineRegionsTest, FullDiskFailsWritesAndKeepsReading) {
    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto region = db.createRegion(definition(), {});
    OfflineRegionStatus status;
    db.putRegionResource(region->id, {{tile(1), answer("kept")}}, status);
    db.put(Resource::style("https://a/ambient"), answer("ambient"));

    // The database's own connection, found in the driver's registry on this thread.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        // max_page_count applies to one connection only, so it has to be set on the one the
        // database itself uses. The `false` keeps Qt from opening a connection that is closed.
        QSqlQuery query(QSqlDatabase::database(name, false));
        // Capping the file at its current number of pages leaves no room for new ones.
        ASSERT_TRUE(query.exec("PRAGMA max_page_count = " +
                               QString::number(std::stoi(sqliteShell(path(), "PRAGMA page_count")))));
    }

    test::LogLines log;
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(db.put(tile(100 + i), answer(randomBytes(8000, i))).first);
    }
    EXPECT_TRUE(log.waitFor("[Database](13): Can't write resource: database or disk is full"));
    OfflineRegionStatus failed;
    // A batch that cannot be stored does not throw here. The caller learns of it from a status
    // that stays at zero.
    db.putRegionResource(region->id, {{tile(200), answer(randomBytes(8000, 1))}}, failed);
    EXPECT_EQ(failed.completedResourceCount, 0u);

    EXPECT_EQ(*db.get(tile(1))->data, "kept");
    EXPECT_EQ(*db.get(Resource::style("https://a/ambient"))->data, "ambient");
    EXPECT_EQ(db.listRegions()->size(), 1u);
    // The failed writes must not have left a half-changed page structure behind.
    EXPECT_EQ(sqliteShell(path(), "PRAGMA quick_check"), "ok");
}

// Run as a child by the test below: writes regions batch after batch and
// reports each committed batch, until it is killed.
TEST(OfflineRegionsChild, WritesBatchesUntilKilled) {
    const char* file = std::getenv("VELLORA_CHILD_DATABASE");
    const char* progress = std::getenv("VELLORA_CHILD_PROGRESS");
    // In an ordinary run of the whole suite the variables are not set, so the test skips itself.
    if (!file || !progress) {
        GTEST_SKIP() << "runs only as the child of KilledWriterLosesNoCommittedBatch";
    }
    OfflineDatabase db(file, TileServerOptions::velloraDefaults());
    for (int batchIndex = 0; batchIndex < 100000; ++batchIndex) {
        const auto region = db.createRegion(definition("https://a/" + std::to_string(batchIndex)), {});
        ASSERT_TRUE(region);
        std::list<std::pair<Resource, Response>> batch;
        for (int i = 0; i < 64; ++i) {
            // batchIndex * 64 + i never repeats, so every tile is a new row, and it doubles as the
            // seed: tile 70 belongs to batch 1 and holds randomBytes(2000, 70).
            batch.emplace_back(tile(batchIndex * 64 + i), answer(randomBytes(2000, batchIndex * 64 + i)));
        }
        OfflineRegionStatus status;
        db.putRegionResource(region->id, batch, status);
        ASSERT_EQ(status.completedResourceCount, 64u);
        // Written only once the batch call has returned, so the number in the file is never ahead
        // of what is stored. After batch index 4 it reads 5.
        std::ofstream(progress, std::ios::trunc) << batchIndex + 1 << std::flush;
    }
}

// Kills a writing process at an arbitrary moment and checks that the file holds whole batches
// only.
TEST_F(OfflineRegionsTest, KilledWriterLosesNoCommittedBatch) {
    // Runs this same test binary again, limited to the child test, with the database and progress
    // paths in its environment.
    test::ChildProcess child(
        {QCoreApplication::applicationFilePath().toStdString(), "--gtest_filter=OfflineRegionsChild.*"},
        {.quiet = true,
         .environment = {{"VELLORA_CHILD_DATABASE", path()}, {"VELLORA_CHILD_PROGRESS", path("progress")}}});
    ASSERT_TRUE(child.isRunning());
    const auto committed = [&] {
        // Opened anew for each poll to see the latest contents. A file that is missing or just
        // truncated gives 0, and the poll goes on.
        std::ifstream in(path("progress"));
        int count = 0;
        in >> count;
        return count;
    };
    ASSERT_TRUE(test::waitFor([&] { return committed() >= 5; }, std::chrono::minutes(2)));
    child.kill();
    child.waitForExit(std::chrono::minutes(1));
    // Read after the child has exited, when the number can no longer change.
    const int reported = committed();

    EXPECT_EQ(sqliteShell(path(), "PRAGMA quick_check"), "ok");
    // Every batch is whole or absent, and every reported one is there.
    EXPECT_EQ(sqliteShell(path(), "SELECT count(*) FROM (SELECT region_id, count(*) AS n FROM region_tiles "
                                  "GROUP BY region_id HAVING n != 64)"),
              "0");
    // The kill can fall between storing a batch and reporting it, so one more may be present than
    // was reported: with 5 reported, 5 or 6 are found.
    const int whole = std::stoi(sqliteShell(path(), "SELECT count(DISTINCT region_id) FROM region_tiles"));
    EXPECT_GE(whole, reported);
    EXPECT_LE(whole, reported + 1);

    OfflineDatabase db(path(), TileServerOptions::velloraDefaults());
    const auto regions = db.listRegions();
    ASSERT_TRUE(regions);
    // A region is created before its batch is written, so the last one may exist without tiles.
    // That is also why 0 is accepted beside 64 below.
    EXPECT_GE(regions->size(), static_cast<std::size_t>(whole));
    for (const auto& region : *regions) {
        const auto status = db.getRegionCompletedStatus(region.id);
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->completedTileCount == 0 || status->completedTileCount == 64);
    }
    // Counts alone would miss damaged contents, so the first tile is compared with bytes
    // recomputed from its seed, 0.
    EXPECT_EQ(*db.get(tile(0))->data, randomBytes(2000, 0));
}
