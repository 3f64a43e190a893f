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

    ~ManualScheduler() override { weakFactory.invalidateWeakPtrs(); }

    void schedule(Task&& task) override { add({takeTask(task), std::nullopt}); }
    void schedule(util::UniqueIdentity owner, Task&& task) override { add({takeTask(task), owner}); }
    util::WeakPtr<Scheduler> makeWeakRef() override { return weakFactory.makeWeakPtr(); }
    void waitUntilDrained(util::UniqueIdentity) override {
        while (runOne()) {
        }
    }

    std::size_t pending() {
        std::lock_guard lock(mutex);
        return steps.size();
    }

    std::optional<util::UniqueIdentity> frontOwner() {
        std::lock_guard lock(mutex);
        return steps.front().owner;
    }

    bool runOne() {
        Step step;
        {
            std::lock_guard lock(mutex);
            if (steps.empty()) {
                return false;
            }
            step = std::move(steps.front());
            steps.pop_front();
        }
        step.task();
        return true;
    }

    void runAll() { waitUntilDrained(0); }

private:
    void add(Step&& step) {
        std::lock_guard lock(mutex);
        steps.push_back(std::move(step));
    }

    std::mutex mutex;
    std::deque<Step> steps;
    util::WeakPtrFactory<Scheduler> weakFactory{this};
};

} // namespace vlr::test
