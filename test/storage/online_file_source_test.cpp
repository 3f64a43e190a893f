/*
 * Drives an OnlineFileSource against a scripted local HTTP server and compares what the caller was
 * answered with what the server was asked. A test scripts paths, sends requests whose callbacks
 * append to a shared Answers, then waits for a count of answers or hits before checking them. One
 * request may be answered several times, since an error is reported before it is retried. The
 * returned handle must stay alive while answers are wanted, because destroying it cancels the
 * request.
 */
#include <vlr/storage/network_status.hpp>
#include <vlr/storage/online_file_source.hpp>
#include <vlr/util/run_loop.hpp>

#include "scripted_server.hpp"
#include "storage_test_util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <mutex>
#include <thread>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;
using vlr::test::ScriptedServer;
using Reason = Response::Error::Reason;

namespace {

// Collects the engine's log lines while it lives.
class LogCapture {
public:
    // A Qt message handler is a plain function, so the lambda captures nothing and finds the
    // object through instance(). That leaves room for one capture at a time. Lines are stored and
    // not passed on to the previous handler.
    LogCapture() {
        instance() = this;
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            std::lock_guard lock(mutex());
            if (instance()) {
                instance()->lines_.push_back(text.toStdString());
            }
        });
    }
    // Putting the old handler back first stops new messages from coming here. A call already under
    // way either finishes its push before this lock is taken or finds a null instance afterwards.
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        std::lock_guard lock(mutex());
        instance() = nullptr;
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex());
        return lines_;
    }
    bool contains(const std::string& text) {
        for (const auto& line : snapshot()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& instance() {
        static LogCapture* current = nullptr;
        return current;
    }
    QtMessageHandler previous_ = nullptr;
    std::vector<std::string> lines_;
};

struct Answers {
    std::vector<Response> responses;
    std::size_t size() const { return responses.size(); }
};

class OnlineFileSourceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a server.
    void SetUp() override {
        if (!server_.isRunning()) {
            // python3 comes with the test dependencies: a server that cannot start is a failure, not a skip.
            GTEST_FAIL() << "the scripted HTTP server did not start";
        }
        NetworkStatus::set(NetworkStatus::Status::Online);
    }

    // Network status is process-wide. This runs even when an assertion ends a test early, so
    // ParksWhileOffline cannot leave later tests offline.
    void TearDown() override { NetworkStatus::set(NetworkStatus::Status::Online); }

    std::unique_ptr<AsyncRequest> send(const Resource& resource, std::shared_ptr<Answers> answers) {
        return online_.request(resource,
                               [answers](Response r) { answers->responses.push_back(std::move(r)); });
    }

    // The condition is never true, so this waits out the whole time. It spaces requests apart and
    // gives an unwanted one time to show up before a check that nothing happened.
    static void settle(std::chrono::milliseconds time) {
        vlr::test::waitFor([] { return false; }, time);
    }

    // Requests to one path are told apart by their query, listed in the order the server gives its
    // hits.
    std::vector<std::string> queries(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& hit : server_.hits(path).hits) {
            out.push_back(hit.query);
        }
        return out;
    }

    // Declared before online_ and so destroyed after it: the client goes away while its server
    // still exists.
    ScriptedServer server_;
    OnlineFileSource online_{ResourceOptions(), vlr::test::testClientOptions()};
};

} // namespace

