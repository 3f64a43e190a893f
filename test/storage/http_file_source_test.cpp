/*
 * Tests the HTTP file source against real local servers that play scripted answers. A test gives
 * the server a JSON script of answers by path, sends requests, lets the event loop run until the
 * callbacks have fired, and then checks both the response and what the server saw. The fixture's
 * tests use the HTTP source directly, which makes one attempt per request. The last test goes
 * through the online source, which retries, to show that stalled, endless or damaged answers still
 * end in bounded time and memory. Request handles must stay alive while an answer is awaited,
 * because dropping one cancels it.
 */
#include <vlr/storage/http_file_source.hpp>

#include "scripted_server.hpp"
#include "storage_test_util.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <vlr/storage/online_file_source.hpp>
#include <vlr/storage/resource_limits.hpp>
#include <vlr/storage/resource_options.hpp>
#include <vlr/util/chrono.hpp>

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;
using vlr::test::ScriptedServer;
using Reason = Response::Error::Reason;

namespace {

class HTTPFileSourceTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a missing
    // server.
    void SetUp() override {
        if (!server_.isRunning()) {
            // python3 comes with the test dependencies: a server that cannot start is a failure, not a skip.
            GTEST_FAIL() << "the scripted HTTP server did not start";
        }
    }

    // Sends and waits for the first answer.
    Response fetch(Resource resource) {
        // Declared before the request, so the handle is destroyed first and the callback can no
        // longer write to a dead variable.
        std::optional<Response> answer;
        auto request = http_.request(resource, [&](Response response) { answer = std::move(response); });
        // Not an ASSERT, which needs a void function. After a timeout the caller gets an empty
        // response without an error, and its own checks go on.
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); })) << resource.url;
        return answer.value_or(Response());
    }

    // Declared before the source, so it is destroyed after it and the source never outlives the
    // server it talks to.
    ScriptedServer server_;
    HTTPFileSource http_{ResourceOptions(), vlr::test::testClientOptions()};
};

} // namespace

