/*
 * Drives DatabaseFileSource through its public calls and checks the answers and, in places, the
 * SQLite file itself. Region and maintenance callbacks run on the database thread, so await can
 * block this thread on a future until they answer. Lookups and forwards are instead awaited with
 * test::waitFor, which rechecks a condition. Before a test claims that something did not happen,
 * it calls barrier to let the database thread catch up and then processes events, so that a late
 * answer would have shown.
 */
#include <vlr/storage/database_file_source.hpp>
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/util/exception.hpp>

#include "scripted_server.hpp"
#include "storage/sqlite_test_util.hpp"
#include "storage_test_util.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace vlr;
using vlr::test::sqliteShell;

namespace {

// Sets only the body; a test adds the expiry, etag or revalidation flag it is about.
Response answer(std::string data) {
    Response response;
    response.data = std::make_shared<const std::string>(std::move(data));
    return response;
}

// Serves the tests that create regions without downloading them, so nothing has to answer at its
// style URL.
TilePyramidRegionDefinition definition() {
    return {"https://a/style.json", LatLngBounds::hull({0, 0}, {1, 1}), 0, 4, 1, true};
}

// Runs one operation whose callback answers on the database thread, and waits for it.
template <class T, class Start> T await(Start&& start) {
    // The callback refers to this local promise, which stays alive because get() blocks until the
    // value is set. This suits only callbacks made on another thread: one queued for the calling
    // thread would never run while it is blocked here. T has to be named by the caller, since it
    // cannot be deduced from the lambda.
    std::promise<T> promise;
    auto future = promise.get_future();
    start([&promise](T value) { promise.set_value(std::move(value)); });
    return future.get();
}

class DatabaseFileSourceTest : public ::testing::Test {
protected:
    DatabaseFileSourceTest()
        : source(ResourceOptions().setCachePath(path()), test::testClientOptions()) {}

    std::string path(const std::string& name = "cache.db") const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // The request object must be kept during the wait, because destroying it stops the delivery.
    // If the wait times out, the test is marked as failed and an empty response is returned.
    Response lookup(const Resource& resource) {
        std::optional<Response> found;
        auto request = source.request(resource, [&](Response response) { found = std::move(response); });
        EXPECT_TRUE(test::waitFor([&] { return found.has_value(); }));
        return found ? std::move(*found) : Response();
    }

    // Every operation before it has run once it answers.
    void barrier() {
        // Packing is used here only for its callback; whether it succeeds is not checked.
        await<std::exception_ptr>([&](auto done) { source.packDatabase(done); });
    }

    // The directory is declared before the source: the source's constructor already needs path(),
    // and members are destroyed in reverse, so the source is gone before its directory is removed.
    QTemporaryDir dir;
    DatabaseFileSource source;
};

} // namespace

TEST_F(DatabaseFileSourceTest, LookupsAnswerMissesUnusableAndUsableEntries) {
    const Response miss = lookup(Resource::style("https://a/none"));
    ASSERT_TRUE(miss.error);
    EXPECT_EQ(miss.error->reason, Response::Error::Reason::NotFound);
    EXPECT_EQ(miss.error->message, "Not found in offline database");
    EXPECT_TRUE(miss.noContent);

    const Timestamp now = util::now();
    Response stale = answer("stale");
    // Expired by 100 seconds but without mustRevalidate, so the entry is still answered as usable.
    stale.expires = now - Seconds(100);
    Response revalidate = answer("revalidate");
    revalidate.mustRevalidate = true;
    revalidate.expires = now;
    revalidate.etag = "e";
    Response unbounded = answer("unbounded");
    // No expiry is set here, and the entry is unusable all the same: mustRevalidate without a
    // known expiry cannot count as fresh.
    unbounded.mustRevalidate = true;
    source.put(Resource::style("https://a/stale"), stale);
    source.put(Resource::style("https://a/revalidate"), revalidate);
    source.put(Resource::style("https://a/unbounded"), unbounded);

    const Response expired = lookup(Resource::style("https://a/stale"));
    EXPECT_FALSE(expired.error);
    EXPECT_EQ(test::bodyOf(expired), "stale");
    for (const char* url : {"https://a/revalidate", "https://a/unbounded"}) {
        const Response unusable = lookup(Resource::style(url));
        ASSERT_TRUE(unusable.error) << url;
        EXPECT_EQ(unusable.error->message, "Cached resource is unusable");
        EXPECT_EQ(unusable.error->reason, Response::Error::Reason::NotFound);
        EXPECT_EQ(test::bodyOf(unusable), url + std::string("https://a/").size());
    }
    EXPECT_EQ(lookup(Resource::style("https://a/revalidate")).etag, "e");

    Resource notKept = Resource::style("https://a/stale");
    // The lookup of this URL succeeded above, so the miss can come only from the storage policy.
    notKept.storagePolicy = Resource::StoragePolicy::Volatile;
    EXPECT_EQ(lookup(notKept).error->message, "Not found in offline database");
}

