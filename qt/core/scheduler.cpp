/*
 * Gives each thread its own task queue. schedule appends under the mutex and emits
 * needsProcessing; processEvents swaps the queue out and runs the tasks with the mutex released,
 * so a running task can schedule more.
 */
#include "scheduler.hpp"

#include <QThreadStorage>

namespace QVellora {

namespace {

QThreadStorage<std::shared_ptr<Scheduler>>& threadSchedulers() {
    static QThreadStorage<std::shared_ptr<Scheduler>> storage;
    return storage;
}

} // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    // No mailbox may reach the scheduler while the rest of it goes.
    weakFactory_.invalidateWeakPtrs();
}

std::shared_ptr<Scheduler> Scheduler::current() {
    auto& storage = threadSchedulers();
    if (!storage.hasLocalData()) {
        storage.setLocalData(std::make_shared<Scheduler>());
    }
    return storage.localData();
}

void Scheduler::schedule(Task&& task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(takeTask(task));
    emit needsProcessing();
}

void Scheduler::schedule(vlr::util::UniqueIdentity, Task&& task) {
    schedule(std::move(task));
}

vlr::util::WeakPtr<vlr::Scheduler> Scheduler::makeWeakRef() {
    return weakFactory_.makeWeakPtr();
}

void Scheduler::processEvents() {
    std::deque<Task> taken;
    {
        std::lock_guard lock(mutex_);
        taken.swap(queue_);
        // Counted under the same lock as the swap: with three tasks taken, a waiter sees an empty
        // queue but a count of 3, and keeps waiting.
        inFlight_ += static_cast<std::int64_t>(taken.size());
    }
    for (auto& task : taken) {
        if (task) {
            task();
        }
        {
            // Under the mutex, so that a waiter cannot miss the last decrement.
            std::lock_guard lock(mutex_);
            --inFlight_;
        }
    }
    drained_.notify_all();
}

// The identity is ignored, so this waits for the tasks of all owners.
void Scheduler::waitUntilDrained(vlr::util::UniqueIdentity) {
    std::unique_lock lock(mutex_);
    drained_.wait(lock, [this] { return queue_.empty() && inFlight_ == 0; });
}

} // namespace QVellora
