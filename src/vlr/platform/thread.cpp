#include <vlr/platform/thread.hpp>

namespace vlr::platform {

void setCurrentThreadName(const std::string&) {}

void setCurrentThreadPriority(const std::string&) {}

} // namespace vlr::platform
