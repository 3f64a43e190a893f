#pragma once

#include <vlr/util/unique_identity.hpp>
#include <vlr/util/weak_ptr.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace vlr {

// A place where tasks run: a thread's run loop, the background pool or one of
// the sequenced single-thread pools. Tasks are taken by moving them out of the
// caller's function object, which is left empty.
class Scheduler {
public:
    using Task = std::function<void()>;
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    virtual ~Scheduler() = default;

    virtual void schedule(Task&& task) = 0;
    virtual void schedule(util::UniqueIdentity owner, Task&& task) = 0;
    virtual util::WeakPtr<Scheduler> makeWeakRef() = 0;

    // Parks the task until the owner asks for it with runDeferred.
    virtual void deferForOwner(util::UniqueIdentity /*owner*/, Task&& /*task*/) {}
    // Runs the owner's parked tasks on the calling thread.
    virtual void runDeferred(util::UniqueIdentity /*owner*/, bool /*closeQueue*/) {}
    // Blocks until the owner's work is done.
    virtual void waitUntilDrained(util::UniqueIdentity owner) = 0;

    // A callable that hands the task to this scheduler once; it does nothing
    // when called again or after the scheduler is gone.
    std::function<void()> makeScheduledCallback(Task&& task);

    // Empty until set; only the worker pools consult it, for tasks that throw.
    virtual void setExceptionHandler(ExceptionHandler handler);
    virtual ExceptionHandler exceptionHandler() const;

    // The calling thread's scheduler. With init, a thread that has none gets
    // its default run loop, which lives until the thread ends.
    static Scheduler* getCurrent(bool init = true);
    // The shared pool of four workers; it lives while somebody holds it.
    static std::shared_ptr<Scheduler> getBackground();
    // One of ten single-thread pools, handed out in turn. Keep the one you
    // get for as long as your work must stay in order.
    static std::shared_ptr<Scheduler> getSequenced();

    // Only run loops make themselves current; null clears.
    static void setCurrent(Scheduler* scheduler);

protected:
    static Task takeTask(Task& task) {
        Task taken;
        taken.swap(task);
        return taken;
    }

private:
    mutable std::mutex handlerMutex_;
    ExceptionHandler handler_;
};

// An owner identity bound to a pool: everything filed through it is scheduled,
// deferred and awaited under that identity, so maps sharing a pool stay apart.
class SchedulerHandle {
public:
    // A fresh identity on the background pool.
    SchedulerHandle();
    SchedulerHandle(util::UniqueIdentity owner, std::shared_ptr<Scheduler> scheduler);

    util::UniqueIdentity identity() const { return owner_; }
    const std::shared_ptr<Scheduler>& scheduler() const { return pool_; }
    explicit operator bool() const { return pool_ != nullptr; }

    void schedule(Scheduler::Task&& task) const { pool_->schedule(owner_, std::move(task)); }
    void deferForOwner(Scheduler::Task&& task) const { pool_->deferForOwner(owner_, std::move(task)); }
    void runDeferred(bool closeQueue = false) const { pool_->runDeferred(owner_, closeQueue); }
    void waitUntilDrained() const { pool_->waitUntilDrained(owner_); }

private:
    util::UniqueIdentity owner_;
    std::shared_ptr<Scheduler> pool_;
};

} // namespace vlr
