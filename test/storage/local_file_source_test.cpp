#include <vlr/storage/asset_file_source.hpp>
#include <vlr/storage/local_file_source.hpp>
#include <vlr/storage/resource_limits.hpp>
#include <vlr/util/run_loop.hpp>

#include "storage_test_util.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <thread>

using namespace vlr;
using Reason = Response::Error::Reason;

namespace {

void writeFile(const std::string& path, const std::string& content) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so a following chmod or truncate acts on a finished file.
    std::ofstream(path, std::ios::binary) << content;
}

std::string numbers() {
    std::string bytes;
    // Byte i holds the value i, so a body shows which offsets it was read from.
    for (int i = 0; i < 100; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(temp_.isValid());
        top_ = temp_.path().toStdString();
        // The asset folder lies one level below the temporary folder. A path that escaped it would
        // therefore find a real secret.txt and return its content, not just fail for lack of a
        // file.
        root_ = top_ + "/assets";
        // Creates the missing parents too. The writes below need them, because an output stream
        // does not create folders.
        QDir().mkpath(QString::fromStdString(root_ + "/styles/dir"));
        writeFile(root_ + "/styles/a b.json", "{\"a\":1}");
        writeFile(root_ + "/a..b", "dots");
        writeFile(root_ + "/numbers.bin", numbers());
        writeFile(top_ + "/secret.txt", "secret");
        // Written while the mode still allows it; the chmod to 0 has to come afterwards.
        writeFile(root_ + "/locked.json", "locked");
        ::chmod((root_ + "/locked.json").c_str(), 0);
        ::mkfifo((top_ + "/fifo").c_str(), 0600);
        // Sparse: beyond the size cap without taking the disk space.
        writeFile(top_ + "/huge.bin", "");
        ::truncate((top_ + "/huge.bin").c_str(), static_cast<off_t>(maxResourceSize) + 1);
    }

    // Both ends of the range are inclusive, and no range asks for the whole file. On a timeout the
    // expectation fails and an empty Response is returned, so callers can always read the result.
    Response fetch(FileSource& source, const std::string& url,
                   std::optional<std::pair<std::uint64_t, std::uint64_t>> range = std::nullopt) {
        Resource resource = Resource::style(url);
        resource.dataRange = range;
        std::optional<Response> answer;
        // The handle must live until the wait is over, since destroying it stops delivery. Being
        // declared after answer, it is also destroyed first, so the callback cannot write to a
        // dead local.
        auto request = source.request(resource, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); })) << url;
        return answer.value_or(Response());
    }

    QTemporaryDir temp_;
    std::string top_;
    std::string root_;
};

struct Expectation {
    std::string url;
    // Empty means success is expected, and message is then compared with the body.
    std::optional<Reason> reason;
    std::string message; // error message or body
};

void check(const Response& r, const Expectation& e) {
    if (e.reason) {
        // A fatal failure leaves only this function, before the error is dereferenced; the
        // caller's loop goes on with its next row.
        ASSERT_TRUE(r.error) << e.url;
        EXPECT_EQ(r.error->reason, *e.reason) << e.url;
        EXPECT_EQ(r.error->message, e.message) << e.url;
        EXPECT_FALSE(r.data) << e.url;
    } else {
        // The streamed text is evaluated only when the expectation fails, so a null error is not
        // dereferenced on success.
        EXPECT_FALSE(r.error) << e.url << ": " << r.error->message;
        EXPECT_EQ(vlr::test::bodyOf(r), e.message) << e.url;
    }
    // Holds for failures as well: a missing file is a NotFound error, not a noContent answer.
    EXPECT_FALSE(r.noContent || r.notModified || r.mustRevalidate || r.expires || r.modified || r.etag);
}

} // namespace

