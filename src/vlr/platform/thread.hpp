#pragma once

#include <string>

namespace vlr::platform {

// Hooks every engine thread runs first. This platform keeps the default
// thread names and priorities, so both only consult their inputs.
void setCurrentThreadName(const std::string& name);
void setCurrentThreadPriority(const std::string& key);

// Priority keys, looked up in the platform settings.
inline constexpr const char* threadPriorityWorker = "vellora_thread_priority_worker";
inline constexpr const char* threadPriorityFile = "vellora_thread_priority_file";
inline constexpr const char* threadPriorityDatabase = "vellora_thread_priority_database";
inline constexpr const char* threadPriorityNetwork = "vellora_thread_priority_network";

} // namespace vlr::platform