TEST_F(HTTPFileSourceTest, StatusMapping) {
    server_.script(R"({
        "/200": [{"status": 200, "body": "hello"}],
        "/206": [{"status": 206, "body": "part"}],
        "/204": [{"status": 204}],
        "/304": [{"status": 304}],
        "/404": [{"status": 404, "body": "missing"}],
        "/503": [{"status": 503}],
        "/403": [{"status": 403}],
        "/201": [{"status": 201, "body": "created"}],
        "/302": [{"status": 302}],
        "/429": [{"status": 429, "headers": {"Retry-After": "30"}}],
        "/429bare": [{"status": 429}],
        "/429reset": [{"status": 429, "headers": {"X-Rate-Limit-Reset": "2000000000"}}]
    })");
    // The kind matters for 404: a tile gets an empty answer marked noContent, a style gets a
    // NotFound error. Bodies sent with 404 and 201 are dropped, so those rows expect "<null>". The
    // 302 has no Location to follow and so ends as an error.
    const struct {
        std::string path;
        Resource::Kind kind;
        std::optional<Reason> reason;
        std::string message;
        std::string body;
        bool noContent, notModified;
    } cases[] = {
        {"/200", Resource::Kind::Style, std::nullopt, "", "hello", false, false},
        {"/206", Resource::Kind::Tile, std::nullopt, "", "part", false, false},
        {"/204", Resource::Kind::Tile, std::nullopt, "", "<null>", true, false},
        {"/304", Resource::Kind::Tile, std::nullopt, "", "<null>", false, true},
        {"/404", Resource::Kind::Tile, std::nullopt, "", "<null>", true, false},
        {"/404", Resource::Kind::Style, Reason::NotFound, "HTTP status code 404", "<null>", false, false},
        {"/503", Resource::Kind::Tile, Reason::Server, "HTTP status code 503", "<null>", false, false},
        {"/403", Resource::Kind::Tile, Reason::Other, "HTTP status code 403", "<null>", false, false},
        {"/201", Resource::Kind::Tile, Reason::Other, "HTTP status code 201", "<null>", false, false},
        {"/302", Resource::Kind::Tile, Reason::Other, "HTTP status code 302", "<null>", false, false},
        {"/429", Resource::Kind::Tile, Reason::RateLimit, "HTTP status code 429", "<null>", false, false},
        {"/429bare", Resource::Kind::Tile, Reason::RateLimit, "HTTP status code 429", "<null>", false, false},
    };
    for (const auto& c : cases) {
        const Response r = fetch(Resource(c.kind, server_.url(c.path)));
        // Checked as an expectation so that a mismatch still reports the remaining columns; the
        // block below guards both pointers itself.
        EXPECT_EQ(r.error != nullptr, c.reason.has_value()) << c.path;
        if (r.error && c.reason) {
            EXPECT_EQ(r.error->reason, *c.reason) << c.path;
            EXPECT_EQ(r.error->message, c.message) << c.path;
        }
        EXPECT_EQ(vlr::test::bodyOf(r), c.body) << c.path;
        EXPECT_EQ(r.noContent, c.noContent) << c.path;
        EXPECT_EQ(r.notModified, c.notModified) << c.path;
    }

    const Response limited = fetch(Resource(Resource::Kind::Tile, server_.url("/429")));
    ASSERT_TRUE(limited.error && limited.error->retryAfter);
    // The header gives seconds, which the source turns into an absolute time when it reads them.
    // The two seconds cover the time between that reading and this one.
    EXPECT_LE(std::chrono::abs(*limited.error->retryAfter - (util::now() + 30s)), 2s);
    const Response bare = fetch(Resource(Resource::Kind::Tile, server_.url("/429bare")));
    ASSERT_TRUE(bare.error);
    // A rate limit without a time leaves the field empty, so that the backoff rules can choose
    // their ordinary wait.
    EXPECT_FALSE(bare.error->retryAfter);
    const Response reset = fetch(Resource(Resource::Kind::Tile, server_.url("/429reset")));
    ASSERT_TRUE(reset.error);
    // The reset header is already an absolute time in seconds, so no clock reading enters and the
    // match is exact.
    EXPECT_EQ(reset.error->retryAfter, Timestamp(2000000000s));
}

TEST_F(HTTPFileSourceTest, CacheHeaders) {
    // The first two paths carry the same two kinds of header in opposite order, because the later
    // one decides the expiry.
    server_.script(R"({
        "/expires-then-cc": [{"headers": {"Expires": "Wed, 21 Oct 2037 07:28:00 GMT", "Cache-Control": "public"}}],
        "/cc-then-expires": [{"headers": {"Cache-Control": "max-age=60", "Expires": "Wed, 21 Oct 2037 07:28:00 GMT"}}],
        "/max-age": [{"headers": {"Cache-Control": "max-age=120, must-revalidate", "ETag": "\"v1\"",
                                  "Last-Modified": "Wed, 21 Oct 2015 07:28:00 GMT"}}],
        "/bad-date": [{"headers": {"Expires": "not a date", "Last-Modified": "yesterday"}}]
    })");
    // Wed, 21 Oct 2037 07:28:00 GMT in seconds since 1970.
    const Timestamp y2037(2139722880s);
    const Response a = fetch(Resource::style(server_.url("/expires-then-cc")));
    // The Cache-Control that follows has no max-age and clears the expiry already read.
    EXPECT_FALSE(a.expires);
    const Response b = fetch(Resource::style(server_.url("/cc-then-expires")));
    // Here Expires comes last and replaces the 60 s from max-age.
    EXPECT_EQ(b.expires, y2037);
    const Response c = fetch(Resource::style(server_.url("/max-age")));
    ASSERT_TRUE(c.expires);
    EXPECT_LE(std::chrono::abs(*c.expires - (util::now() + 120s)), 2s);
    EXPECT_TRUE(c.mustRevalidate);
    EXPECT_EQ(c.etag, "\"v1\"");
    EXPECT_EQ(c.modified, Timestamp(1445412480s));
    const Response d = fetch(Resource::style(server_.url("/bad-date")));
    // An unreadable date gives -1 s and not an empty value, so "sent but unreadable" stays
    // distinct from "not sent".
    EXPECT_EQ(d.expires, Timestamp(-1s));
    EXPECT_EQ(d.modified, Timestamp(-1s));
}

