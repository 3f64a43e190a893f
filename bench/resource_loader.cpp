// 2,000 tile requests through the resource loader and the online source,
// beside a plain QNetworkAccessManager loop fetching the same URLs, both
// against one loopback server in this process.
#include <vlr/storage/file_source_manager.hpp>
#include <vlr/storage/resource.hpp>
#include <vlr/util/client_options.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

namespace {

// Times the same 2,000 GETs sent through the resource loader and through a bare
// QNetworkAccessManager, both answered by a loopback server on its own thread. The main thread
// issues a whole round at once, then runs the Qt event loop until the callbacks have counted as
// many answers as requests. Both benchmarks reach the server through a global pointer, so main
// sets it before running them. The reporter leaves each benchmark's rate in a global, from which
// main prints the ratio at the end.
constexpr int requestCount = 2000;

// A keep-alive HTTP/1.1 server answering every GET with a small tile, on a
// thread of its own.
class LoopbackServer {
public:
    // Returns only once the thread has published its port and its stop function, so url() and the
    // destructor can read both members without a lock.
    LoopbackServer() {
        std::promise<quint16> ready;
        auto port = ready.get_future();
        thread_ = std::thread([this, &ready] {
            // Loop, server and sockets are created on this thread, so their handlers run here too
            // and never on the benchmark's thread.
            QEventLoop loop;
            QTcpServer server;
            // Port 0 lets the system choose a free port, which serverPort() reads back below.
            server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&server, &QTcpServer::newConnection, [&] {
                while (QTcpSocket* socket = server.nextPendingConnection()) {
                    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
                    // Deletion waits for the event loop because the socket is still emitting this
                    // signal.
                    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
            // Called from another thread, so the quit is queued to the loop's own thread. A direct
            // quit() arriving before exec() would be lost; a queued one waits for it.
            stopLoop_ = [&loop] { QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }); };
            // Must follow the assignment of stopLoop_: the future releases the constructor, and
            // with it the right to call that function.
            ready.set_value(server.serverPort());
            loop.exec();
        });
        serverPort_ = port.get();
    }

    ~LoopbackServer() {
        // Quit comes first, since join() would otherwise wait on a loop that never ends.
        stopLoop_();
        thread_.join();
    }

    // Column and row give each index its own path: 300 becomes 44 and 2, and 1999 becomes 79 and
    // 15.
    std::string url(int i) const {
        const int z = 14;
        return "http://127.0.0.1:" + std::to_string(serverPort_) + "/tiles/" + std::to_string(z) + "/" +
               std::to_string(i % 128) + "/" + std::to_string(i / 128) + ".pbf";
    }

private:
    static void answer(QTcpSocket* socket) {
        static const QByteArray body(2048, 'x');
        static const QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: application/x-protobuf\r\n"
                                           "Cache-Control: max-age=3600\r\nContent-Length: " +
                                           QByteArray::number(body.size()) + "\r\n\r\n" + body;
        // A read may end inside a request or hold several, so the unfinished rest is kept per
        // socket until the next readyRead.
        QByteArray& pending = buffers[socket];
        pending += socket->readAll();
        qsizetype end;
        // A blank line ends a GET, which has no body. One and a half requests thus yield one
        // response and leave the half pending.
        while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
            pending.remove(0, end + 4);
            socket->write(response);
        }
    }

    static inline thread_local std::map<QTcpSocket*, QByteArray> buffers;
    std::thread thread_;
    std::function<void()> stopLoop_;
    quint16 serverPort_ = 0;
};

LoopbackServer* server = nullptr;
double loaderRate = 0;
double plainRate = 0;

// Tests before it waits, because WaitForMoreEvents would block if the last answer had already been
// handled. The callbacks must run on this thread's event loop, as they change plain counters.
void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Sleeps until something arrives, so the waiting costs no core.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_ResourceLoader(benchmark::State& state) {
    vlr::ResourceOptions options;
    options.setCachePath("resource-loader-bench");
    vlr::ClientOptions client;
    client.withName("Bench").withVersion("1.0");
    auto loader =
        vlr::FileSourceManager::get()->getFileSource(vlr::FileSourceType::ResourceLoader, options, client);
    int round = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<vlr::AsyncRequest>> requests;
        requests.reserve(requestCount);
        // The callbacks hold references to these counters, so the round may not end before all its
        // answers are in.
        int answered = 0;
        int failed = 0;
        for (int i = 0; i < requestCount; ++i) {
            // A fresh query per round keeps rounds from sharing anything.
            const std::string url = server->url(i) + "?r=" + std::to_string(round);
            requests.push_back(loader->request(
                vlr::Resource::tile(url, 1, 0, 0, 14, vlr::Resource::TileScheme::XYZ), [&](vlr::Response r) {
                    ++answered;
                    failed += r.error || !r.data ? 1 : 0;
                }));
        }
        waitUntil([&] { return answered == requestCount; });
        if (failed) {
            state.SkipWithError("failed requests");
        }
        requests.clear();
        ++round;
    }
    // ProcessCpu reads this count when the function returns, so cpu/item is the CPU time per
    // request, the server thread's share included.
    state.SetItemsProcessed(state.iterations() * requestCount);
}

// The manager outlives the rounds, so its open connections can serve the later ones.
void BM_PlainNetworkAccessManager(benchmark::State& state) {
    QNetworkAccessManager manager;
    int round = 0;
    for (auto _ : state) {
        int answered = 0;
        int failed = 0;
        for (int i = 0; i < requestCount; ++i) {
            const std::string url = server->url(i) + "?p=" + std::to_string(round);
            QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString::fromStdString(url))));
            // The reply is captured by value, as the variable is a new one on each pass, while the
            // counters are shared by the round.
            QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
                const QByteArray body = reply->readAll();
                failed += reply->error() != QNetworkReply::NoError || body.isEmpty() ? 1 : 0;
                ++answered;
                reply->deleteLater();
            });
        }
        waitUntil([&] { return answered == requestCount; });
        if (failed) {
            state.SkipWithError("failed requests");
        }
        ++round;
    }
    state.SetItemsProcessed(state.iterations() * requestCount);
}

// Wall time decides the iteration count: the calling thread sleeps through much of a round, so its
// CPU time would understate it.
BENCHMARK(BM_ResourceLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainNetworkAccessManager)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Keeps the two rates to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Real time per iteration, in milliseconds.
            const double rate = requestCount * 1000.0 / run.GetAdjustedRealTime();
            if (run.benchmark_name().find("ResourceLoader") != std::string::npos) {
                loaderRate = rate;
            } else if (run.benchmark_name().find("Plain") != std::string::npos) {
                plainRate = rate;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // The application object comes first, as the event loops and the network classes need it, and
    // it is destroyed after the server.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    LoopbackServer loopback;
    server = &loopback;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A rate stays 0 when a filter leaves its benchmark out, and then no ratio is printed.
    if (loaderRate > 0 && plainRate > 0) {
        std::printf("loader %.0f requests/s, plain QNetworkAccessManager %.0f requests/s, ratio %.2f\n",
                    loaderRate, plainRate, loaderRate / plainRate);
    }
    benchmark::Shutdown();
    server = nullptr;
    return 0;
}
