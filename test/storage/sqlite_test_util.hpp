#pragma once

#include "support/test_support.hpp"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace vlr::test {

// Runs SQL with the sqlite3 command-line tool, beside whatever connection
// the test holds; answers its output without the last line break.
inline std::string sqliteShell(const std::string& path, const std::string& sql) {
    QProcess process;
    process.start("sqlite3", {"-batch", QString::fromStdString(path), QString::fromStdString(sql)});
    process.waitForFinished(-1);
    std::string out = process.readAllStandardOutput().toStdString();
    const std::string err = process.readAllStandardError().toStdString();
    if (!err.empty()) {
        out += "<stderr>" + err;
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

// Collects the log lines written while it lives. Info and Warning lines come
// from the log thread, so tests wait for them.
class LogLines {
public:
    LogLines() {
        std::lock_guard lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&LogLines::handle);
    }
    ~LogLines() { qInstallMessageHandler(previous()); }

    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex());
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    bool waitFor(const std::string& text) const {
        return test::waitFor([&] { return contains(text); });
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(mutex());
        lines().push_back(message.toStdString());
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler p = nullptr;
        return p;
    }
};

} // namespace vlr::test