TEST_F(OnlineFileSourceTest, ConcurrencyLimitAndPriority) {
    // One scripted answer serves every request to the path, and held keeps each open until it is
    // released.
    server_.script(R"({"/held": [{"body": "x", "held": true}]})");
    online_.setProperty("max-concurrent-requests", Value(std::uint64_t(2)));
    EXPECT_EQ(online_.getProperty("max-concurrent-requests"), Value(std::uint64_t(2)));

    auto answers = std::make_shared<Answers>();
    std::vector<std::unique_ptr<AsyncRequest>> requests;
    // The low one is queued ahead of c and d, so plain first-come order would give a different
    // result.
    const std::pair<const char*, Resource::Priority> order[] = {
        {"a", Resource::Priority::Regular}, {"b", Resource::Priority::Regular},
        {"low", Resource::Priority::Low},   {"c", Resource::Priority::Regular},
        {"d", Resource::Priority::Regular},
    };
    for (const auto& [name, priority] : order) {
        Resource resource = Resource::style(server_.url("/held?") + name);
        resource.priority = priority;
        requests.push_back(send(resource, answers));
        // Let each reach the queue before the next.
        settle(30ms);
    }
    settle(200ms);
    EXPECT_EQ(server_.hits("/held").active, 2);
    EXPECT_EQ(queries("/held"), (std::vector<std::string>{"a", "b"}));

    // Each answer starts exactly one waiting request: regular ones first.
    const std::vector<std::vector<std::string>> expected = {
        {"a", "b", "c"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d", "low"}};
    // In round 0 one held request is answered, c takes its slot and the active count is back at 2.
    // After three rounds d and low are the two left. The pause lets a wrongly started extra
    // request show up.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        server_.release("/held");
        ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == i + 1; }));
        ASSERT_TRUE(vlr::test::waitFor([&] { return queries("/held").size() == expected[i].size(); }));
        settle(100ms);
        EXPECT_EQ(queries("/held"), expected[i]);
        EXPECT_EQ(server_.hits("/held").active, 2);
    }
    server_.release("/held", 10);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 5; }));
    EXPECT_EQ(server_.hits("/held").peak, 2);
}

TEST_F(OnlineFileSourceTest, LoweringTheLimitStillDrainsTheQueue) {
    server_.script(R"({"/held": [{"body": "x", "held": true}]})");
    online_.setProperty("max-concurrent-requests", Value(std::uint64_t(3)));
    auto answers = std::make_shared<Answers>();
    std::vector<std::unique_ptr<AsyncRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(send(Resource::style(server_.url("/held?") + std::to_string(i)), answers));
    }
    ASSERT_TRUE(vlr::test::waitFor([&] { return server_.hits("/held").active == 3; }));
    online_.setProperty("max-concurrent-requests", Value(std::uint64_t(1)));
    server_.release("/held");
    // Two of the first three are still held, already over the new limit of 1, yet the fourth has
    // to arrive after this single release: a finished request hands its slot on.
    ASSERT_TRUE(vlr::test::waitFor([&] { return server_.hits("/held").hits.size() == 4; }));
    // The surplus matters: the fifth request reaches the server only after another has finished,
    // and no later release follows for it.
    server_.release("/held", 10);
    EXPECT_TRUE(vlr::test::waitFor([&] { return answers->size() == 5; }));

    // Cancelling a pending request starts no other; cancelling an active
    // one aborts it and starts the next.
    server_.script(R"({"/slot": [{"body": "x", "held": true}]})");
    online_.setProperty("max-concurrent-requests", Value(std::uint64_t(1)));
    auto more = std::make_shared<Answers>();
    auto first = send(Resource::style(server_.url("/slot?1")), more);
    settle(50ms);
    auto second = send(Resource::style(server_.url("/slot?2")), more);
    auto third = send(Resource::style(server_.url("/slot?3")), more);
    ASSERT_TRUE(vlr::test::waitFor([&] { return server_.hits("/slot").active == 1; }));
    settle(100ms);
    // Destroying the handle cancels the request. The second had no slot, so nothing may start in
    // its place and the server still knows only the first.
    second.reset();
    settle(100ms);
    EXPECT_EQ(queries("/slot"), (std::vector<std::string>{"1"}));
    // The first held the only slot, so cancelling it moves the queue on to the third, the second
    // being gone.
    first.reset();
    ASSERT_TRUE(vlr::test::waitFor([&] { return queries("/slot").size() == 2; }));
    EXPECT_EQ(queries("/slot"), (std::vector<std::string>{"1", "3"}));
    server_.release("/slot", 10);
    ASSERT_TRUE(vlr::test::waitFor([&] { return more->size() == 1; }));
    settle(100ms);
    EXPECT_EQ(more->size(), 1u);
}