TEST_F(DatabaseFileSourceTest, ForwardStoresAndCallsBackOnTheForwardingThread) {
    std::thread::id calledOn;
    bool done = false;
    // The flag is set last, after the thread id, so calledOn is filled in once the wait ends.
    source.forward(Resource::source("https://a/tiles.json"), answer("tilejson"), [&] {
        calledOn = std::this_thread::get_id();
        done = true;
    });
    ASSERT_TRUE(test::waitFor([&] { return done; }));
    EXPECT_EQ(calledOn, std::this_thread::get_id());
    EXPECT_EQ(test::bodyOf(lookup(Resource::source("https://a/tiles.json"))), "tilejson");

    Resource notKept = Resource::source("https://a/volatile.json");
    notKept.storagePolicy = Resource::StoragePolicy::Volatile;
    bool called = false;
    source.forward(notKept, answer("x"), [&] { called = true; });
    // The barrier lets the database thread finish and processEvents delivers what it may have
    // queued for this thread. Without both, called could be false merely because it is too early.
    barrier();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    // The query lists every stored URL, so an exact match also proves that the volatile resource
    // was not written.
    EXPECT_EQ(sqliteShell(path(), "SELECT url FROM resources"), "https://a/tiles.json");
}

TEST_F(DatabaseFileSourceTest, AcceptsCacheableURLsOnly) {
    struct Row {
        const char* url;
        Resource::LoadingMethod method;
        bool accepted;
    };
    const Row rows[] = {
        {"https://a/b", Resource::All, true},       {"https://a/b?x=file://c", Resource::All, true},
        {"https://a/b", Resource::CacheOnly, true}, {"https://a/b", Resource::NetworkOnly, false},
        {"asset://b", Resource::All, false},        {"file:///b", Resource::All, false},
    };
    for (const auto& row : rows) {
        Resource resource = Resource::style(row.url);
        resource.loadingMethod = row.method;
        EXPECT_EQ(source.canRequest(resource), row.accepted) << row.url << " " << int(row.method);
    }
}

TEST_F(DatabaseFileSourceTest, ReadOnlyModeProperty) {
    source.put(Resource::style("https://a/before"), answer("before"));
    source.setProperty("read-only-mode", Value(true));
    // In read-only mode a put is dropped without a report, so only the later lookup shows it,
    // while createRegion has a callback and hands back an error.
    source.put(Resource::style("https://a/after"), answer("after"));
    EXPECT_EQ(test::bodyOf(lookup(Resource::style("https://a/before"))), "before");
    EXPECT_TRUE(lookup(Resource::style("https://a/after")).error);
    const auto created =
        await<Expected<OfflineRegion>>([&](auto done) { source.createRegion(definition(), {}, done); });
    EXPECT_EQ(util::toString(created.error()), "Cannot modify database in read-only mode");

    test::LogLines log;
    // A number is not taken for a boolean, not even 0: the call is logged and ignored. The mode
    // therefore stays on, which the next put and lookup confirm.
    source.setProperty("read-only-mode", Value(std::uint64_t(0)));
    EXPECT_TRUE(log.contains("Resource provider does not support property read-only-mode"));
    source.put(Resource::style("https://a/after"), answer("after"));
    EXPECT_TRUE(lookup(Resource::style("https://a/after")).error);

    source.setProperty("read-only-mode", Value(false));
    source.put(Resource::style("https://a/after"), answer("after"));
    EXPECT_EQ(test::bodyOf(lookup(Resource::style("https://a/after"))), "after");
}

