/*
 * Looks values up under a mutex and returns copies, so no caller keeps a reference into the
 * guarded map.
 */
#include <vlr/platform/settings.hpp>

namespace vlr::platform {

Settings& Settings::getInstance() {
    static Settings instance;
    return instance;
}

Value Settings::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

} // namespace vlr::platform