TEST_F(OnlineFileSourceTest, RetriesServerErrorsAndRateLimits) {
    server_.script(R"({
        "/flaky": [{"status": 503}, {"body": "ok"}],
        "/limited": [{"status": 429, "headers": {"Retry-After": "1"}}, {"body": "ok"}],
        "/unreadable": [{"status": 429, "headers": {"Retry-After": "soon"}}, {"body": "ok"}],
        "/missing": [{"status": 404}]
    })");
    auto flaky = std::make_shared<Answers>();
    auto limited = std::make_shared<Answers>();
    auto unreadable = std::make_shared<Answers>();
    auto missing = std::make_shared<Answers>();
    auto a = send(Resource::style(server_.url("/flaky")), flaky);
    auto b = send(Resource::style(server_.url("/limited")), limited);
    auto c = send(Resource::style(server_.url("/unreadable")), unreadable);
    auto d = send(Resource::style(server_.url("/missing")), missing);

    // Each failure is delivered before its retry, which makes two answers per path. Honouring
    // Retry-After takes a second, during which a hasty retry of the other two paths would show in
    // their hit counts.
    ASSERT_TRUE(vlr::test::waitFor([&] { return flaky->size() == 2 && limited->size() == 2; }, 10s));
    EXPECT_EQ(flaky->responses[0].error->reason, Reason::Server);
    EXPECT_EQ(vlr::test::bodyOf(flaky->responses[1]), "ok");
    EXPECT_EQ(limited->responses[0].error->reason, Reason::RateLimit);
    EXPECT_EQ(vlr::test::bodyOf(limited->responses[1]), "ok");

    // An unreadable Retry-After is not a licence to retry at once.
    EXPECT_EQ(server_.hits("/unreadable").hits.size(), 1u);
    ASSERT_EQ(unreadable->size(), 1u);
    EXPECT_EQ(unreadable->responses[0].error->reason, Reason::RateLimit);
    // Not found is not retried.
    EXPECT_EQ(server_.hits("/missing").hits.size(), 1u);
    EXPECT_EQ(missing->size(), 1u);
}

TEST_F(OnlineFileSourceTest, ConditionalRefreshAndNotModified) {
    server_.script(R"({"/etag": [{"body": "fresh", "etag": "\"v1\""}]})");
    Resource resource = Resource::style(server_.url("/etag"));
    resource.priorEtag = "\"v1\"";
    // With both an etag and the data it belongs to, a match is answered as a complete response
    // carrying that data, and notModified stays unset. A body of "fresh" would mean it was
    // downloaded anyway.
    resource.priorData = std::make_shared<const std::string>("kept");
    auto answers = std::make_shared<Answers>();
    auto request = send(resource, answers);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }));
    const Response& r = answers->responses[0];
    EXPECT_FALSE(r.notModified);
    EXPECT_EQ(vlr::test::bodyOf(r), "kept");
    EXPECT_EQ(r.etag, "\"v1\"");
    EXPECT_EQ(server_.hits("/etag").hits[0].headers.at("if-none-match"), "\"v1\"");

    // An answer that expires at once is fetched again, conditionally, with
    // what the first answer recorded; the prior data is used up by then.
    server_.script(
        R"({"/expiring": [{"body": "one", "headers": {"ETag": "\"e\"", "Cache-Control": "max-age=0"}},
                                    {"status": 304, "headers": {"Cache-Control": "max-age=3600"}}]})");
    // The first answer is stale on arrival; the 304 allows 3600 s, which ends the refreshing at
    // two. The 304 is scripted without an etag, so the one reported with it is carried over from
    // the first answer.
    auto refreshed = std::make_shared<Answers>();
    auto refreshing = send(Resource::style(server_.url("/expiring")), refreshed);
    ASSERT_TRUE(vlr::test::waitFor([&] { return refreshed->size() == 2; }, 10s));
    EXPECT_EQ(vlr::test::bodyOf(refreshed->responses[0]), "one");
    EXPECT_TRUE(refreshed->responses[1].notModified);
    EXPECT_FALSE(refreshed->responses[1].data);
    EXPECT_EQ(refreshed->responses[1].etag, "\"e\"");
    const auto hits = server_.hits("/expiring").hits;
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].headers.at("if-none-match"), "\"e\"");
}

TEST_F(OnlineFileSourceTest, DelaysBeyondTheTimerRangeAreNotArmed) {
    // 4,294,968 s is just past 2^32 ms: wrapped to an int it would be 704 ms.
    server_.script(R"({"/long": [{"body": "x", "headers": {"Cache-Control": "max-age=4294968"}}]})");
    auto answers = std::make_shared<Answers>();
    auto request = send(Resource::style(server_.url("/long")), answers);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }));
    // About twice the 704 ms a wrapped delay would last, so a timer armed with it would have
    // caused a second hit by now.
    settle(1500ms);
    EXPECT_EQ(server_.hits("/long").hits.size(), 1u);
    EXPECT_EQ(answers->size(), 1u);
}

