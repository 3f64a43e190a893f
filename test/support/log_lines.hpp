#pragma once

#include "support/test_support.hpp"

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <vector>

namespace vlr::test {

// Collects the log lines written while it lives, in the order written. Info
// and Warning lines come from the log thread, so tests wait for them.
class LogLines {
public:
    LogLines() {
        std::lock_guard lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&LogLines::handle);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    ~LogLines() { qInstallMessageHandler(previous()); }

    // The lines holding the text, in order.
    std::vector<std::string> with(const std::string& text) const {
        std::lock_guard lock(mutex());
        std::vector<std::string> found;
        for (const auto& line : lines()) {
            if (line.find(text) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    bool contains(const std::string& text) const { return !with(text).empty(); }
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