TEST_F(LocalFilesTest, Assets) {
    ResourceOptions options;
    options.setAssetPath(root_);
    AssetFileSource assets(options, vlr::test::testClientOptions());
    // Root can read a file whatever its mode bits say, so the locked file gives an error only for
    // other users.
    const bool root_user = ::getuid() == 0;
    // Paths are judged after percent-decoding: %2e%2e and ..%2f are refused just like a plain
    // "..", while a..b passes because its dots are part of a name. A folder is answered like a
    // missing file.
    const Expectation cases[] = {
        {"asset://styles/a%20b.json", std::nullopt, "{\"a\":1}"},
        {"asset://a..b", std::nullopt, "dots"},
        {"asset://styles/dir", Reason::NotFound, ""},
        {"asset://styles/missing.json", Reason::NotFound, ""},
        {"http://example.invalid/a", Reason::Other, "Invalid asset URL"},
        // Nothing outside the asset folder can be reached.
        {"asset://../secret.txt", Reason::Other, "Invalid asset URL"},
        {"asset://%2e%2e/secret.txt", Reason::Other, "Invalid asset URL"},
        {"asset://styles/%2E%2E/%2e%2e/secret.txt", Reason::Other, "Invalid asset URL"},
        {"asset://styles/..%2f..%2fsecret.txt", Reason::Other, "Invalid asset URL"},
        {"asset://..", Reason::Other, "Invalid asset URL"},
        {"asset://styles/a%20b.json%00.png", Reason::Other, "Invalid asset URL"},
    };
    for (const auto& c : cases) {
        check(fetch(assets, c.url), c);
    }
    if (!root_user) {
        check(fetch(assets, "asset://locked.json"),
              {"asset://locked.json", Reason::Other, "Cannot read file " + root_ + "/locked.json"});
    }
    const Response part =
        fetch(assets, "asset://numbers.bin", std::make_pair(std::uint64_t(10), std::uint64_t(19)));
    EXPECT_EQ(vlr::test::bodyOf(part), numbers().substr(10, 10));

    EXPECT_TRUE(assets.canRequest(Resource::style("asset://x")));
    EXPECT_FALSE(assets.canRequest(Resource::style("ASSET://x")));
    EXPECT_FALSE(assets.canRequest(Resource::style("file://x")));

    // A new asset path is stored but does not move the asset folder.
    ResourceOptions moved;
    moved.setAssetPath(top_);
    assets.setResourceOptions(moved);
    EXPECT_EQ(assets.getResourceOptions().assetPath(), top_);
    check(fetch(assets, "asset://styles/a%20b.json"),
          {"asset://styles/a%20b.json", std::nullopt, "{\"a\":1}"});
    // The file exists in the new path, so NotFound shows that the folder given at construction is
    // still in use.
    check(fetch(assets, "asset://secret.txt"), {"asset://secret.txt", Reason::NotFound, ""});
    ClientOptions client;
    client.withName("Other");
    assets.setClientOptions(client);
    EXPECT_EQ(assets.getClientOptions().name(), "Other");
}

TEST_F(LocalFilesTest, DefaultAssetPathIsWorkingDirectory) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(root_)));
    AssetFileSource assets(ResourceOptions(), vlr::test::testClientOptions());
    const Response r = fetch(assets, "asset://styles/a%20b.json");
    // The working directory belongs to the whole process. It is restored only after the answer has
    // arrived, and before the expectation.
    QDir::setCurrent(previous);
    EXPECT_EQ(vlr::test::bodyOf(r), "{\"a\":1}");
}