TEST_F(OnlineFileSourceTest, ParksWhileOffline) {
    server_.script(R"({"/park": [{"body": "back"}]})");
    NetworkStatus::set(NetworkStatus::Status::Offline);
    auto answers = std::make_shared<Answers>();
    auto request = send(Resource::style(server_.url("/park")), answers);
    // Being offline by network status is silent: the request waits without an error, unlike the
    // online-status property, which answers with one.
    settle(300ms);
    EXPECT_EQ(server_.hits("/park").hits.size(), 0u);
    EXPECT_EQ(answers->size(), 0u);
    NetworkStatus::set(NetworkStatus::Status::Online);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }, 2s));
    EXPECT_EQ(vlr::test::bodyOf(answers->responses[0]), "back");
}

TEST_F(OnlineFileSourceTest, OnlineStatusProperty) {
    server_.script(R"({"/switch": [{"body": "on"}]})");
    // This switch fails a request with a connection error before anything is sent, hence the zero
    // hits below.
    online_.setProperty("online-status", Value(false));
    auto answers = std::make_shared<Answers>();
    auto request = send(Resource::style(server_.url("/switch")), answers);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }));
    ASSERT_TRUE(answers->responses[0].error);
    EXPECT_EQ(answers->responses[0].error->reason, Reason::Connection);
    EXPECT_EQ(answers->responses[0].error->message, "Online connectivity is disabled.");
    // Retried with the connection back-off: 1 s later, the same again.
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 2; }, 3s));
    EXPECT_EQ(answers->responses[1].error->message, "Online connectivity is disabled.");
    EXPECT_EQ(server_.hits("/switch").hits.size(), 0u);
    // Turning the property on has to wake the waiting request, which then gets its third answer
    // through the same handle.
    online_.setProperty("online-status", Value(true));
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 3; }, 1s));
    EXPECT_EQ(vlr::test::bodyOf(answers->responses[2]), "on");
}

TEST_F(OnlineFileSourceTest, Properties) {
    LogCapture log;
    // The value has to be unsigned. A signed 5 is logged and dropped, leaving the default of 20.
    online_.setProperty("max-concurrent-requests", Value(std::int64_t(5)));
    EXPECT_TRUE(log.contains("Invalid max-concurrent-requests property value type."));
    EXPECT_EQ(online_.getProperty("max-concurrent-requests"), Value(std::uint64_t(20)));
    // This property can be set but not read: asking gives an empty Value and a log line.
    EXPECT_EQ(online_.getProperty("online-status"), Value());
    EXPECT_TRUE(log.contains("Resource provider does not support property online-status"));
    online_.setProperty("api-base-url", Value(std::string("https://base.example")));
    online_.setProperty("api-tkey", Value(std::string("secret")));
    EXPECT_EQ(online_.getProperty("api-base-url"), Value(std::string("https://base.example")));
    EXPECT_EQ(online_.getProperty("api-tkey"), Value(std::string("secret")));
    EXPECT_EQ(online_.getResourceOptions().apiKey(), "secret");
    online_.setProperty("api-base-url", Value(true));
    EXPECT_TRUE(log.contains("Invalid base-url property value type."));
    online_.setProperty("api-tkey", Value(std::uint64_t(1)));
    EXPECT_TRUE(log.contains("Invalid apiKey property value type."));
    online_.setProperty("bogus", Value());
    EXPECT_TRUE(log.contains("Resource provider does not support property bogus"));

    const struct {
        std::string url;
        Resource::LoadingMethod method;
        bool accepted;
    } cases[] = {
        {"https://h/x", Resource::NetworkOnly, true}, {"https://h/x", Resource::All, true},
        {"https://h/x", Resource::CacheOnly, false},  {"asset://x", Resource::All, false},
        {"file:///x", Resource::All, false},          {"xasset://x", Resource::All, true},
    };
    for (const auto& c : cases) {
        Resource resource = Resource::style(c.url);
        resource.loadingMethod = c.method;
        EXPECT_EQ(online_.canRequest(resource), c.accepted) << c.url;
    }
}

