/*
 * Checks how the resource loader picks among its sources, combines cached and network answers, and
 * passes on cancellation, options and pausing. The fixture replaces the factory of each source
 * type with one that makes a scripted fake, then obtains the loader from the manager, so the
 * loader is built over the fakes. A test may put a script into scripts_ to control a source's
 * answers, calls start, sends requests, and then asks the fakes what reached them. The previous
 * factories are put back after each test, because the manager is shared by the whole process.
 */
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/main_resource_loader.hpp>

#include "fake_file_source.hpp"
#include "storage_test_util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>

using namespace vlr;
using namespace std::chrono_literals;
using vlr::test::FakeFileSource;

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    // Searching backwards from position 0 can match only at the very start, so the rest of the
    // text is not scanned.
    return text.rfind(prefix, 0) == 0;
}

Response answerWith(const std::string& body) {
    Response response;
    response.data = std::make_shared<const std::string>(body);
    return response;
}

// The loader over fake sources of every type. The cache database, MBTiles
// and PMTiles sources are stand-ins until those sources exist.
class MainResourceLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // Each test gets another path, loader-test-0, loader-test-1 and so on, so no two tests ask
        // the manager for a loader with equal options.
        options_.setCachePath("loader-test-" + std::to_string(counter++));
        // Chooses by URL for the asset, tile and local sources, but by loading method for the
        // cache and the network. A request with method All therefore suits both of those.
        const auto accept = [](FileSourceType type) -> FakeFileSource::Accept {
            switch (type) {
            case FileSourceType::Asset:
                return [](const Resource& r) { return startsWith(r.url, "asset://"); };
            case FileSourceType::MBTiles:
                return [](const Resource& r) { return startsWith(r.url, "mbtiles://"); };
            case FileSourceType::PMTiles:
                return [](const Resource& r) { return startsWith(r.url, "pmtiles://"); };
            case FileSourceType::LocalFile:
                // Greedier than the real one, to show who is asked first.
                return [](const Resource& r) { return !startsWith(r.url, "http"); };
            case FileSourceType::Database:
                return [](const Resource& r) { return r.hasLoadingMethod(Resource::CacheOnly); };
            default:
                return [](const Resource& r) { return r.hasLoadingMethod(Resource::NetworkOnly); };
            }
        };
        for (const auto type : types) {
            // The factory being replaced is kept for TearDown; it is null if none was registered.
            previous_[type] = FileSourceManager::get()->unregisterFileSourceFactory(type);
            FileSourceManager::get()->registerFileSourceFactory(
                type, [this, type, accept](const ResourceOptions&, const ClientOptions&) {
                    auto source = std::make_unique<FakeFileSource>(
                        std::to_string(int(type)), accept(type), [this, type](const Resource& r) {
                            // The script is looked up at each request, not when the source is
                            // made, so a test can set or replace it after start. Without one, the
                            // source answers with its own number.
                            return scripts_[type] ? scripts_[type](r) : answer(type);
                        });
                    // Ownership leaves with the return below. This plain pointer is valid only
                    // while the new owner keeps the source.
                    sources_[type] = source.get();
                    return source;
                });
        }
    }

    void TearDown() override {
        // Let go of the loader before the factories are exchanged; its fakes hold lambdas that use
        // this fixture's maps.
        loader_.reset();
        for (const auto type : types) {
            // The fake factories capture this fixture, so they must not stay registered after it
            // is gone.
            FileSourceManager::get()->unregisterFileSourceFactory(type);
            if (previous_[type]) {
                FileSourceManager::get()->registerFileSourceFactory(type, previous_[type]);
            }
        }
    }

    static std::vector<Response> answer(FileSourceType type) {
        // The body is the type's number as text, so a test can tell from an answer which source
        // gave it.
        return {answerWith(std::to_string(int(type)))};
    }

    // Kept apart from SetUp so that scripts can be in place before the loader exists. A failed
    // assertion here returns only from this function, not from the test.
    void start() {
        loader_ = FileSourceManager::get()->getFileSource(FileSourceType::ResourceLoader, options_,
                                                          vlr::test::testClientOptions());
        ASSERT_TRUE(loader_);
    }

    // Throws if no factory has yet made a source of this type, so call start first.
    FakeFileSource& source(FileSourceType type) { return *sources_.at(type); }

    // Waits until `count` answers arrived, then a little longer for strays.
    std::vector<Response> collect(std::unique_ptr<AsyncRequest>& request, const Resource& resource,
                                  std::size_t count) {
        // Shared with the callback, because the caller owns the request and an answer may still
        // arrive after this function has returned.
        auto answers = std::make_shared<std::vector<Response>>();
        request = loader_->request(resource, [answers](Response r) { answers->push_back(std::move(r)); });
        EXPECT_TRUE(vlr::test::waitFor([&] { return answers->size() >= count; })) << resource.url;
        // The condition is never true, so this waits the full 50 ms while answers can still come
        // in. A surplus answer then makes the returned list too long for the caller's comparison.
        vlr::test::waitFor([] { return false; }, 50ms);
        return *answers;
    }

    static constexpr std::array<FileSourceType, 6> types = {
        FileSourceType::Asset,   FileSourceType::Database, FileSourceType::LocalFile,
        FileSourceType::Network, FileSourceType::MBTiles,  FileSourceType::PMTiles};

    ResourceOptions options_;
    std::map<FileSourceType, FileSourceManager::FileSourceFactory> previous_;
    std::map<FileSourceType, FakeFileSource*> sources_;
    std::map<FileSourceType, FakeFileSource::Script> scripts_;
    std::shared_ptr<FileSource> loader_;
};