TEST_F(HTTPFileSourceTest, RequestHeaders) {
    server_.script(R"({"/h": [{"body": "x"}]})");
    // Carries both validators; the checks below show that the tag is sent and the date left out.
    Resource both = Resource::tile(server_.url("/h"), 1, 0, 0, 0, Resource::TileScheme::XYZ);
    both.priorEtag = "\"tag\"";
    both.priorModified = Timestamp(1445412480s);
    Resource modified = Resource::style(server_.url("/h"));
    modified.priorModified = Timestamp(1445412480s);
    Resource ranged = Resource::style(server_.url("/h"));
    // Both ends are included: 10 to 19 asks for ten bytes.
    ranged.dataRange = std::make_pair(std::uint64_t(10), std::uint64_t(19));
    fetch(both);
    fetch(modified);
    fetch(ranged);
    // A plain request sent last shows that no header is left over from the requests before it.
    fetch(Resource::style(server_.url("/h")));

    const auto hits = server_.hits("/h").hits;
    // Each fetch waits for its answer before the next starts, so the hits are in the order sent
    // and can be matched by index.
    ASSERT_EQ(hits.size(), 4u);
    // The recorded header names are looked up in lower case; at() throws if the header was not
    // sent.
    EXPECT_EQ(hits[0].headers.at("if-none-match"), "\"tag\"");
    EXPECT_EQ(hits[0].headers.count("if-modified-since"), 0u);
    // The HTTP form of 1445412480, always in GMT and with English names whatever the locale.
    EXPECT_EQ(hits[1].headers.at("if-modified-since"), "Wed, 21 Oct 2015 07:28:00 GMT");
    EXPECT_EQ(hits[1].headers.count("if-none-match"), 0u);
    EXPECT_EQ(hits[2].headers.at("range"), "bytes=10-19");
    EXPECT_EQ(hits[3].headers.count("range"), 0u);
    EXPECT_EQ(hits[3].headers.count("if-none-match") + hits[3].headers.count("if-modified-since"), 0u);
    for (const auto& hit : hits) {
        const std::string agent = hit.headers.at("user-agent");
        // Finding the text at position 0, with the search limited to that position, is a
        // starts-with test. What stands between the two fixed ends is left unchecked.
        EXPECT_EQ(agent.rfind("App/1.0 (", 0), 0u) << agent;
        EXPECT_TRUE(agent.ends_with(") VelloraGL/00000000 (Qt 6.11.2)")) << agent;
    }
}

