/*
 * Finds the calling thread's scheduler and hands out the shared worker pools. The current
 * scheduler is a thread-local pointer, which getCurrent can fill from a default run loop kept per
 * thread. Pools are remembered through weak pointers: one is made on request, shared while
 * somebody holds it, and made anew after that.
 */
#include <vlr/actor/scheduler.hpp>

#include <vlr/util/run_loop.hpp>
#include <vlr/util/thread_pool.hpp>

#include <QThreadStorage>

#include <array>

namespace vlr {

namespace {

thread_local Scheduler* currentScheduler = nullptr;

// The thread's default run loop, deleted by Qt when the thread ends.
QThreadStorage<util::RunLoop*>& defaultRunLoops() {
    static QThreadStorage<util::RunLoop*> loops;
    return loops;
}

constexpr std::size_t backgroundThreads = 4;
constexpr std::size_t sequencedSlots = 10;

} // namespace

std::function<void()> Scheduler::makeScheduledCallback(Task&& task) {
    // Scheduling empties pending, which is how a second call finds nothing to do. A copy of the
    // returned function carries its own copy of the task.
    return [weak = makeWeakRef(), pending = takeTask(task)]() mutable {
        if (!pending) {
            return;
        }
        // Taken before the pointer is read and held through schedule, so the scheduler cannot go
        // away in between.
        auto guard = weak.lock();
        if (auto* scheduler = weak.get()) {
            scheduler->schedule(std::move(pending));
        }
    };
}

void Scheduler::setExceptionHandler(ExceptionHandler handler) {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    handler_ = std::move(handler);
}

Scheduler::ExceptionHandler Scheduler::exceptionHandler() const {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    // Returned as a copy, so the caller can run the handler without holding the mutex.
    return handler_;
}

void Scheduler::setCurrent(Scheduler* scheduler) {
    currentScheduler = scheduler;
}

Scheduler* Scheduler::getCurrent(bool init) {
    if (!currentScheduler && init) {
        auto& loops = defaultRunLoops();
        // The thread may have a loop although its current pointer was cleared; that loop is then
        // made current again, not replaced.
        if (!loops.hasLocalData()) {
            // The loop makes itself current while it is being built.
            loops.setLocalData(new util::RunLoop(util::RunLoop::Type::ApplicationLoop));
        } else {
            currentScheduler = loops.localData();
        }
    }
    return currentScheduler;
}

std::shared_ptr<Scheduler> Scheduler::getBackground() {
    static std::mutex mutex;
    static std::weak_ptr<Scheduler> slot;
    // Covers both the check and the creation, so two threads cannot each make a pool.
    std::lock_guard<std::mutex> lock(mutex);
    auto pool = slot.lock();
    if (!pool) {
        pool = std::make_shared<ThreadPool>(backgroundThreads);
        slot = pool;
    }
    return pool;
}

std::shared_ptr<Scheduler> Scheduler::getSequenced() {
    static std::mutex mutex;
    static std::array<std::weak_ptr<Scheduler>, sequencedSlots> slots;
    static std::size_t last = 0;
    std::lock_guard<std::mutex> lock(mutex);
    // Advanced before use: the first call takes slot 1, the ninth slot 9, the tenth slot 0.
    last = (last + 1) % sequencedSlots;
    auto pool = slots[last].lock();
    if (!pool) {
        pool = std::make_shared<ThreadPool>(1);
        slots[last] = pool;
    }
    return pool;
}

SchedulerHandle::SchedulerHandle()
    : owner_(util::makeUniqueIdentity())
    , pool_(Scheduler::getBackground()) {}

// A null scheduler makes the handle test false; the forwarding calls must not be used then.
SchedulerHandle::SchedulerHandle(util::UniqueIdentity owner, std::shared_ptr<Scheduler> scheduler)
    : owner_(owner)
    , pool_(std::move(scheduler)) {}

} // namespace vlr