TEST_F(LocalFilesTest, LocalFiles) {
    LocalFileSource files(ResourceOptions(), vlr::test::testClientOptions());
    // Unlike assets, these paths are not confined to a folder, so secret.txt is served.
    const Expectation cases[] = {
        {"file://" + root_ + "/styles/a%20b.json", std::nullopt, "{\"a\":1}"},
        {"file://" + top_ + "/secret.txt", std::nullopt, "secret"},
        {"file://" + root_ + "/styles/dir", Reason::NotFound, ""},
        {"file://" + root_ + "/nothing", Reason::NotFound, ""},
        {"file://" + root_ + "/styles/a%20b.json%00.png", Reason::Other, "Invalid file URL"},
        {"asset://styles/a%20b.json", Reason::Other, "Invalid file URL"},
        // Files that never end, or block the reader, answer at once, and the
        // files after them are still served.
        {"file:///dev/zero", Reason::Other, "Cannot read file /dev/zero"},
        {"file://" + top_ + "/fifo", Reason::Other, "Cannot read file " + top_ + "/fifo"},
        {"file://" + top_ + "/huge.bin", Reason::Other, resourceTooLargeMessage()},
        {"file://" + top_ + "/secret.txt", std::nullopt, "secret"},
    };
    for (const auto& c : cases) {
        check(fetch(files, c.url), c);
    }
    // The same file is refused when asked for whole, but a small range of it is served. Offsets 10
    // to 12 are three bytes, and the unwritten part of a sparse file reads as zeros.
    EXPECT_EQ(vlr::test::bodyOf(fetch(files, "file://" + top_ + "/huge.bin", std::make_pair(10, 12))),
              std::string(3, '\0'));
    {
        // Destroyed right after asking for the FIFO: the thread is free to end.
        LocalFileSource brief(ResourceOptions(), vlr::test::testClientOptions());
        auto request = brief.request(Resource::style("file://" + top_ + "/fifo"), [](Response) {});
    }
    // Because last is inclusive, 0-0 is one byte. A range of 95-16384 is cut to the five bytes 95
    // to 99, and one starting at 100, the file's size, succeeds with an empty body.
    const struct {
        std::uint64_t first, last;
        std::string bytes;
    } ranges[] = {
        {90, 99, numbers().substr(90, 10)},
        {0, 0, numbers().substr(0, 1)},
        // Past the end: what is there, as a web server would answer.
        {95, 16384, numbers().substr(95)},
        {100, 200, ""},
    };
    for (const auto& r : ranges) {
        const Response part =
            fetch(files, "file://" + root_ + "/numbers.bin", std::make_pair(r.first, r.last));
        EXPECT_FALSE(part.error) << r.first << "-" << r.last;
        EXPECT_EQ(vlr::test::bodyOf(part), r.bytes) << r.first << "-" << r.last;
    }

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(top_)));
    // Without a third slash the path is relative to the working directory, and "assets" is its
    // first folder, not a host.
    const Response relative = fetch(files, "file://assets/styles/a%20b.json");
    QDir::setCurrent(previous);
    EXPECT_EQ(vlr::test::bodyOf(relative), "{\"a\":1}");

    EXPECT_TRUE(files.canRequest(Resource::style("file:///x")));
    EXPECT_FALSE(files.canRequest(Resource::style("asset://x")));
}

TEST_F(LocalFilesTest, AnswersReachTheAskingThreadOnly) {
    ResourceOptions options;
    options.setAssetPath(root_);
    AssetFileSource assets(options, vlr::test::testClientOptions());

    // A thread with its own run loop asks; its callback runs there.
    std::thread::id answeredOn;
    std::thread::id askingThread;
    std::thread asker([&] {
        askingThread = std::this_thread::get_id();
        // Declared before the request, so the loop is still there when the request is destroyed.
        util::RunLoop loop(util::RunLoop::Type::OwnLoop);
        auto request = assets.request(Resource::style("asset://styles/a%20b.json"), [&](Response) {
            answeredOn = std::this_thread::get_id();
            loop.stop();
        });
        loop.run();
    });
    // Joining makes both ids safe to read here. Had the callback not run, answeredOn would still
    // be the default id, which equals no running thread's id.
    asker.join();
    EXPECT_EQ(answeredOn, askingThread);

    // Destroyed before its answer: the file is read but nothing is delivered.
    assets.pause();
    bool called = false;
    auto request =
        assets.request(Resource::style("asset://styles/a%20b.json"), [&](Response) { called = true; });
    request.reset();
    assets.resume();
    // Destroyed after its answer was posted but before it was delivered.
    bool postedCalled = false;
    auto posted = assets.request(Resource::style("asset://a..b"), [&](Response) { postedCalled = true; });
    // The source's thread answers in order: once it has answered this ask, the
    // answer to the request before it is posted here.
    assets.getResourceOptions();
    posted.reset();
    std::optional<Response> later;
    // Acts as a marker: answers come in order, so once this one is here the two earlier ones would
    // have been delivered too, and their flags can be checked without a delay.
    auto next = assets.request(Resource::style("asset://a..b"), [&](Response r) { later = std::move(r); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return later.has_value(); }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(postedCalled);

    // A callback may destroy its own request.
    std::unique_ptr<AsyncRequest> self;
    bool selfAnswered = false;
    self = assets.request(Resource::style("asset://a..b"), [&](Response) {
        // Destroys the request while its callback is running. The next line still uses the
        // callback's captures, so the callback has to outlive the request.
        self.reset();
        selfAnswered = true;
    });
    ASSERT_TRUE(vlr::test::waitFor([&] { return selfAnswered; }));
    EXPECT_FALSE(self);
}
