/*
 * Runs whole region downloads against a scripted loopback server and a real database file, and
 * judges them by what the observer was told, what the server was asked for and what the database
 * holds. A test scripts the style and the resources it leads to, creates a region, activates a
 * download and waits until the last report is inactive. Expected numbers are built from the fixed
 * count beside the tiles plus the tile count that the region definition gives itself. The server
 * and the region must therefore agree on zoom ranges, or the sums no longer match.
 */
#include <vlr/storage/network_status.hpp>
#include <vlr/storage/offline_database.hpp>
#include <vlr/storage/offline_download.hpp>
#include <vlr/storage/online_file_source.hpp>
#include <vlr/storage/provider_url.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/storage/tile_server_options.hpp>

#include "scripted_server.hpp"
#include "storage_test_util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vlr;
using vlr::test::ScriptedServer;

namespace {

// What the download tells, kept for the test.
struct Reports {
    // Kept in the order of arrival, since tests compare neighbouring reports as well as the last
    // one.
    std::vector<OfflineRegionStatus> statuses;
    std::vector<Response::Error> errors;
    std::vector<std::uint64_t> limits;

    // One report is not enough, because activation itself sends the first. Tests that start a
    // download twice must clear the list between the runs, or the end of the first run would count
    // for the second.
    bool finished() const {
        return statuses.size() > 1 && statuses.back().downloadState == OfflineRegionDownloadState::Inactive;
    }
};

// The download owns its observer, so the reports live in a shared object that the test can still
// read.
class RecordingObserver final : public OfflineRegionObserver {
public:
    explicit RecordingObserver(std::shared_ptr<Reports> reports_)
        : reports(std::move(reports_)) {}
    void statusChanged(OfflineRegionStatus status) override { reports->statuses.push_back(status); }
    void responseError(Response::Error error) override { reports->errors.push_back(std::move(error)); }
    void tileCountLimitExceeded(std::uint64_t limit) override { reports->limits.push_back(limit); }