TEST_F(HTTPFileSourceTest, SharesOnlyIdenticalRequests) {
    // The 0.2 s hold keeps the first exchange open while the second request is made. The second
    // answer, "two", would show up if the requests were not shared.
    server_.script(R"({"/shared": [{"body": "one", "hold": 0.2}, {"body": "two"}],
                      "/ranged": [{"body": "0123456789", "ranges": true}],
                      "/conditional": [{"body": "full", "etag": "\"old\"", "hold": 0.2}]})");
    std::vector<std::string> order;
    auto first = http_.request(Resource::style(server_.url("/shared")),
                               [&](Response r) { order.push_back("first " + vlr::test::bodyOf(r)); });
    auto second = http_.request(Resource::style(server_.url("/shared")),
                                [&](Response r) { order.push_back("second " + vlr::test::bodyOf(r)); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return order.size() == 2; }));
    // One exchange answers both callers, in the order in which they asked.
    EXPECT_EQ(order, (std::vector<std::string>{"first one", "second one"}));
    EXPECT_EQ(server_.hits("/shared").hits.size(), 1u);

    Resource low = Resource::style(server_.url("/ranged"));
    low.dataRange = std::make_pair(std::uint64_t(0), std::uint64_t(1));
    Resource high = low;
    // Same URL but other bytes: a shared exchange would give one caller the wrong part.
    high.dataRange = std::make_pair(std::uint64_t(8), std::uint64_t(9));
    std::vector<std::string> parts;
    auto a = http_.request(low, [&](Response r) { parts.push_back(vlr::test::bodyOf(r)); });
    auto b = http_.request(high, [&](Response r) { parts.push_back(vlr::test::bodyOf(r)); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return parts.size() == 2; }));
    // The two exchanges are independent and may finish in either order.
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<std::string>{"01", "89"}));
    EXPECT_EQ(server_.hits("/ranged").hits.size(), 2u);

    // An asker without a copy must not be answered "not modified" for a
    // revalidation another asker started.
    Resource revalidation = Resource::style(server_.url("/conditional"));
    // Matches the tag in the script, so the server answers this request with "not modified" and
    // without the body.
    revalidation.priorEtag = "\"old\"";
    std::optional<Response> plainAnswer;
    std::optional<Response> revalidationAnswer;
    auto conditional = http_.request(revalidation, [&](Response r) { revalidationAnswer = std::move(r); });
    auto plain = http_.request(Resource::style(server_.url("/conditional")),
                               [&](Response r) { plainAnswer = std::move(r); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return plainAnswer && revalidationAnswer; }));
    // Two hits show that the plain request got an exchange of its own although the URL was already
    // being fetched.
    EXPECT_EQ(server_.hits("/conditional").hits.size(), 2u);
    EXPECT_FALSE(plainAnswer->notModified);
    EXPECT_EQ(vlr::test::bodyOf(*plainAnswer), "full");
    EXPECT_TRUE(revalidationAnswer->notModified);
}

TEST_F(HTTPFileSourceTest, Cancelling) {
    server_.script(R"({"/held": [{"body": "late", "held": true}]})");
    // Each callback adds its own amount, 1, 10 or 100, so the sum tells which ones ran: 10 means
    // the second ran once and the others not at all.
    int answers = 0;
    auto first = http_.request(Resource::style(server_.url("/held")), [&](Response) { ++answers; });
    auto second = http_.request(Resource::style(server_.url("/held")), [&](Response) { answers += 10; });
    // Cancelling before the request has reached the server would not test an exchange under way.
    ASSERT_TRUE(vlr::test::waitFor([&] { return server_.hits("/held").hits.size() == 1; }));
    // The exchange still has another asker, so it must go on and answer that one.
    first.reset();
    server_.release("/held");
    ASSERT_TRUE(vlr::test::waitFor([&] { return answers != 0; }));
    EXPECT_EQ(answers, 10);

    // Cancelling the last asker aborts the exchange; nothing is answered.
    auto third = http_.request(Resource::style(server_.url("/held")), [&](Response) { answers += 100; });
    // Waits until the server is working on the request, so that the reset below has something to
    // abort.
    ASSERT_TRUE(vlr::test::waitFor([&] { return server_.hits("/held").active == 1; }));
    third.reset();
    server_.release("/held", 2);
    // A condition that never holds keeps the event loop running for the full time, giving a wrong
    // late answer the chance to arrive. The result is false by design and is ignored.
    vlr::test::waitFor([] { return false; }, 300ms);
    EXPECT_EQ(answers, 10);
}

