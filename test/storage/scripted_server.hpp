#pragma once

#include "support/child_process.hpp"

#include <QJsonObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vlr::test {

// The scripted HTTP server of the storage tests (a Python process on
// 127.0.0.1). Each path answers from its own list of answers; hits and their
// request headers are recorded.
class ScriptedServer {
public:
    struct Hit {
        std::map<std::string, std::string> headers; // names in lower case
        std::string query;
        bool aborted = false;
    };

    struct Hits {
        std::vector<Hit> hits;
        int active = 0;
        int peak = 0;
    };

    ScriptedServer();
    // Serves https with the given certificate and key files.
    ScriptedServer(const std::string& certificate, const std::string& key);
    ~ScriptedServer();

    bool isRunning() const { return port_ != 0; }
    std::string url(const std::string& path) const;

    // JSON object: path -> list of answers (see http_server.py).
    void script(const std::string& json);
    Hits hits(const std::string& path);
    void release(const std::string& path, int count = 1);

    // A loopback port nothing listens on.
    static int closedPort();
    // A free loopback port, for servers that cannot pick their own.
    static int freePort();

private:
    QJsonObject control(const std::string& name, const std::string& query, const std::string& body = {});

    void start(const std::vector<std::string>& extra);

    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    int controlPort_ = 0;
    bool tls_ = false;
};

} // namespace vlr::test