    std::shared_ptr<Reports> reports;
};

// The region of every test: a small box over zooms 0 to 3.
const LatLngBounds regionBounds = LatLngBounds::hull(LatLng(48.1, 11.5), LatLng(48.2, 11.6));
constexpr double regionMaxZoom = 3;

class OfflineDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without the server the tests would fail only after long waits, so setup stops here with
        // a clear message.
        if (!server.isRunning()) {
            GTEST_FAIL() << "the scripted HTTP server did not start";
        }
        // The status is set through a static call and not on the fixture, so an earlier test in
        // the same process could have left it offline.
        NetworkStatus::set(NetworkStatus::Status::Online);
        ASSERT_TRUE(dir.isValid());
    }

    TilePyramidRegionDefinition definition() const {
        return {server.url("/style.json"), regionBounds, 0, regionMaxZoom, 1, false};
    }

    // A style with one vector source by URL, one font stack and one sprite, as the server serves it.
    void scriptStyle(const std::string& tileAnswer = R"({"body": "tile"})",
                     const std::string& glyphAnswer = R"({"body": "glyphs"})") {
        // The glyph and tile addresses put their placeholders into the query. All tiles thus share
        // the one scripted path /tile, and the coordinates can still be read from the query of
        // each hit.
        const std::string style = R"({"version": 8,
            "sources": {"v": {"type": "vector", "url": ")" +
                                  server.url("/tiles.json") + R"("}},
            "glyphs": ")" + server.url("/glyphs") +
                                  R"(?{fontstack}/{range}",
            "sprite": ")" + server.url("/sprite") +
                                  R"(",
            "layers": [{"id": "label", "type": "symbol", "source": "v", "source-layer": "places",
                        "layout": {"text-field": "{name}", "text-font": ["Sans"]}}]})";
        // The zoom range here is repeated in regionTiles; change both together.
        const std::string tileJSON =
            R"({"tiles": [")" + server.url("/tile") + R"(?{z}/{x}/{y}"], "minzoom": 0, "maxzoom": 14})";
        // Style and TileJSON are themselves JSON and travel as string values inside the script,
        // hence quoted. tileAnswer and glyphAnswer land inside an array, so each may hold several
        // answers separated by commas, as AServerErrorWaitsForTheRetry does.
        server.script(R"({"/style.json": [{"body": )" + quoted(style) + R"(}],
            "/tiles.json": [{"body": )" +
                      quoted(tileJSON) + R"(}],
            "/tile": [)" +
                      tileAnswer + R"(],
            "/glyphs": [)" +
                      glyphAnswer + R"(],
            "/sprite.png": [{"body": "png"}], "/sprite@2x.png": [{"body": "png2"}],
            "/sprite.json": [{"body": "{}"}], "/sprite@2x.json": [{"body": "{}"}]})");
    }

    // Makes a JSON string of the text by escaping quotes and backslashes. A line break is not
    // allowed raw inside a JSON string, so it becomes a space; between the tokens of the embedded
    // JSON that changes nothing. For example {"a":1} becomes "{\"a\":1}".
    static std::string quoted(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c == '\n' ? ' ' : c;
        }
        return out + "\"";
    }

    // Asks the definition itself, so the expectation follows regionBounds and regionMaxZoom when
    // these change.
    std::uint64_t regionTiles() const { return definition().tileCount(0, 512, {0, 14}); }

    std::unique_ptr<OfflineDownload> makeDownload(std::int64_t id, std::shared_ptr<Reports> reports) {
        auto download = std::make_unique<OfflineDownload>(id, definition(), *database, online);
        // The observer is in place before the caller can activate the download, so the first
        // report is recorded too.
        download->setObserver(std::make_unique<RecordingObserver>(std::move(reports)));
        return download;
    }

    std::int64_t createRegion() { return database->createRegion(definition(), {})->id; }

    ScriptedServer server;
    QTemporaryDir dir;
    // The initializer uses dir, which therefore has to be declared above. Members are destroyed in
    // reverse, so the database goes before its directory is deleted.
    std::unique_ptr<OfflineDatabase> database = std::make_unique<OfflineDatabase>(
        dir.filePath("cache.db").toStdString(), TileServerOptions::velloraDefaults());
    OnlineFileSource online{ResourceOptions(), vlr::test::testClientOptions()};
};

// The style, its TileJSON, 130 glyph ranges without the ideographs, 4 sprite files and the tiles.
constexpr std::uint64_t resourcesBesideTiles = 1 + 1 + 130 + 4;