TEST_F(HTTPFileSourceTest, RefusesOtherSchemes) {
    // Covers local files, including an upper-case scheme, other protocols and a URL without any
    // scheme.
    for (const std::string url : {"file:///etc/hostname", "FILE:///etc/hostname", "qrc:/x",
                                  "ftp://127.0.0.1/x", "javascript:alert(1)", "relative/path"}) {
        bool answered = false;
        std::optional<Response> answer;
        auto request = http_.request(Resource::style(url), [&](Response r) {
            answered = true;
            answer = std::move(r);
        });
        // Never inside request(): the caller has no handle yet.
        EXPECT_FALSE(answered) << url;
        // The captured locals belong to this turn of the loop; the handle, declared after them, is
        // destroyed before they are.
        ASSERT_TRUE(vlr::test::waitFor([&] { return answered; })) << url;
        ASSERT_TRUE(answer->error) << url;
        EXPECT_EQ(answer->error->reason, Reason::Other) << url;
        EXPECT_EQ(answer->error->message, "Unsupported URL scheme") << url;
        EXPECT_FALSE(answer->data) << url;
    }
    // A refused request cancelled before its answer is never answered.
    bool answered = false;
    auto request = http_.request(Resource::style("file:///etc/hostname"), [&](Response) { answered = true; });
    request.reset();
    vlr::test::waitFor([] { return false; }, 100ms);
    EXPECT_FALSE(answered);

    server_.script(R"({"/up": [{"body": "ok"}]})");
    std::string upper = server_.url("/up");
    // Schemes ignore case, so replacing the first four characters must not turn an allowed URL
    // into a refused one.
    upper.replace(0, 4, "HTTP");
    EXPECT_EQ(vlr::test::bodyOf(fetch(Resource::style(upper))), "ok");
    // Data URLs pass the scheme check; the body is decoded, so %20 arrives as a space.
    EXPECT_EQ(vlr::test::bodyOf(fetch(Resource::style("data:text/plain,hello%20there"))), "hello there");
}

TEST_F(HTTPFileSourceTest, Redirects) {
    // "/moved" leads to a path on the same server and is followed; "/to-file" leads from the
    // network to a local file and must not be.
    server_.script(R"({"/moved": [{"status": 302, "headers": {"Location": "/target"}}],
                      "/target": [{"body": "arrived"}],
                      "/to-file": [{"status": 302, "headers": {"Location": "file:///etc/hostname"}}]})");
    EXPECT_EQ(vlr::test::bodyOf(fetch(Resource::style(server_.url("/moved")))), "arrived");
    const Response escaped = fetch(Resource::style(server_.url("/to-file")));
    EXPECT_TRUE(escaped.error);
    // The body may be absent or empty; what matters is that no byte of the file gets through.
    EXPECT_FALSE(escaped.data && !escaped.data->empty());
}

TEST_F(HTTPFileSourceTest, ConnectionErrors) {
    // Nothing listens on this port, so the connection is refused and no HTTP status exists to map.
    const Response r =
        fetch(Resource::style("http://127.0.0.1:" + std::to_string(ScriptedServer::closedPort()) + "/x"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->reason, Reason::Connection);
    EXPECT_FALSE(r.error->message.empty());
    // No server answered, so there is no retry time to pass on; the wait is left to the backoff
    // rules.
    EXPECT_FALSE(r.error->retryAfter);
}

TEST_F(HTTPFileSourceTest, RangeAnsweredWithWholeBody) {
    // The server ignores the range and streams a large body.
    server_.script(R"({"/big": [{"size": 40000000, "stream": true}],
                      "/small": [{"body": "abc"}],
                      "/ranged": [{"size": 1000, "ranges": true}]})");
    Resource resource = Resource::tile(server_.url("/big"), 1, 0, 0, 0, Resource::TileScheme::XYZ);
    // Fourteen bytes, 10 to 23. The body repeats the ten digits, so offset 10 starts at 0 again
    // and the cut ends with 3.
    resource.dataRange = std::make_pair(std::uint64_t(10), std::uint64_t(23));
    const Response r = fetch(resource);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(vlr::test::bodyOf(r), "01234567890123");
    // The rest of the body was never waited for.
    EXPECT_TRUE(vlr::test::waitFor([&] {
        // The server notices the closed connection a little after the client has its answer, hence
        // the wait instead of a single check.
        const auto hits = server_.hits("/big").hits;
        return !hits.empty() && hits[0].aborted;
    }));

    Resource partial = Resource::style(server_.url("/ranged"));
    // The last five bytes of 1000. This server honours the range, so the source must not cut the
    // part a second time.
    partial.dataRange = std::make_pair(std::uint64_t(995), std::uint64_t(999));
    EXPECT_EQ(vlr::test::bodyOf(fetch(partial)), "56789");

    // A body shorter than the range gives what there is.
    Resource beyond = Resource::style(server_.url("/small"));
    beyond.dataRange = std::make_pair(std::uint64_t(1), std::uint64_t(100));
    EXPECT_EQ(vlr::test::bodyOf(fetch(beyond)), "bc");
}