TEST_F(OnlineFileSourceTest, ProviderUrlsAndTheKey) {
    LogCapture log;
    TileServerOptions tileServer = TileServerOptions::mapTilerDefaults();
    // Points the provider's URLs at the local server, so the maptiler: address below becomes
    // /maps/streets/style.json there.
    tileServer.setBaseUrl(server_.url(""));
    ResourceOptions options;
    // Unencoded, the & would end the key early and start a second parameter. It has to arrive as
    // %26, and the = as %3d, compared in lower case because hex digits may be written either way.
    options.setTileServerOptions(tileServer).setApiKey("s3cr3t&x=1");
    OnlineFileSource provider(options, vlr::test::testClientOptions());
    // The 404 brings out the not-found log line, which shows the resource's address and must leave
    // out the key.
    server_.script(R"({"/maps/streets/style.json": [{"status": 404}]})");

    auto answers = std::make_shared<Answers>();
    auto request = provider.request(Resource::style("maptiler://maps/streets"),
                                    [answers](Response r) { answers->responses.push_back(std::move(r)); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }));
    const auto hits = server_.hits("/maps/streets/style.json").hits;
    ASSERT_EQ(hits.size(), 1u);
    // The key arrives whole, as one parameter.
    EXPECT_EQ(QString::fromStdString(hits[0].query).toLower().toStdString(), "key=s3cr3t%26x%3d1");
    EXPECT_TRUE(log.contains("The resource `" + server_.url("/maps/streets/style.json") + "` not found"));
    for (const auto& line : log.snapshot()) {
        EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }

    // Without a key a provider source is refused before anything is sent.
    OnlineFileSource keyless(ResourceOptions().setTileServerOptions(tileServer),
                             vlr::test::testClientOptions());
    // Declared before the handle whose callback refers to them, so the request is destroyed first.
    std::optional<Response> refused;
    std::thread::id answeredOn;
    auto refusal = keyless.request(Resource::source("maptiler://sources/outline"), [&](Response r) {
        refused = std::move(r);
        answeredOn = std::this_thread::get_id();
    });
    // Even a refusal known at once is not delivered from inside request(); it comes later, on the
    // asking thread, when the caller already has the handle.
    EXPECT_FALSE(refused);
    ASSERT_TRUE(vlr::test::waitFor([&] { return refused.has_value(); }));
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->message, "You must provide API key for tile sources");
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

TEST_F(OnlineFileSourceTest, TransformAndAskingThread) {
    server_.script(R"({"/rewritten": [{"body": "moved"}]})");
    const std::string target = server_.url("/rewritten");
    // The original host is under .invalid, which is reserved never to resolve, so the body can
    // arrive only through the rewritten address.
    online_.setResourceTransform(
        ResourceTransform([target](Resource::Kind, const std::string&,
                                   ResourceTransform::FinishedCallback done) { done(target); }));

    std::thread::id askingThread;
    std::thread::id answeredOn;
    std::string body;
    std::thread asker([&] {
        askingThread = std::this_thread::get_id();
        // Answers come back on the thread that asked, so this one needs a run loop of its own.
        // Declared first, it also outlives the request.
        util::RunLoop loop(util::RunLoop::Type::OwnLoop);
        auto request = online_.request(Resource::style("https://original.invalid/x"), [&](Response r) {
            answeredOn = std::this_thread::get_id();
            body = vlr::test::bodyOf(r);
            loop.stop();
        });
        loop.run();
    });
    // The test's own thread is blocked here, so the answer cannot depend on its loop. Joining also
    // puts the other thread's writes before the reads below.
    asker.join();
    EXPECT_EQ(answeredOn, askingThread);
    EXPECT_EQ(body, "moved");
}

TEST_F(OnlineFileSourceTest, ConnectionFailuresRetryWhenReachable) {
    // Nothing listens on this port, so the third attempt fails like the first two; the test counts
    // answers and expects no success.
    const std::string url = "http://127.0.0.1:" + std::to_string(ScriptedServer::closedPort()) + "/x";
    auto answers = std::make_shared<Answers>();
    auto request = send(Resource::style(url), answers);
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 1; }));
    EXPECT_EQ(answers->responses[0].error->reason, Reason::Connection);
    // Reachable again: retried at once rather than after its back-off.
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 2; }, 3s));
    // The status was online all along, so this notice alone has to cut the back-off short.
    NetworkStatus::notifyReachable();
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers->size() == 3; }, 1s));
}