TEST_F(OfflineDownloadTest, ADownloadFinishesWithEveryResourceCounted) {
    scriptStyle();
    const std::int64_t id = createRegion();
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(id, reports);

    download->setState(OfflineRegionDownloadState::Active);
    // Repeated on purpose: activating an active download must neither restart it nor report again.
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_EQ(reports->statuses.size(), 1u) << "a second activation reports nothing";
    // Only the style is known at this point. What else the region needs is learned from the style
    // and its TileJSON, so the count starts at 1 and is marked imprecise.
    EXPECT_EQ(reports->statuses[0].requiredResourceCount, 1u);
    EXPECT_FALSE(reports->statuses[0].requiredResourceCountIsPrecise);

    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    const std::uint64_t tiles = regionTiles();
    // Zooms 0 to 3 need at least one tile each, so fewer than four would mean the region is not
    // covered.
    ASSERT_GT(tiles, 3u);
    const OfflineRegionStatus& done = reports->statuses.back();
    EXPECT_EQ(done.requiredTileCount, tiles);
    EXPECT_EQ(done.completedTileCount, tiles);
    EXPECT_EQ(done.requiredResourceCount, resourcesBesideTiles + tiles);
    EXPECT_EQ(done.completedResourceCount, done.requiredResourceCount);
    EXPECT_TRUE(done.requiredResourceCountIsPrecise);
    // Each body is the four bytes of "tile", so ten tiles would give a size of 40.
    EXPECT_EQ(done.completedTileSize, tiles * std::string("tile").size());
    EXPECT_TRUE(reports->errors.empty());
    // As many hits as tiles: none was fetched twice.
    EXPECT_EQ(server.hits("/tile").hits.size(), tiles);
    EXPECT_EQ(server.hits("/glyphs").hits.size(), 130u);

    // The count was imprecise only while the TileJSON was out.
    bool sawPrecise = false;
    // Once a report is precise, all later ones must be too; the flag may not fall back.
    for (const auto& status : reports->statuses) {
        sawPrecise = sawPrecise || status.requiredResourceCountIsPrecise;
        if (sawPrecise) {
            EXPECT_TRUE(status.requiredResourceCountIsPrecise);
        }
    }

    // Inactive, the status comes from what the database holds.
    const OfflineRegionStatus stored = download->getStatus();
    EXPECT_EQ(stored.downloadState, OfflineRegionDownloadState::Inactive);
    EXPECT_EQ(stored.requiredResourceCount, done.requiredResourceCount);
    EXPECT_EQ(stored.completedResourceCount, done.completedResourceCount);
    EXPECT_EQ(stored.requiredTileCount, tiles);
    EXPECT_EQ(stored.completedTileCount, tiles);
    EXPECT_TRUE(stored.requiredResourceCountIsPrecise);

    // Another region of the same style that wants the ideographs too counts all 256 glyph ranges,
    // from the stored style and TileJSON alone; an inactive download told to stop reports nothing.
    TilePyramidRegionDefinition withIdeographs = definition();
    withIdeographs.includeIdeographs = true;
    auto otherReports = std::make_shared<Reports>();
    // Built directly, since makeDownload would use the definition without ideographs.
    OfflineDownload other(database->createRegion(withIdeographs, {})->id, withIdeographs, *database, online);
    other.setObserver(std::make_unique<RecordingObserver>(otherReports));
    const OfflineRegionStatus counted = other.getStatus();
    // That is 262 plus the tiles, against 136 plus the tiles for the first region.
    EXPECT_EQ(counted.requiredResourceCount, 1 + 1 + 256 + 4 + tiles);
    EXPECT_EQ(counted.requiredTileCount, tiles);
    // The first region already stored most of these files, but completion is counted for each
    // region, and this one has stored nothing yet.
    EXPECT_EQ(counted.completedResourceCount, 0u);
    EXPECT_TRUE(counted.requiredResourceCountIsPrecise);
    other.setState(OfflineRegionDownloadState::Inactive);
    EXPECT_TRUE(otherReports->statuses.empty());
}

// Resources that are not there drop out of what is required, and the download still completes; a
// missing tile is an empty one, stored as such.
TEST_F(OfflineDownloadTest, MissingResourcesAreNoLongerRequired) {
    scriptStyle(R"({"status": 404})", R"({"status": 404})");
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(createRegion(), reports);
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    const std::uint64_t tiles = regionTiles();
    const OfflineRegionStatus& done = reports->statuses.back();
    // Each of the 130 glyph ranges is taken off again, which leaves the style, the TileJSON, four
    // sprite files and the tiles: 6 plus the tile count.
    EXPECT_EQ(done.requiredResourceCount, resourcesBesideTiles - 130 + tiles);
    EXPECT_EQ(done.completedResourceCount, done.requiredResourceCount);
    EXPECT_EQ(done.completedTileCount, tiles);
    EXPECT_EQ(done.completedTileSize, 0u);
    // One error for each glyph range and none for the tiles, although these got a 404 as well.
    ASSERT_EQ(reports->errors.size(), 130u);
    for (const auto& error : reports->errors) {
        EXPECT_EQ(error.reason, Response::Error::Reason::NotFound);
    }
}

