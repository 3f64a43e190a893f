#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vlr::test {

// Processes Qt events on the calling thread until the predicate holds or the
// timeout passes; answers the predicate's last value.
bool waitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Path of a file under test/fixtures, in the source tree.
std::string fixturePath(const std::string& relative);

} // namespace vlr::test