// Redirects never go from https to http: the plain server is never reached.
TEST(HTTPFileSourceTls, NoRedirectFromHttpsToHttp) {
    // Removes the certificate and key when the test ends.
    QTemporaryDir temp;
    const QString cert = temp.filePath("cert.pem");
    const QString key = temp.filePath("key.pem");
    // Makes a self-signed certificate for the address itself, as the URLs use an IP address and
    // not a host name. The key is left without a passphrase so that it can be loaded unattended.
    vlr::test::ChildProcess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                     "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                     "-keyout", key.toStdString(), "-out", cert.toStdString()},
                                    vlr::test::ChildProcess::Options{false, false, true});
    // A failed or slow openssl run skips the test as missing TLS support does, since without a
    // certificate there is nothing to serve.
    if (!QSslSocket::supportsSsl() || openssl.waitForExit(std::chrono::seconds(30)) != 0) {
        GTEST_SKIP() << "no TLS support to test with";
    }
    // Given a certificate and key, the server speaks https; the one below, without them, speaks
    // http.
    ScriptedServer secure(cert.toStdString(), key.toStdString());
    ScriptedServer plain;
    ASSERT_TRUE(secure.isRunning() && plain.isRunning());
    plain.script(R"({"/target": [{"body": "downgraded"}]})");
    // The plain server's address is known only at run time, so it is spliced into the JSON between
    // two raw strings. "/across" redirects within https and is the control case.
    secure.script(R"({"/down": [{"status": 302, "headers": {"Location": ")" + plain.url("/target") +
                  R"("}}], "/across": [{"status": 302, "headers": {"Location": "/final"}}],
                     "/final": [{"body": "secure"}]})");

    // Trust the test certificate for this test only.
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = saved;
    trusting.addCaCertificates(QSslCertificate::fromPath(cert));
    // This setting holds for the whole process, so it is saved first and put back once both
    // answers are in.
    QSslConfiguration::setDefaultConfiguration(trusting);

    HTTPFileSource http(ResourceOptions(), vlr::test::testClientOptions());
    const auto fetch = [&](const std::string& url) {
        std::optional<Response> answer;
        auto request = http.request(Resource::style(url), [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); })) << url;
        return answer.value_or(Response());
    };
    const Response across = fetch(secure.url("/across"));
    const Response down = fetch(secure.url("/down"));
    // Restored before the checks. The helper above reports with EXPECT, so nothing returns early
    // and leaves the test certificate trusted.
    QSslConfiguration::setDefaultConfiguration(saved);

    // Shows that the certificate was accepted and redirects are followed, so the error on the
    // other path is not a plain TLS failure.
    EXPECT_EQ(vlr::test::bodyOf(across), "secure");
    EXPECT_TRUE(down.error);
    EXPECT_FALSE(down.data);
    // An error alone would not prove it: the request must not have reached the plain server at
    // all.
    EXPECT_EQ(plain.hits("/target").hits.size(), 0u);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtimes replace malloc and count for themselves.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the program holds on the heap now.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // glibc counts large blocks, which it maps separately, apart from the ordinary heap. Both are
    // added, because big body buffers are usually of the mapped kind.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Builds the body the server sends for a given size: digits(12) is "012345678901".
std::string digits(std::size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        text += "0123456789";
    }
    // The loop adds ten characters at a time and can overshoot by up to nine.
    text.resize(size);
    return text;
}

} // namespace

