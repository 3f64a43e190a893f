#pragma once

#include <vlr/util/feature.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <mutex>
#include <string>

namespace vlr::platform {

// Process-wide platform settings, such as the thread-priority keys. Made on
// first use, destroyed at exit; any thread may read.
class Settings {
public:
    static Settings& getInstance();

    // The stored value, or null when the key is absent.
    Value get(const std::string& key) const;

private:
    Settings() = default;

    mutable std::mutex mutex_;
    boost::unordered_flat_map<std::string, Value> values_;
};

} // namespace vlr::platform
