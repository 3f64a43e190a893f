#pragma once

#include "support/log_lines.hpp"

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

} // namespace vlr::test