// Servers that stall, never stop sending, or send broken or bombing coded
// bodies: every request ends, with an error where the body is not whole.
// Each row has an online source of its own, so rows wait on nothing but their
// own server answers; they all run at once.
TEST(HTTPFileSourceHostile, EveryRequestEnds) {
    ScriptedServer server;
    ASSERT_TRUE(server.isRunning());
    // 25165824 bytes, the size written out in the "/large" row; the two must be changed together.
    constexpr std::size_t big = 24 * 1024 * 1024;
    // An empty reason means the request must succeed with the given body; otherwise the message
    // need only contain the given part. The rows cover stalls, bodies over the size cap, damaged
    // or cut compression, and codings that must decode.
    const struct Case {
        std::string path;
        std::string answer; // JSON answer of the path
        std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
        std::optional<Reason> reason;
        std::string message; // part of the error message
        std::string body;
        int stalledAhead = 0; // stalled requests sent first, filling the concurrency limit
    } cases[] = {
        {"/silent", R"({"stall": "silent"})", {}, Reason::Connection, "stalled", {}},
        {"/trickle", R"({"stall": "trickle"})", {}, Reason::Connection, "stalled", {}},
        {"/endless-headers", R"({"stall": "headers"})", {}, Reason::Connection, "stalled", {}},
        {"/behind-twenty", R"({"body": "served"})", {}, {}, {}, "served", 20},
        {"/endless-body", R"({"endless": true})", {}, Reason::Other, "exceeds", {}},
        {"/declared-too-large",
         R"({"endless": true, "length": 300000000})",
         {},
         Reason::Other,
         "exceeds",
         {}},
        {"/ranged-error",
         R"({"status": 500, "endless": true})",
         std::make_pair(0, 99),
         Reason::Server,
         "HTTP status code 500",
         {}},
        {"/ranged", R"({"size": 1000, "ranges": true})", std::make_pair(10, 19), {}, {}, "0123456789"},
        {"/damaged",
         R"({"size": 100000, "coding": "gzip", "damage": true})",
         {},
         Reason::Other,
         "Cannot decode",
         {}},
        {"/truncated",
         R"({"size": 100000, "coding": "gzip", "truncate": true})",
         {},
         Reason::Other,
         "cut short",
         {}},
        {"/bomb", R"({"bomb": 300000000})", {}, Reason::Other, "exceeds", {}},
        {"/large", R"({"size": 25165824, "coding": "gzip"})", {}, {}, {}, digits(big)},
        {"/members",
         R"({"body": "first member, second member", "coding": "gzip", "members": 2})",
         {},
         {},
         {},
         "first member, second member"},
        {"/zlib", R"({"body": "zlib coded", "coding": "deflate"})", {}, {}, {}, "zlib coded"},
        {"/raw-deflate", R"({"body": "raw deflate", "coding": "raw-deflate"})", {}, {}, {}, "raw deflate"},
        {"/not-offered",
         R"({"body": "x", "headers": {"Content-Encoding": "br"}})",
         {},
         Reason::Other,
         "Unsupported Content-Encoding br",
         {}},
    };
    // Starting with the stalled path lets each row add itself with a leading comma; the closing
    // brace comes after the loop.
    std::string script = R"({"/stalled": [{"stall": "silent"}])";
    for (const auto& c : cases) {
        script += ",\"" + c.path + "\": [" + c.answer + "]";
    }
    server.script(script + "}");

    using Clock = std::chrono::steady_clock;
    // Members are destroyed in reverse order, so the handles go before the online source that
    // issued them.
    struct Run {
        std::unique_ptr<OnlineFileSource> online;
        std::vector<std::unique_ptr<AsyncRequest>> stalled;
        std::unique_ptr<AsyncRequest> request;
        std::vector<Response> answers;
        Clock::duration firstAnswer{};
    };
    // Taken after the table is built, so the large expected body in it is not counted as growth.
    const std::size_t heapBefore = allocatedBytes();
    // Starts at the baseline, so the unsigned subtraction at the end cannot wrap.
    std::size_t heapPeak = heapBefore;
    // One start for all the rows, so a row's first answer also includes the time spent setting up
    // the rows before it.
    const Clock::time_point start = Clock::now();
    // Sized once and never grown, because the callbacks keep references to its elements.
    std::vector<Run> runs(std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Run& run = runs[i];
        run.online = std::make_unique<OnlineFileSource>(ResourceOptions(), vlr::test::testClientOptions());
        for (int n = 0; n < c.stalledAhead; ++n) {
            // The number in the query makes each URL different. Identical requests would share one
            // exchange and would not fill the limit.
            run.stalled.push_back(run.online->request(
                Resource::style(server.url("/stalled?") + std::to_string(n)), [](const Response&) {}));
        }
        Resource resource = Resource::style(server.url(c.path));
        resource.dataRange = c.range;
        // Captures this row's run by reference and the start by value; the run must therefore stay
        // in place until its handle is gone.
        run.request = run.online->request(resource, [&run, start](const Response& r) {
            if (run.answers.empty()) {
                run.firstAnswer = Clock::now() - start;
            }
            // The online source may answer again after a retry, so answers are collected; the
            // checks below judge the first.
            run.answers.push_back(r);
        });
    }

    // A stalled request ends after one stall window; the margin allows for a
    // loaded machine, and the retry comes a second after the failure.
    const auto margin = 30s;
    // Only rows expecting a connection error must show a second request. Other failures may be
    // retried too, but the test does not wait for that.
    const auto retried = [&](const Case& c) { return c.reason == Reason::Connection; };
    const bool allEnded = vlr::test::waitFor(
        [&] {
            // Sampling inside the condition catches the peak while bodies are still arriving;
            // measuring after the wait would find the buffers already freed.
            heapPeak = std::max(heapPeak, allocatedBytes());
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                // A row is done once it has an answer and, if it must be retried, once the server
                // has seen its path twice.
                if (runs[i].answers.empty() ||
                    (retried(cases[i]) && server.hits(cases[i].path).hits.size() < 2)) {
                    return false;
                }
            }
            return true;
        },
        HTTPFileSource::stallWindow + 2 * margin);
    // Does not stop the test, so the loop below can name the rows that did not finish.
    EXPECT_TRUE(allEnded);

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // Adds the path to each failure message in this turn, since the checks themselves do not
        // name the row.
        SCOPED_TRACE(c.path);
        // Must be fatal: front() on an empty list is undefined.
        ASSERT_FALSE(runs[i].answers.empty()) << "never answered";
        EXPECT_TRUE(!retried(c) || server.hits(c.path).hits.size() >= 2) << "never retried";
        const Response& r = runs[i].answers.front();
        EXPECT_LE(runs[i].firstAnswer, HTTPFileSource::stallWindow + margin);
        // The row with twenty stalled requests ahead is exempt as well: it can start only when
        // those have timed out and freed their places.
        if (!retried(c) && c.stalledAhead == 0) {
            // Nothing here waits for the stall rule.
            EXPECT_LT(runs[i].firstAnswer, HTTPFileSource::stallWindow);
        }
        // Must be fatal, because the lines below dereference the error or the expected reason
        // depending on this match.
        ASSERT_EQ(r.error != nullptr, c.reason.has_value()) << (r.error ? r.error->message : "");
        if (r.error) {
            EXPECT_EQ(r.error->reason, *c.reason);
            EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
            EXPECT_FALSE(r.data);
        } else {
            // Compares inside EXPECT_TRUE and prints only the size, since EXPECT_EQ would print
            // both bodies, 24 MiB each for "/large".
            EXPECT_TRUE(vlr::test::bodyOf(r) == c.body) << vlr::test::bodyOf(r).size() << " bytes";
        }
        const auto hits = server.hits(c.path).hits;
        ASSERT_FALSE(hits.empty());
        // A range counts bytes of the body as sent, so a compressed answer could not be cut to it;
        // such requests ask for no coding. The others offer the two codings that can be decoded,
        // which is why "br" above is an error.
        EXPECT_EQ(hits[0].headers.at("accept-encoding"), c.range ? "identity" : "gzip, deflate");
    }
    // The endless body and the bomb, at the same time, were held to the size
    // cap; each may hold half as much again while its buffer doubles. Sampled
    // whenever the test thread handled an event.
    EXPECT_LT(heapPeak - heapBefore, 4 * maxResourceSize);
    // Retries may still be waiting; this cancels them and destroys the sources while the server is
    // still there.
    runs.clear();
}
