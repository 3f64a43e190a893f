#include <vlr/platform/thread.hpp>

#include <vlr/platform/settings.hpp>

namespace vlr::platform {

// Threads keep the names the system gives them.
void setCurrentThreadName(const std::string&) {}

// The key is read so that a platform applying priorities has its value; this
// one applies none.
void setCurrentThreadPriority(const std::string& key) {
    (void)Settings::getInstance().get(key);
}

} // namespace vlr::platform