std::string bodyOf(const Response& r) {
    return vlr::test::bodyOf(r);
}

} // namespace

TEST_F(MainResourceLoaderTest, Routing) {
    start();
    // These are the bodies the fakes send by default, the integer value of each source type.
    const std::string asset = "0", database = "1", local = "2", network = "3", mbtiles = "4", pmtiles = "5";
    const struct {
        std::string url;
        Resource::LoadingMethod method;
        std::vector<std::string> answers;
    } cases[] = {
        {"asset://a", Resource::CacheOnly, {asset}},
        {"mbtiles://a", Resource::All, {mbtiles}},
        {"pmtiles://a", Resource::All, {pmtiles}},
        {"file:///a", Resource::All, {local}},
        {"https://h/a", Resource::CacheOnly, {database}},
        {"https://h/a", Resource::NetworkOnly, {network}},
        // A usable cached copy first, then the network's answer.
        {"https://h/a", Resource::All, {database, network}},
    };
    for (const auto& c : cases) {
        Resource resource = Resource::style(c.url);
        resource.loadingMethod = c.method;
        std::unique_ptr<AsyncRequest> request;
        std::vector<std::string> bodies;
        for (const auto& r : collect(request, resource, c.answers.size())) {
            bodies.push_back(bodyOf(r));
        }
        EXPECT_EQ(bodies, c.answers) << c.url << " " << int(c.method);
    }
    // The cache never saw the asset, nor the network-only request...
    for (const auto& r : source(FileSourceType::Database).requested()) {
        EXPECT_TRUE(startsWith(r.url, "https://")) << r.url;
        EXPECT_TRUE(r.hasLoadingMethod(Resource::CacheOnly));
    }
    // One for the cache-only https row and one for the row with All.
    EXPECT_EQ(source(FileSourceType::Database).requested().size(), 2u);
    // ...the network never saw the cache-only one, and every network answer
    // was offered to the cache.
    EXPECT_EQ(source(FileSourceType::Network).requested().size(), 2u);
    // The answer to the network-only request is counted too, although the cache was not consulted
    // for it.
    EXPECT_EQ(source(FileSourceType::Database).forwardedAnswers().size(), 2u);
    EXPECT_TRUE(source(FileSourceType::LocalFile).requested().size() == 1u);
}

TEST_F(MainResourceLoaderTest, Revalidation) {
    // Valid for another hour and without mustRevalidate, so it is delivered at once and the
    // network is asked afterwards at low priority.
    Response usable = answerWith("cached");
    usable.etag = "\"e\"";
    usable.modified = Timestamp(1000s);
    usable.expires = util::now() + 3600s;
    // Flagged for revalidation and ten seconds past its expiry, so it is held back and the caller
    // sees only the network's "3".
    Response stale = answerWith("stale");
    stale.mustRevalidate = true;
    stale.expires = util::now() - 10s;
    stale.etag = "\"s\"";
    Response miss;
    miss.noContent = true;

    // The prior fields are what the network request should carry from the cached copy. The body
    // goes along only for the stale copy, which the caller has not received; for the usable one
    // the etag and expiry are enough, and a miss has nothing to pass on.
    const struct {
        Response cached;
        std::vector<std::string> answers;
        Resource::Priority priority;
        std::optional<std::string> priorEtag;
        std::string priorData;
    } cases[] = {
        {usable, {"cached", "3"}, Resource::Priority::Low, "\"e\"", "<null>"},
        {stale, {"3"}, Resource::Priority::Regular, "\"s\"", "stale"},
        {miss, {"3"}, Resource::Priority::Regular, std::nullopt, "<null>"},
    };
    start();
    std::size_t seen = 0;
    for (const auto& c : cases) {
        scripts_[FileSourceType::Database] = [&c](const Resource&) {
            return std::vector<Response>{c.cached};
        };
        std::unique_ptr<AsyncRequest> request;
        std::vector<std::string> bodies;
        for (const auto& r : collect(request, Resource::source("https://h/t.json"), c.answers.size())) {
            bodies.push_back(bodyOf(r));
        }
        EXPECT_EQ(bodies, c.answers);
        const auto requested = source(FileSourceType::Network).requested();
        // The fake's list grows over all cases, so the running count demands exactly one new
        // network request per case. Being fatal, it also keeps back() off an empty list.
        ASSERT_EQ(requested.size(), ++seen);
        const Resource& sent = requested.back();
        EXPECT_EQ(sent.priority, c.priority);
        EXPECT_EQ(sent.priorEtag, c.priorEtag);
        EXPECT_EQ(sent.priorData ? *sent.priorData : "<null>", c.priorData);
        // A past expiry is passed on unchanged, and a miss sends none.
        EXPECT_EQ(sent.priorExpires, c.cached.noContent ? std::nullopt : c.cached.expires);
    }
}

