/*
 * Runs a Python HTTP server as a child process and drives it from the tests. Both constructors go
 * through start(), which launches the script and reads the listening ports from its first output
 * line. After that, script(), hits() and release() send requests to the control port through
 * control(), which uses plain blocking sockets and reads a JSON object out of the reply. Two
 * static helpers hand out loopback ports for tests that need a refused connection or a server of
 * their own.
 */
#include "scripted_server.hpp"

#include "support/test_support.hpp"

#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace vlr::test {

namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname() reads back which one. On
// failure port is set to 0 and the descriptor is returned as it is, possibly negative; the caller
// owns it and must check before closing.
int boundSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        port = 0;
        return fd;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A blocking HTTP/1.0 exchange, away from any event loop.
std::string exchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string response;
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        std::size_t sent = 0;
        // send() may accept only part of the data, so the loop goes on from the first unsent byte.
        while (sent < request.size()) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, 0);
            if (n <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(n);
        }
        char buffer[4096];
        ssize_t n;
        // The request is HTTP/1.0 without keep-alive, so the server closing the connection marks
        // the end of the reply; Content-Length is not looked at.
        while ((n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0) {
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    // Empty when the connection could not be made, which control() turns into an empty object.
    return response;
}

} // namespace

ScriptedServer::ScriptedServer() {
    start({});
}

ScriptedServer::ScriptedServer(const std::string& certificate, const std::string& key)
    : tls_(true) {
    // The certificate and key paths become the script's last two arguments.
    start({certificate, key});
}

// Waits up to ten seconds for the line with the ports. If none comes, both ports stay 0 and
// isRunning() answers false, which tests can check before they go on.
void ScriptedServer::start(const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"python3", fixturePath("storage/http_server.py"), "240"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process_ = std::make_unique<ChildProcess>(arguments, ChildProcess::Options{true, true});
    const std::optional<std::string> line = process_->readLine(std::chrono::seconds(10));
    if (!line) {
        return;
    }
    const QList<QByteArray> ports = QByteArray::fromStdString(*line).trimmed().split(' ');
    // The first number is the port for test traffic and the last the control port; a line with a
    // single number gives both the same value. QList::value() yields an empty array for a bad
    // index, which converts to 0.
    port_ = ports.value(0).toInt();
    controlPort_ = ports.value(ports.size() - 1).toInt();
}

// The server stops as soon as its input closes.
ScriptedServer::~ScriptedServer() = default;

// The path is appended as it stands, so it must begin with a slash.
std::string ScriptedServer::url(const std::string& path) const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

// Control requests go over plain HTTP even when the server itself speaks https. Name and query are
// placed in the request line unescaped, so callers must pass text that is already valid there.
QJsonObject ScriptedServer::control(const std::string& name, const std::string& query,
                                    const std::string& body) {
    const std::string request =
        "POST /_control/" + name + (query.empty() ? "" : "?" + query) +
        " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string response = exchange(controlPort_, request);
    const auto split = response.find("\r\n\r\n");
    if (split == std::string::npos) {
        return {};
    }
    // The 4 skips the blank line that ends the headers. A body that is not a JSON object gives an
    // empty object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(response.substr(split + 4))).object();
}

void ScriptedServer::script(const std::string& json) {
    control("script", {}, json);
}

// Missing members read as 0, false or empty, so a failed control request looks the same as a path
// with no hits.
ScriptedServer::Hits ScriptedServer::hits(const std::string& path) {
    const QJsonObject result = control("hits", "path=" + path);
    Hits out;
    out.active = result.value("active").toInt();
    out.peak = result.value("peak").toInt();
    for (const auto& value : result.value("hits").toArray()) {
        const QJsonObject object = value.toObject();
        Hit hit;
        const QJsonObject headers = object.value("headers").toObject();
        for (auto it = headers.begin(); it != headers.end(); ++it) {
            hit.headers[it.key().toStdString()] = it.value().toString().toStdString();
        }
        hit.query = object.value("query").toString().toStdString();
        hit.aborted = object.value("aborted").toBool();
        out.hits.push_back(std::move(hit));
    }
    return out;
}

void ScriptedServer::release(const std::string& path, int count) {
    control("release", "path=" + path + "&count=" + std::to_string(count));
}

int ScriptedServer::closedPort() {
    int port = 0;
    const int fd = boundSocket(port);
    // Bound but never listening: connections are refused.
    static std::vector<int> keep;
    // The descriptors are kept until the process ends; closing one would free its port for another
    // socket, which might then listen on it.
    keep.push_back(fd);
    return port;
}

// The socket is closed before returning, so nothing reserves the port; the caller should bind it
// promptly.
int ScriptedServer::freePort() {
    int port = 0;
    const int fd = boundSocket(port);
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

} // namespace vlr::test
