#pragma once

#include <cstdint>

namespace vlr {

namespace util {
class AsyncTask;
} // namespace util

// The process-wide online or offline switch and the tasks woken when the
// network becomes reachable. Any thread.
class NetworkStatus {
public:
    enum class Status : std::uint8_t {
        Offline = 0,
        Online = 1,
    };

    static Status get();
    static void set(Status status);

    // Wakes every subscribed task once, unless the process is offline.
    static void notifyReachable();

    // The set does not own the tasks; unsubscribe before destroying one.
    static void subscribe(util::AsyncTask* task);
    static void unsubscribe(util::AsyncTask* task);
};

} // namespace vlr
