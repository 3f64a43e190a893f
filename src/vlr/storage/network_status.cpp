/*
 * Keeps one online flag for the process and wakes subscribed tasks when it turns from offline to
 * online. The flag is atomic and read without a lock; the subscriber set is used under its mutex,
 * so unsubscribe waits for a wake-up round in progress.
 */
#include <vlr/storage/network_status.hpp>

#include <vlr/util/async_task.hpp>

#include <atomic>
#include <mutex>
#include <unordered_set>

namespace vlr {

namespace {

std::atomic<std::uint8_t> status(static_cast<std::uint8_t>(NetworkStatus::Status::Online));

// Held while tasks are sent, so that none is unsubscribed and destroyed meanwhile.
std::mutex& subscriberMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_set<util::AsyncTask*>& subscribers() {
    static std::unordered_set<util::AsyncTask*> set = [] {
        std::unordered_set<util::AsyncTask*> tasks;
        tasks.max_load_factor(1.0f);
        return tasks;
    }();
    return set;
}

} // namespace

NetworkStatus::Status NetworkStatus::get() {
    return static_cast<Status>(status.load());
}

void NetworkStatus::set(Status value) {
    if (value == Status::Offline) {
        status.store(static_cast<std::uint8_t>(Status::Offline));
        return;
    }
    auto expected = static_cast<std::uint8_t>(Status::Offline);
    // The exchange succeeds once per change from offline, so setting Online twice in a row wakes
    // the tasks once.
    if (status.compare_exchange_strong(expected, static_cast<std::uint8_t>(Status::Online))) {
        notifyReachable();
    }
}

void NetworkStatus::notifyReachable() {
    if (get() != Status::Online) {
        return;
    }
    std::lock_guard lock(subscriberMutex());
    // The mutex is not recursive: a send that subscribed or unsubscribed on this thread would
    // deadlock.
    for (auto* task : subscribers()) {
        task->send();
    }
}

void NetworkStatus::subscribe(util::AsyncTask* task) {
    std::lock_guard lock(subscriberMutex());
    subscribers().insert(task);
}

void NetworkStatus::unsubscribe(util::AsyncTask* task) {
    std::lock_guard lock(subscriberMutex());
    subscribers().erase(task);
}

} // namespace vlr
