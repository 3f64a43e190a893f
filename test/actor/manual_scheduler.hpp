/*
 * Keeps scheduled tasks in a queue guarded by a mutex and runs them in order on whichever thread
 * calls runOne, runAll or waitUntilDrained. Steps may be added from other threads or by a running
 * step.
 */
#pragma once

#include <vlr/actor/scheduler.hpp>

#include <deque>
#include <mutex>
#include <optional>

namespace vlr::test {

// A scheduler that runs nothing until told to, so a test can see each step
// that is handed to it and how it was filed.
class ManualScheduler final : public Scheduler {
public:
    struct Step {
        Task task;
        std::optional<util::UniqueIdentity> owner;
    };

    // Must come first: it waits for callers that hold a guard while the queue and its mutex still
    // exist.
    ~ManualScheduler() override { weakFactory_.invalidateWeakPtrs(); }

    void schedule(Task&& task) override { add({takeTask(task), std::nullopt}); }
    void schedule(util::UniqueIdentity owner, Task&& task) override { add({takeTask(task), owner}); }
    util::WeakPtr<Scheduler> makeWeakRef() override { return weakFactory_.makeWeakPtr(); }
    // Ignores the identity and runs whatever is queued, including steps added along the way, so it
    // returns only once the queue is empty.
    void waitUntilDrained(util::UniqueIdentity) override {
        while (runOne()) {
        }
    }

    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return steps_.size();
    }

    std::optional<util::UniqueIdentity> frontOwner() {
        std::lock_guard lock(mutex_);
        // Needs a queued step; front on an empty deque is undefined.
        return steps_.front().owner;
    }

    bool runOne() {
        Step step;
        {
            std::lock_guard lock(mutex_);
            if (steps_.empty()) {
                return false;
            }
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        // Runs outside the lock because the task may schedule again, and the mutex is not
        // recursive. The step is already off the queue, so one that throws is not repeated.
        step.task();
        return true;
    }

    void runAll() { waitUntilDrained(0); }

private:
    void add(Step&& step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }

    std::mutex mutex_;
    std::deque<Step> steps_;
    util::WeakPtrFactory<Scheduler> weakFactory_{this};
};

} // namespace vlr::test
