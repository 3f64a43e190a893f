#pragma once

#include <vlr/actor/scheduler.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace vlr {

namespace detail {
class ThreadPoolState;
} // namespace detail

// Worker threads that serve their owners in turn: each pass of a worker takes
// at most one task from each owner, in the order the owners first appeared.
// Only a pool of one thread runs an owner's tasks strictly one after another.
// A task that schedules for its own owner, with nothing else queued for it,
// usually runs that task next on the same worker. Idle workers sleep.
// Any thread may schedule, defer and wait; the last reference may be dropped
// anywhere, a task on the pool's own workers included.
class ThreadPool final : public Scheduler {
public:
    explicit ThreadPool(std::size_t threadCount);
    ~ThreadPool() override;

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Filed under the pool's own identity.
    void schedule(Task&& task) override;
    void schedule(util::UniqueIdentity owner, Task&& task) override;
    util::WeakPtr<Scheduler> makeWeakRef() override;

    // Deferred tasks never run on the workers, only in runDeferred, under
    // their queue's lock: they must not defer or run deferred work themselves.
    void deferForOwner(util::UniqueIdentity owner, Task&& task) override;
    void runDeferred(util::UniqueIdentity owner, bool closeQueue) override;

    // Owner 0 stands for the pool's own identity. Returns at once on the
    // pool's own workers, which would otherwise wait for themselves.
    void waitUntilDrained(util::UniqueIdentity owner) override;

    void setExceptionHandler(ExceptionHandler handler) override;
    ExceptionHandler exceptionHandler() const override;

    util::UniqueIdentity identity() const;

private:
    std::shared_ptr<detail::ThreadPoolState> state_;
    std::vector<std::thread> threads_;
    util::WeakPtrFactory<Scheduler> weakFactory_{this};
};

} // namespace vlr