TEST_F(DatabaseFileSourceTest, RegionOperationsAnswerOnTheDatabaseThread) {
    std::thread::id calledOn;
    const auto created = await<Expected<OfflineRegion>>([&](auto done) {
        // The thread id is written before done fulfils the promise, and await returns only after
        // that, so reading calledOn afterwards is not a race.
        source.createRegion(definition(), {'m'}, [done, &calledOn](Expected<OfflineRegion> result) {
            calledOn = std::this_thread::get_id();
            done(std::move(result));
        });
    });
    ASSERT_TRUE(created);
    EXPECT_NE(calledOn, std::this_thread::get_id());

    const auto listed =
        await<Expected<std::vector<OfflineRegion>>>([&](auto done) { source.listRegions(done); });
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->at(0).metadata, OfflineRegionMetadata{'m'});

    EXPECT_EQ(*await<Expected<OfflineRegionMetadata>>(
                  [&](auto done) { source.updateRegionMetadata(created->id, {'n'}, done); }),
              OfflineRegionMetadata{'n'});
    const auto read = await<Expected<std::optional<OfflineRegion>>>(
        [&](auto done) { source.getRegion(created->id, done); });
    EXPECT_EQ((*read)->metadata, OfflineRegionMetadata{'n'});
    // These operations answer with an exception pointer, and a null one means success, hence
    // EXPECT_FALSE.
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.invalidateRegion(created->id, done); }));
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.deleteRegion(*created, done); }));
    EXPECT_TRUE(
        await<Expected<std::vector<OfflineRegion>>>([&](auto done) { source.listRegions(done); })->empty());

    // A side file made by another database merges in.
    {
        // The inner block destroys this second source before the merge, so its file is closed by
        // the time the first source opens it.
        DatabaseFileSource side(ResourceOptions().setCachePath(path("side.db")), test::testClientOptions());
        await<Expected<OfflineRegion>>([&](auto done) { side.createRegion(definition(), {}, done); });
    }
    const auto merged = await<Expected<std::vector<OfflineRegion>>>(
        [&](auto done) { source.mergeDatabase(path("side.db"), done); });
    ASSERT_TRUE(merged) << util::toString(merged.error());
    // The first source deleted its own region above, so the one returned here comes from the side
    // file.
    EXPECT_EQ(merged->size(), 1u);
}

TEST_F(DatabaseFileSourceTest, MaintenanceOperations) {
    source.put(Resource::style("https://a/s"), answer("s"));
    // Invalidating keeps the entry but makes it unusable, while clearing removes it. The two error
    // messages tell these outcomes apart.
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.invalidateAmbientCache(done); }));
    EXPECT_EQ(lookup(Resource::style("https://a/s")).error->message, "Cached resource is unusable");
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.clearAmbientCache(done); }));
    EXPECT_EQ(lookup(Resource::style("https://a/s")).error->message, "Not found in offline database");

    source.put(Resource::style("https://a/s"), answer("s"));
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.resetDatabase(done); }));
    EXPECT_EQ(lookup(Resource::style("https://a/s")).error->message, "Not found in offline database");

    // With a limit of 0 the put has no room, so the entry is not kept and the lookup misses.
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.setMaximumAmbientCacheSize(0, done); }));
    source.put(Resource::style("https://a/s"), answer("s"));
    EXPECT_EQ(lookup(Resource::style("https://a/s")).error->message, "Not found in offline database");
    // The limit goes back up to 1 MiB so that the put further down is not made under a limit of 0.
    EXPECT_FALSE(
        await<std::exception_ptr>([&](auto done) { source.setMaximumAmbientCacheSize(1 << 20, done); }));

    // These two settings have no check of their own; the test only shows that the operations after
    // them still work.
    source.setAutomaticPacking(false);
    source.setCaskelTileCountLimit(10);
    bool moved = false;
    source.setDatabasePath(path("moved.db"), [&] { moved = true; });
    source.put(Resource::style("https://a/moved"), answer("m"));
    barrier();
    // No waitFor is needed: barrier processes no events, yet the callback has run by the time it
    // returns.
    EXPECT_TRUE(moved);
    EXPECT_EQ(sqliteShell(path("moved.db"), "SELECT url FROM resources"), "https://a/moved");
}

// One callback throws and two are empty. The put comes after the reset, so finding "s" proves that
// the database thread outlived all three and still works in order.
TEST_F(DatabaseFileSourceTest, ThrowingOrMissingCallbacksDoNotEndTheThread) {
    test::LogLines log;
    source.createRegion(definition(), {},
                        [](Expected<OfflineRegion>) { throw std::runtime_error("host bug"); });
    source.listRegions({});
    source.resetDatabase({});
    source.put(Resource::style("https://a/s"), answer("s"));
    EXPECT_EQ(test::bodyOf(lookup(Resource::style("https://a/s"))), "s");
    EXPECT_TRUE(log.contains("Database callback failed: host bug"));
}