// Stopped halfway and started again, a download fetches only what it did not store before.
TEST_F(OfflineDownloadTest, AnInterruptedDownloadResumes) {
    // A held request stays open on the server until release is called, which freezes the download
    // at a known point.
    scriptStyle(R"({"body": "tile", "held": true})");
    const std::int64_t id = createRegion();
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(id, reports);
    download->setState(OfflineRegionDownloadState::Active);

    // Everything but the tiles arrives and is stored; the tiles wait on the server.
    const std::uint64_t tiles = regionTiles();
    // Both conditions are needed: the 136 other resources are stored, and each tile request is
    // waiting at the server. Stopping earlier would leave the counts below to chance.
    ASSERT_TRUE(vlr::test::waitFor(
        [&] {
            return !reports->statuses.empty() &&
                   reports->statuses.back().completedResourceCount == resourcesBesideTiles &&
                   server.hits("/tile").active == static_cast<int>(tiles);
        },
        std::chrono::seconds(60)));
    download->setState(OfflineRegionDownloadState::Inactive);
    EXPECT_EQ(reports->statuses.back().downloadState, OfflineRegionDownloadState::Inactive);
    // The download is inactive now, so these numbers come from the database and show what was
    // really written, not what was counted in memory.
    EXPECT_EQ(download->getStatus().completedResourceCount, resourcesBesideTiles);
    EXPECT_EQ(download->getStatus().completedTileCount, 0u);

    // The held requests end before the script that holds them is replaced.
    server.release("/tile", 1000);
    ASSERT_TRUE(vlr::test::waitFor([&] { return server.hits("/tile").active == 0; }));
    // The tiles are now answered at once. The first run did ask for the style, TileJSON and
    // glyphs, so the empty hit lists expected below rely on this call starting them afresh.
    scriptStyle();
    // The list ends with the inactive report of the first run, so without this finished() would be
    // true before the second run has done anything.
    reports->statuses.clear();
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    const OfflineRegionStatus& done = reports->statuses.back();
    // Stored resources found in the database count as completed, so the total matches that of an
    // uninterrupted run.
    EXPECT_EQ(done.completedResourceCount, resourcesBesideTiles + tiles);
    EXPECT_EQ(done.requiredResourceCount, resourcesBesideTiles + tiles);
    EXPECT_EQ(done.completedTileCount, tiles);
    // The stored style, TileJSON, glyphs and sprites were found in the database.
    EXPECT_TRUE(server.hits("/style.json").hits.empty());
    EXPECT_TRUE(server.hits("/tiles.json").hits.empty());
    EXPECT_TRUE(server.hits("/glyphs").hits.empty());
    EXPECT_EQ(server.hits("/tile").hits.size(), tiles);
}

