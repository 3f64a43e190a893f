#pragma once

#include "support/log_lines.hpp"

#include "support/test_support.hpp"

#include "support/child_process.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace vlr::test {

// Runs SQL with the sqlite3 command-line tool, beside whatever connection
// the test holds; answers its output without the last line break.
inline std::string sqliteShell(const std::string& path, const std::string& sql) {
    const ChildProcess::Result result = ChildProcess::run({"sqlite3", "-batch", path, sql}, {});
    std::string out = result.output;
    if (!result.error.empty()) {
        out += "<stderr>" + result.error;
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

} // namespace vlr::test