TEST_F(DatabaseFileSourceTest, PausedSourceAnswersAfterResume) {
    source.put(Resource::style("https://a/s"), answer("s"));
    // The lookup is requested while the source is held, so it has to wait its turn and be answered
    // after resume rather than be lost.
    source.pause();
    std::optional<Response> found;
    auto request = source.request(Resource::style("https://a/s"), [&](Response r) { found = std::move(r); });
    // Nothing can answer while the thread is held; processing events shows that.
    QCoreApplication::processEvents();
    EXPECT_FALSE(found);
    source.resume();
    ASSERT_TRUE(test::waitFor([&] { return found.has_value(); }));
    EXPECT_EQ(test::bodyOf(*found), "s");

    // Destroying the request stops the delivery of its answer.
    bool answered = false;
    // The returned request is not stored, so it is destroyed at the end of this statement, before
    // its answer can be delivered.
    source.request(Resource::style("https://a/s"), [&](Response) { answered = true; });
    barrier();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

// Follows one style from the scripted server through the resource loader into the cache file, then
// asks for it again from the cache alone.
TEST(DatabaseFileSourceLoader, NetworkAnswersAreCachedWithoutTheKey) {
    QTemporaryDir dir;
    const std::string cache = dir.filePath("cache.db").toStdString();
    test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    server.script(R"({"/maps/streets/style.json": [{"body": "{\"version\":8}"}]})");
    TileServerOptions tileServer = TileServerOptions::mapTilerDefaults();
    tileServer.setBaseUrl(server.url(""));
    ResourceOptions options;
    options.setTileServerOptions(tileServer).setApiKey("s3cr3t").setCachePath(cache);

    auto loader = FileSourceManager::get()->getFileSource(FileSourceType::ResourceLoader, options,
                                                          test::testClientOptions());
    ASSERT_TRUE(loader);
    EXPECT_TRUE(loader->canServeCacheOnly());
    std::optional<Response> fetched;
    auto request = loader->request(Resource::style("maptiler://maps/streets"),
                                   [&](Response response) { fetched = std::move(response); });
    // An answer that carries an error does not end the wait; only a successful one does.
    ASSERT_TRUE(test::waitFor([&] { return fetched && !fetched->error; }));
    // The answer can arrive before the row is written, so the file is polled until the row is
    // there.
    ASSERT_TRUE(test::waitFor([&] { return sqliteShell(cache, "SELECT count(*) FROM resources") == "1"; }));
    EXPECT_EQ(sqliteShell(cache, "SELECT url, data FROM resources"),
              "maptiler://maps/streets|{\"version\":8}");
    EXPECT_EQ(sqliteShell(cache, "SELECT count(*) FROM resources WHERE url LIKE '%s3cr3t%'"), "0");

    Resource cachedOnly = Resource::style("maptiler://maps/streets");
    cachedOnly.loadingMethod = Resource::CacheOnly;
    std::optional<Response> cached;
    auto second = loader->request(cachedOnly, [&](Response response) { cached = std::move(response); });
    ASSERT_TRUE(test::waitFor([&] { return cached.has_value(); }));
    EXPECT_EQ(test::bodyOf(*cached), "{\"version\":8}");
    // Two requests but a single hit: the second answer came from the cache and not from the
    // server.
    EXPECT_EQ(server.hits("/maps/streets/style.json").hits.size(), 1u);
}

TEST(DatabaseFileSourceDamage, FileThatCannotBeRemovedAnswersAsFailedReadsAndWrites) {
    // Root may write to a directory whatever its mode, so the chmod below would not stop the file
    // from being removed.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    QTemporaryDir dir;
    const std::string locked = dir.filePath("locked").toStdString();
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    // 8192 bytes of 'x' lack the header of an SQLite file, so the file cannot be opened as a
    // database.
    std::ofstream(locked + "/cache.db", std::ios::binary) << std::string(8192, 'x');
    // Removing a file needs write permission on its directory, which 0555 takes away. The mode is
    // restored at the end, after the source is destroyed, so that QTemporaryDir can delete the
    // tree.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    {
        DatabaseFileSource source(ResourceOptions().setCachePath(locked + "/cache.db"),
                                  test::testClientOptions());
        source.put(Resource::style("https://a/s"), answer("s"));
        std::optional<Response> found;
        auto request =
            source.request(Resource::style("https://a/s"), [&](Response r) { found = std::move(r); });
        ASSERT_TRUE(test::waitFor([&] { return found.has_value(); }));
        // A lookup reports the broken database as an ordinary miss, whereas listRegions below
        // returns the failure itself.
        EXPECT_EQ(found->error->message, "Not found in offline database");
        const auto listed =
            await<Expected<std::vector<OfflineRegion>>>([&](auto done) { source.listRegions(done); });
        EXPECT_FALSE(listed);
    }
    ::chmod(locked.c_str(), 0755);
}