TEST_F(MainResourceLoaderTest, UnsupportedRequest) {
    start();
    Resource resource = Resource::style("https://h/a");
    // With no loading method neither the cache nor the network accepts the request, and its https
    // URL rules out the other sources.
    resource.loadingMethod = Resource::None;
    EXPECT_FALSE(loader_->canRequest(resource));
    std::unique_ptr<AsyncRequest> request;
    // The loader has to answer by itself, so that a caller is not left waiting. The single answer
    // carries both noContent and an error.
    const auto answers = collect(request, resource, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].noContent);
    ASSERT_TRUE(answers[0].error);
    EXPECT_EQ(answers[0].error->reason, Response::Error::Reason::Other);
    EXPECT_EQ(answers[0].error->message, "Unsupported resource request.");
    EXPECT_TRUE(loader_->canServeCacheOnly());
}

TEST_F(MainResourceLoaderTest, CancellingReachesTheSources) {
    // The cache never answers: cancelling cancels the cache request.
    scripts_[FileSourceType::Database] = [](const Resource&) { return std::vector<Response>{}; };
    start();
    auto request = loader_->request(Resource::style("https://h/a"), [](Response) { ADD_FAILURE(); });
    auto& database = source(FileSourceType::Database);
    // Wait until the request has reached the cache; a reset before that could leave nothing there
    // to cancel.
    ASSERT_TRUE(vlr::test::waitFor([&] { return database.live() == 1; }));
    request.reset();
    EXPECT_TRUE(vlr::test::waitFor([&] { return database.live() == 0 && database.cancelled() == 1; }));

    // During revalidation: the network request is cancelled and the cache
    // request released.
    scripts_[FileSourceType::Database] = [](const Resource&) {
        // No expiry and no mustRevalidate makes this copy usable, so it is delivered before the
        // network is asked.
        return std::vector<Response>{answerWith("cached")};
    };
    scripts_[FileSourceType::Network] = [](const Resource&) { return std::vector<Response>{}; };
    int answers = 0;
    request = loader_->request(Resource::style("https://h/b"), [&](Response) { ++answers; });
    auto& network = source(FileSourceType::Network);
    // Both conditions are needed: the cached answer has been delivered, and the network request is
    // open and unanswered.
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers == 1 && network.live() == 1; }));
    // The cache request stays alive after its answer for as long as the revalidation runs.
    EXPECT_EQ(database.live(), 1);
    request.reset();
    EXPECT_TRUE(vlr::test::waitFor([&] { return network.live() == 0 && database.live() == 0; }));
    EXPECT_EQ(answers, 1);
}

TEST_F(MainResourceLoaderTest, OptionsReachEverySource) {
    start();
    // Starts from a copy so that the cache path stays the same and only the asset path changes.
    ResourceOptions changed = options_;
    changed.setAssetPath("/assets");
    loader_->setResourceOptions(changed);
    EXPECT_EQ(loader_->getResourceOptions().assetPath(), "/assets");
    for (const auto type : types) {
        EXPECT_EQ(source(type).getResourceOptions().assetPath(), "/assets") << int(type);
    }
    ClientOptions client;
    client.withName("Changed");
    loader_->setClientOptions(client);
    EXPECT_EQ(loader_->getClientOptions().name(), "Changed");
    EXPECT_EQ(source(FileSourceType::Network).getClientOptions().name(), "Changed");

    // Paused, the loader holds requests; resumed, it answers them.
    loader_->pause();
    std::optional<Response> answer;
    auto request = loader_->request(Resource::style("asset://x"), [&](Response r) { answer = std::move(r); });
    // Gives an answer 100 ms to slip through; without this wait the next check would pass even if
    // pausing had no effect.
    vlr::test::waitFor([] { return false; }, 100ms);
    EXPECT_FALSE(answer);
    loader_->resume();
    // The request made during the pause is answered without being sent again.
    EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); }));
}