// Provider tiles stop at the database's limit: the observer hears of it and the download ends.
TEST_F(OfflineDownloadTest, ADownloadStopsAtTheProviderTileLimit) {
    // The provider's tiles come from the loopback server.
    TileServerOptions options = TileServerOptions::velloraDefaults();
    options.setBaseUrl(server.url(""));
    online.setResourceOptions(ResourceOptions().setTileServerOptions(options));
    const std::string providerTemplate = "vellora://tiles/t/{z}/{x}/{y}.pbf";
    std::string tileScript;
    for (unsigned z = 0; z <= regionMaxZoom; ++z) {
        // Provider tiles have a path each instead of the shared /tile, so the cover of each zoom
        // is walked to script an answer for every tile of the region.
        util::TileCover cover(regionBounds, static_cast<std::uint8_t>(z));
        while (const auto tile = cover.next()) {
            const Resource resource = Resource::tile(
                providerTemplate, 1, static_cast<std::int32_t>(tile->canonical.x),
                static_cast<std::int32_t>(tile->canonical.y), tile->canonical.z, Resource::TileScheme::XYZ);
            // Turns the provider address into the one the download will request. The server's base
            // is then cut off, because the script is keyed by path.
            const std::string url = util::normalizeTileURL(options, resource.url, "");
            tileScript += (tileScript.empty() ? "" : ", ") + quoted(url.substr(server.url("").size())) +
                          R"(: [{"body": "tile"}])";
        }
    }
    scriptStyle();
    // Replaces the TileJSON with one that names the provider template and adds the tile paths. The
    // style, glyphs and sprites stay as scriptStyle set them up.
    server.script(R"({"/tiles.json": [{"body": )" + quoted(R"({"tiles": [")" + providerTemplate + R"("]})") +
                  "}], " + tileScript + "}");

    // The region has at least one tile in each of its four zooms, so a limit of 2 is sure to be
    // reached before the end.
    constexpr std::uint64_t limit = 2;
    database->setCaskelTileLimit(limit);
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(createRegion(), reports);
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    // Comparing the whole list also shows that the limit is reported just once.
    EXPECT_EQ(reports->limits, std::vector<std::uint64_t>{limit});
    const OfflineRegionStatus& stopped = reports->statuses.back();
    EXPECT_EQ(stopped.downloadState, OfflineRegionDownloadState::Inactive);
    EXPECT_LT(stopped.completedResourceCount, stopped.requiredResourceCount);
    // Only an upper bound: the download may end with fewer tiles stored than the limit allows.
    EXPECT_LE(stopped.completedTileCount, limit);
    // The database's own count of provider tiles must agree with what the download reported.
    EXPECT_EQ(database->caskelTileCount(), stopped.completedTileCount);
    EXPECT_LE(database->caskelTileCount(), limit);
}

// Tiles are walked one zoom at a time: a region of billions of tiles costs no more than the requests
// in flight, and is counted in full from the start.
TEST_F(OfflineDownloadTest, AHugeRegionIsWalkedNotQueued) {
    scriptStyle(R"({"body": "tile", "held": true})");
    // The region goes to zoom 16, but the source ends at 14. A full world has 4^14 = 268435456
    // tiles at zoom 14 and 357913941 over zooms 0 to 14, so over 300 million are left after the
    // bounds trim the poles.
    const TilePyramidRegionDefinition world(server.url("/style.json"),
                                            LatLngBounds::hull({-85, -180}, {85, 180}), 0, 16, 1, false);
    const std::uint64_t tiles = world.tileCount(0, 512, {0, 14});
    ASSERT_GT(tiles, 300'000'000u);
    const std::int64_t id = database->createRegion(world, {})->id;
    auto reports = std::make_shared<Reports>();
    OfflineDownload download(id, world, *database, online);
    download.setObserver(std::make_unique<RecordingObserver>(reports));
    download.setState(OfflineRegionDownloadState::Active);
    // One waiting tile request is enough: the full count must be known by then, though hardly any
    // tile has been asked for.
    ASSERT_TRUE(
        vlr::test::waitFor([&] { return server.hits("/tile").active > 0; }, std::chrono::seconds(60)));
    EXPECT_EQ(download.getStatus().requiredTileCount, tiles);
    EXPECT_EQ(download.getStatus().requiredResourceCount, resourcesBesideTiles + tiles);
    EXPECT_TRUE(download.getStatus().requiredResourceCountIsPrecise);
    // Stop before releasing: answers to an active download would only make it go on to the next
    // tiles of the walk.
    download.setState(OfflineRegionDownloadState::Inactive);
    server.release("/tile", 1000);
}

