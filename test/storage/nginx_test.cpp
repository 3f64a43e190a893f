// Conditional and ranged requests against a real web server.
#include <vlr/storage/http_file_source.hpp>

#include "scripted_server.hpp"
#include "storage_test_util.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

#include <vlr/storage/resource_options.hpp>

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <fstream>
#include <optional>

using namespace vlr;
using namespace std::chrono_literals;

namespace {

const char* const nginxBinary = "/usr/sbin/nginx";

// Starts a private nginx for each test, on a free port and with its files in a temporary
// directory, and sends requests to it through a real HTTPFileSource.
class NginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp skips the test body, but TearDown still runs, which is why it checks
        // nginx_ for null.
        if (!QFile::exists(nginxBinary)) {
            GTEST_SKIP() << "nginx is not installed";
        }
        ASSERT_TRUE(temp_.isValid());
        const std::string dir = temp_.path().toStdString();
        QDir().mkpath(temp_.filePath("root"));
        // Sixteen bytes, each the hex digit of its own offset, so a range can be read straight off
        // the answer.
        std::ofstream(dir + "/root/tile.pbf", std::ios::binary) << "0123456789abcdef";

        QFile templateFile(QString::fromStdString(vlr::test::fixturePath("storage/nginx.conf")));
        ASSERT_TRUE(templateFile.open(QIODevice::ReadOnly));
        port_ = vlr::test::ScriptedServer::freePort();
        QString config = QString::fromUtf8(templateFile.readAll());
        config.replace("@TMP@", temp_.path()).replace("@ROOT@", temp_.filePath("root"));
        config.replace("@PORT@", QString::number(port_));
        QFile configFile(temp_.filePath("nginx.conf"));
        ASSERT_TRUE(configFile.open(QIODevice::WriteOnly));
        configFile.write(config.toUtf8());
        // Closing flushes the buffered text. The file has to be complete before nginx starts and
        // reads it.
        configFile.close();

        // -e sends messages logged before the configuration is read to the temporary directory as
        // well.
        nginx_ = std::make_unique<vlr::test::ChildProcess>(
            std::vector<std::string>{nginxBinary, "-p", dir, "-e", temp_.filePath("error.log").toStdString(),
                                     "-c", configFile.fileName().toStdString()},
            vlr::test::ChildProcess::Options{});
        // A running process may not be listening yet, so the loop below tries a new connection, up
        // to 100 ms each, for 10 seconds.
        ASSERT_TRUE(nginx_->isRunning());
        // Ready once it accepts connections.
        ASSERT_TRUE(vlr::test::waitFor(
            [&] {
                QTcpSocket socket;
                socket.connectToHost("127.0.0.1", static_cast<quint16>(port_));
                return socket.waitForConnected(100);
            },
            10s));
    }

    void TearDown() override {
        if (nginx_) {
            nginx_->terminate();
            nginx_.reset();
        }
    }

    // Waits for the callback. On a timeout the failure is recorded and a default Response comes
    // back.
    Response fetch(const Resource& resource) {
        std::optional<Response> answer;
        auto request = http_.request(resource, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vlr::test::waitFor([&] { return answer.has_value(); }));
        return answer.value_or(Response());
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tile.pbf"; }

    QTemporaryDir temp_;
    std::unique_ptr<vlr::test::ChildProcess> nginx_;
    int port_ = 0;
    HTTPFileSource http_{ResourceOptions(), vlr::test::testClientOptions()};
};

} // namespace

TEST_F(NginxTest, ConditionalAndRangedRequests) {
    const auto tile = [&] { return Resource::tile(url(), 1, 0, 0, 0, Resource::TileScheme::XYZ); };
    const Response full = fetch(tile());
    // The message is read only if the assertion fails, so a null error is not dereferenced.
    ASSERT_FALSE(full.error) << full.error->message;
    EXPECT_EQ(vlr::test::bodyOf(full), "0123456789abcdef");
    // Fatal checks, because the conditional requests below send these two values back.
    ASSERT_TRUE(full.etag);
    ASSERT_TRUE(full.modified);

    Resource byTag = tile();
    byTag.priorEtag = full.etag;
    const Response tagged = fetch(byTag);
    EXPECT_FALSE(tagged.error);
    EXPECT_TRUE(tagged.notModified);
    // A not-modified answer has no body, so data stays null and the caller must keep its own copy.
    EXPECT_FALSE(tagged.data);

    Resource byDate = tile();
    byDate.priorModified = full.modified;
    EXPECT_TRUE(fetch(byDate).notModified);

    Resource changedTag = tile();
    // The quotes belong to the tag. As it does not match, the server sends the whole file again.
    changedTag.priorEtag = "\"other\"";
    const Response changed = fetch(changedTag);
    EXPECT_FALSE(changed.notModified);
    EXPECT_EQ(vlr::test::bodyOf(changed), "0123456789abcdef");

    Resource ranged = tile();
    // Both ends are inclusive: 2 to 5 gives four bytes. An end past the file is cut to the last
    // byte, so 10 to 100 gives the six bytes from offset 10.
    ranged.dataRange = std::make_pair(std::uint64_t(2), std::uint64_t(5));
    EXPECT_EQ(vlr::test::bodyOf(fetch(ranged)), "2345");
    ranged.dataRange = std::make_pair(std::uint64_t(10), std::uint64_t(100));
    EXPECT_EQ(vlr::test::bodyOf(fetch(ranged)), "abcdef");
}