namespace {

// The download's reports, made on the database thread and read on the test's.
class SharedReports {
public:
    void add(const OfflineRegionStatus& status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
    }
    // Returns a copy made under the lock, so the test can examine it while the database thread
    // adds more.
    std::vector<OfflineRegionStatus> statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    std::mutex mutex_;
    std::vector<OfflineRegionStatus> statuses_;
};

// The source takes ownership of the observer, so the test keeps no hold on it. The reports are
// shared instead and stay alive as long as either side needs them.
class SharingObserver final : public OfflineRegionObserver {
public:
    explicit SharingObserver(std::shared_ptr<SharedReports> reports_)
        : reports(std::move(reports_)) {}
    void statusChanged(OfflineRegionStatus status) override { reports->add(status); }
    std::shared_ptr<SharedReports> reports;
};

} // namespace

TEST_F(DatabaseFileSourceTest, RegionsDownloadOnTheDatabaseThread) {
    test::ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    // The sprite address must hold the server's own URL, known only at run time, so the script is
    // joined from pieces. The style has no layers and names no sources, which leaves the style and
    // its sprite files as the whole download.
    server.script(
        R"({"/style.json": [{"body": "{\"version\": 8, \"sprite\": \")" + server.url("/sprite") +
        R"(\", \"layers\": []}"}], "/sprite.png": [{"body": "p"}], "/sprite@2x.png": [{"body": "p"}],
                  "/sprite.json": [{"body": "{}"}], "/sprite@2x.json": [{"body": "{}"}]})");
    const TilePyramidRegionDefinition served(server.url("/style.json"), LatLngBounds::hull({0, 0}, {1, 1}), 0,
                                             2, 1, false);
    const Expected<OfflineRegion> region =
        await<Expected<OfflineRegion>>([&](auto done) { source.createRegion(served, {}, done); });
    ASSERT_TRUE(region);

    auto reports = std::make_shared<SharedReports>();
    // The observer is set before the download is activated, so that no report is missed.
    source.setRegionObserver(*region, std::make_unique<SharingObserver>(reports));
    source.setRegionDownloadState(*region, OfflineRegionDownloadState::Active);
    ASSERT_TRUE(test::waitFor([&] {
        const auto statuses = reports->statuses();
        // An Inactive state marks the end, but a region is also inactive before it starts. Asking
        // for more than one report keeps a single early one from passing as a finished download.
        return statuses.size() > 1 && statuses.back().downloadState == OfflineRegionDownloadState::Inactive;
    }));
    const OfflineRegionStatus finished = reports->statuses().back();
    // One style, two images and two JSON files, each at normal and @2x scale, make 1 + 2 + 2 = 5.
    EXPECT_EQ(finished.requiredResourceCount, 5u) << "the style and four sprite files";
    EXPECT_EQ(finished.completedResourceCount, 5u);

    // The same download answers the status, now from the database.
    const Expected<OfflineRegionStatus> status =
        await<Expected<OfflineRegionStatus>>([&](auto done) { source.getRegionStatus(*region, done); });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->completedResourceCount, 5u);
    EXPECT_EQ(status->requiredResourceCount, 5u);
    EXPECT_TRUE(status->requiredResourceCountIsPrecise);

    // A region the database does not hold has no download.
    const OfflineRegion missing(region->id + 100, served, {});
    const Expected<OfflineRegionStatus> none =
        await<Expected<OfflineRegionStatus>>([&](auto done) { source.getRegionStatus(missing, done); });
    EXPECT_FALSE(none);
    // Activating an unknown region has no callback to report through; the operations that follow
    // still answer, which shows that the thread carries on.
    source.setRegionDownloadState(missing, OfflineRegionDownloadState::Active);

    // Deleting a region ends its download first.
    source.setRegionDownloadState(*region, OfflineRegionDownloadState::Active);
    EXPECT_FALSE(await<std::exception_ptr>([&](auto done) { source.deleteRegion(*region, done); }));
    // The same region answered its status above, so a failure now comes from the deletion.
    const Expected<OfflineRegionStatus> gone =
        await<Expected<OfflineRegionStatus>>([&](auto done) { source.getRegionStatus(*region, done); });
    EXPECT_FALSE(gone);
}