// However deep a stored region and its source say they go, no tile beyond zoom 25 is asked for.
TEST_F(OfflineDownloadTest, NoTileIsCoveredBeyondZoom25) {
    scriptStyle();
    const std::string tileJSON =
        R"({"tiles": [")" + server.url("/tile") + R"(?{z}/{x}/{y}"], "maxzoom": 255})";
    // Replaces only the TileJSON from scriptStyle, so that the source claims zooms up to 255.
    server.script(R"({"/tiles.json": [{"body": )" + quoted(tileJSON) + "}]}");
    // A box about a metre across, so that even at zoom 25 only a few tiles cover it and the test
    // stays short.
    const LatLngBounds speck = LatLngBounds::hull(LatLng(48.13001, 11.57001), LatLng(48.13002, 11.57002));
    // The definition sets no upper bound of its own, so neither region nor source keeps the walk
    // from going deeper.
    const TilePyramidRegionDefinition deep(server.url("/style.json"), speck, 20,
                                           std::numeric_limits<double>::infinity(), 1, false);
    // The count has to stop at the same zoom as the walk; otherwise the download could never
    // complete all it requires.
    const std::uint64_t tiles = deep.tileCount(0, 512, {0, 255});
    const std::int64_t id = database->createRegion(deep, {})->id;
    auto reports = std::make_shared<Reports>();
    OfflineDownload download(id, deep, *database, online);
    download.setObserver(std::make_unique<RecordingObserver>(reports));
    download.setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    EXPECT_EQ(reports->statuses.back().completedTileCount, tiles);
    EXPECT_EQ(reports->statuses.back().completedResourceCount, resourcesBesideTiles + tiles);
    std::set<int> zooms;
    for (const auto& hit : server.hits("/tile").hits) {
        // The query starts with the zoom, so for 23/ followed by column and row the text before
        // the first slash gives 23.
        zooms.insert(std::stoi(hit.query.substr(0, hit.query.find('/'))));
    }
    EXPECT_EQ(*zooms.begin(), 20);
    EXPECT_EQ(*zooms.rbegin(), 25);
    // Zooms 20 to 25 are six, so with the two ends checked above none in between was skipped.
    EXPECT_EQ(zooms.size(), 6u);
}

// Answers are written 64 at a time, each batch with one status report.
TEST_F(OfflineDownloadTest, AnswersAreStoredInBatches) {
    scriptStyle();
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(createRegion(), reports);
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    std::vector<std::uint64_t> written;
    // Takes the growth from each report to the next as the size of a batch. The values are
    // unsigned, so a count that went down would wrap to a huge number and fail the check against
    // 64.
    for (std::size_t i = 1; i < reports->statuses.size(); ++i) {
        written.push_back(reports->statuses[i].completedResourceCount -
                          reports->statuses[i - 1].completedResourceCount);
    }
    // A batch is written when full, and once nothing more waits to be asked for, with every answer.
    ASSERT_GE(written.size(), 3u);
    // The first batch is full because many more than 64 requests are waiting once the glyph ranges
    // are known. With at least 136 + 4 = 140 resources, no fewer than three batches of up to 64
    // can hold them all.
    EXPECT_EQ(written[0], 64u);
    std::uint64_t total = 0;
    for (const auto count : written) {
        EXPECT_LE(count, 64u);
        total += count;
    }
    // The batches add up to everything the region needs, so no answer was stored without being
    // reported.
    EXPECT_EQ(total, resourcesBesideTiles + regionTiles());
}

// A server error is not the end of a resource: it stays in flight until the retry answers.
TEST_F(OfflineDownloadTest, AServerErrorWaitsForTheRetry) {
    // The script gives a server error first and a good tile after it, so the download can finish
    // only if the failed request is made again.
    scriptStyle(R"({"status": 500}, {"body": "tile"})");
    auto reports = std::make_shared<Reports>();
    auto download = makeDownload(createRegion(), reports);
    download->setState(OfflineRegionDownloadState::Active);
    ASSERT_TRUE(vlr::test::waitFor([&] { return reports->finished(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(reports->errors.empty());
    // The error is passed on to the observer even though the retry succeeds later.
    EXPECT_EQ(reports->errors.front().reason, Response::Error::Reason::Server);
    EXPECT_EQ(reports->statuses.back().completedTileCount, regionTiles());
    // Nothing is dropped from the count, unlike the missing glyphs in
    // MissingResourcesAreNoLongerRequired: a server error is temporary, a 404 is not.
    EXPECT_EQ(reports->statuses.back().completedResourceCount, resourcesBesideTiles + regionTiles());
}

} // namespace
