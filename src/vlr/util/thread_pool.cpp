#include <vlr/util/thread_pool.hpp>

#include <vlr/platform/thread.hpp>
#include <vlr/util/logging.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace vlr {
namespace detail {

namespace {

// Owners are visited in the order they first appeared; erasing moves the last
// entry into the gap, so the order stays stable for everybody else.
template <typename Value> class InsertionOrderMap {
public:
    Value* find(util::UniqueIdentity key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }

    template <typename Make> Value& findOrInsert(util::UniqueIdentity key, Make&& make) {
        auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted) {
            entries_.emplace_back(key, make());
        }
        return entries_[it->second].second;
    }

    void erase(util::UniqueIdentity key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return;
        }
        const std::size_t slot = it->second;
        index_.erase(it);
        if (slot + 1 != entries_.size()) {
            entries_[slot] = std::move(entries_.back());
            index_[entries_[slot].first] = slot;
        }
        entries_.pop_back();
    }

    template <typename Visit> void forEach(Visit&& visit) const {
        for (const auto& entry : entries_) {
            visit(entry.second);
        }
    }

    std::vector<std::pair<util::UniqueIdentity, Value>> takeAll() {
        index_.clear();
        return std::exchange(entries_, {});
    }

private:
    std::vector<std::pair<util::UniqueIdentity, Value>> entries_;
    boost::unordered_flat_map<util::UniqueIdentity, std::size_t> index_;
};

struct OwnerQueue {
    std::atomic<std::int64_t> running{0};
    // Drain waiters, changed under the mutex. A worker that lowered running
    // to 0 and then reads 0 here may skip the wake-up: a waiter that raises
    // it afterwards reads running afterwards too.
    std::atomic<int> drainWaiters{0};
    std::condition_variable drained;
    std::mutex mutex;
    std::deque<Scheduler::Task> tasks;
    // Set once a drain wait has removed the queue from the map: a task that
    // arrives later must go to a fresh queue, or it would sit here unrun.
    bool retired = false;
};

struct DeferredQueue {
    std::mutex mutex;
    std::deque<Scheduler::Task> tasks;
    bool retired = false;
};

// Looks for new work this many times before a worker goes to sleep.
constexpr int idleSpins = 64;

// Tells a worker which pool it belongs to; a worker belongs to one pool only.
thread_local const ThreadPoolState* currentPool = nullptr;

// Written at once on the worker: an asynchronous record would go through a
// pool, perhaps this one. Nothing may escape a worker thread, so a failure to
// log is dropped too.
void reportUnhandled(const std::exception_ptr& error) noexcept {
    try {
        std::string what = "unknown exception";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        Log::record(EventSeverity::Error, Event::General, "Uncaught exception in a pool task: " + what);
    } catch (...) {
    }
}

} // namespace

// Shared by the pool and its workers, so that a worker outlives the pool
// object when it is the one that drops the last reference.
class ThreadPoolState {
public:
    explicit ThreadPoolState(util::UniqueIdentity identity_)
        : identity(identity_) {}

    void work(std::size_t index);
    void schedule(util::UniqueIdentity owner, Scheduler::Task&& task);
    void waitUntilDrained(util::UniqueIdentity owner);
    void deferForOwner(util::UniqueIdentity owner, Scheduler::Task&& task);
    void runDeferred(util::UniqueIdentity owner, bool closeQueue);
    void terminate();
    void discardQueued();

    const util::UniqueIdentity identity;

    mutable std::mutex handlerMutex;
    Scheduler::ExceptionHandler handler;

private:
    bool idle() const { return pending_.load() == 0 && !terminating_.load(); }
    void refreshPass(std::vector<std::shared_ptr<OwnerQueue>>& pass, std::uint64_t& seen);

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // Written under the wake mutex; read without it too, so that a worker with
    // work in hand still notices the pool going away.
    std::atomic<bool> terminating_{false};
    std::atomic<std::int64_t> pending_{0};
    // Workers inside the wait, changed under the wake mutex. A scheduler that
    // raised pending and then reads 0 here needs no wake-up: a worker that
    // raises it afterwards reads pending afterwards too (all sequentially
    // consistent), finds the task and does not wait.
    std::atomic<int> sleepers_{0};

    std::mutex taskMapMutex_;
    InsertionOrderMap<std::shared_ptr<OwnerQueue>> taskMap_;
    // Raised under the task-map mutex whenever an owner comes or goes, so a
    // worker copies the owner list only when it changed.
    std::atomic<std::uint64_t> taskMapVersion_{0};

    std::mutex deferredMapMutex_;
    InsertionOrderMap<std::shared_ptr<DeferredQueue>> deferredMap_;
};

void ThreadPoolState::work(std::size_t index) {
    platform::setCurrentThreadPriority(platform::threadPriorityWorker);
    platform::setCurrentThreadName("Worker " + std::to_string(index + 1));
    currentPool = this;

    std::vector<std::shared_ptr<OwnerQueue>> pass;
    std::uint64_t seen = ~std::uint64_t{0};
    while (true) {
        // Work often follows within microseconds (a mailbox's next receive,
        // the next of a batch); looking again briefly spares both sides the
        // sleep and the wake-up.
        for (int spin = 0; spin < idleSpins && idle(); ++spin) {
            std::this_thread::yield();
        }
        if (idle()) {
            std::unique_lock<std::mutex> lock(wakeMutex_);
            sleepers_.fetch_add(1);
            if (!terminating_.load() && pending_.load() == 0) {
                wake_.wait(lock);
            }
            sleepers_.fetch_sub(1);
        }
        if (terminating_.load()) {
            break;
        }
        refreshPass(pass, seen);
        for (const auto& queue : pass) {
            Scheduler::Task task;
            {
                std::lock_guard<std::mutex> lock(queue->mutex);
                if (queue->tasks.empty()) {
                    continue;
                }
                queue->running.fetch_add(1);
                task = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
            pending_.fetch_sub(1);
            std::exception_ptr error;
            try {
                task();
            } catch (...) {
                error = std::current_exception();
            }
            if (error) {
                Scheduler::ExceptionHandler onError;
                {
                    std::lock_guard<std::mutex> lock(handlerMutex);
                    onError = handler;
                }
                if (onError) {
                    onError(error);
                } else {
                    reportUnhandled(error);
                }
            }
            task = nullptr;
            if (queue->running.fetch_sub(1) == 1 && queue->drainWaiters.load() > 0) {
                std::lock_guard<std::mutex> lock(queue->mutex);
                if (queue->tasks.empty()) {
                    queue->drained.notify_all();
                }
            }
        }
    }
    pass.clear();
    currentPool = nullptr;
}

void ThreadPoolState::refreshPass(std::vector<std::shared_ptr<OwnerQueue>>& pass, std::uint64_t& seen) {
    if (taskMapVersion_.load() == seen) {
        return;
    }
    std::lock_guard<std::mutex> lock(taskMapMutex_);
    pass.clear();
    taskMap_.forEach([&](const std::shared_ptr<OwnerQueue>& queue) { pass.push_back(queue); });
    seen = taskMapVersion_.load();
}

void ThreadPoolState::schedule(util::UniqueIdentity owner, Scheduler::Task&& task) {
    while (true) {
        std::shared_ptr<OwnerQueue> queue;
        {
            std::lock_guard<std::mutex> lock(taskMapMutex_);
            queue = taskMap_.findOrInsert(owner, [this] {
                taskMapVersion_.fetch_add(1);
                return std::make_shared<OwnerQueue>();
            });
        }
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->retired) {
            continue;
        }
        queue->tasks.push_back(std::move(task));
        pending_.fetch_add(1);
        break;
    }
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_.notify_one();
    }
}

void ThreadPoolState::waitUntilDrained(util::UniqueIdentity owner) {
    if (currentPool == this) {
        return;
    }
    if (owner == util::noIdentity) {
        owner = identity;
    }
    std::shared_ptr<OwnerQueue> queue;
    {
        std::lock_guard<std::mutex> lock(taskMapMutex_);
        if (auto* found = taskMap_.find(owner)) {
            queue = *found;
        }
    }
    if (!queue) {
        return;
    }
    std::unique_lock<std::mutex> lock(queue->mutex);
    queue->drainWaiters.fetch_add(1);
    queue->drained.wait(lock, [&] { return queue->tasks.empty() && queue->running.load() == 0; });
    queue->drainWaiters.fetch_sub(1);
    queue->retired = true;
    std::lock_guard<std::mutex> mapLock(taskMapMutex_);
    auto* found = taskMap_.find(owner);
    if (found && *found == queue) {
        taskMap_.erase(owner);
        taskMapVersion_.fetch_add(1);
    }
}

void ThreadPoolState::deferForOwner(util::UniqueIdentity owner, Scheduler::Task&& task) {
    while (true) {
        std::shared_ptr<DeferredQueue> queue;
        {
            std::lock_guard<std::mutex> lock(deferredMapMutex_);
            queue = deferredMap_.findOrInsert(owner, [] { return std::make_shared<DeferredQueue>(); });
        }
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->retired) {
            continue;
        }
        queue->tasks.push_back(std::move(task));
        return;
    }
}

void ThreadPoolState::runDeferred(util::UniqueIdentity owner, bool closeQueue) {
    std::unique_lock<std::mutex> mapLock(deferredMapMutex_);
    std::shared_ptr<DeferredQueue> queue;
    if (auto* found = deferredMap_.find(owner)) {
        queue = *found;
    }
    if (!closeQueue) {
        mapLock.unlock();
    }
    if (!queue) {
        return;
    }
    std::lock_guard<std::mutex> lock(queue->mutex);
    while (!queue->tasks.empty()) {
        Scheduler::Task task = std::move(queue->tasks.front());
        queue->tasks.pop_front();
        if (task) {
            task();
        }
    }
    if (closeQueue) {
        queue->retired = true;
        deferredMap_.erase(owner);
    }
}

void ThreadPoolState::terminate() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        terminating_ = true;
    }
    wake_.notify_all();
}

void ThreadPoolState::discardQueued() {
    decltype(taskMap_.takeAll()) owners;
    {
        std::lock_guard<std::mutex> lock(taskMapMutex_);
        owners = taskMap_.takeAll();
        taskMapVersion_.fetch_add(1);
    }
    // Tasks are destroyed outside every pool lock: their captures may do
    // anything when released.
    std::vector<std::deque<Scheduler::Task>> discarded;
    for (auto& [owner, queue] : owners) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->retired = true;
        discarded.push_back(std::move(queue->tasks));
        queue->tasks.clear();
        queue->drained.notify_all();
    }
    decltype(deferredMap_.takeAll()) deferred;
    {
        std::lock_guard<std::mutex> lock(deferredMapMutex_);
        deferred = deferredMap_.takeAll();
    }
    for (auto& [owner, queue] : deferred) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->retired = true;
        discarded.push_back(std::move(queue->tasks));
        queue->tasks.clear();
    }
}

} // namespace detail

ThreadPool::ThreadPool(std::size_t threadCount)
    : state_(std::make_shared<detail::ThreadPoolState>(util::makeUniqueIdentity())) {
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        // Each worker keeps the state alive for as long as it runs.
        threads_.emplace_back([shared = state_, i] { shared->work(i); });
    }
}

ThreadPool::~ThreadPool() {
    weakFactory_.invalidateWeakPtrs();
    state_->terminate();
    const auto self = std::this_thread::get_id();
    for (auto& thread : threads_) {
        // Dropped by a task on one of our own workers: that worker cannot
        // join itself; it leaves on its own once its pass ends.
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    state_->discardQueued();
}

void ThreadPool::schedule(Task&& task) {
    schedule(state_->identity, std::move(task));
}

void ThreadPool::schedule(util::UniqueIdentity owner, Task&& task) {
    Task taken = takeTask(task);
    if (!taken) {
        return;
    }
    state_->schedule(owner, std::move(taken));
}

util::WeakPtr<Scheduler> ThreadPool::makeWeakRef() {
    return weakFactory_.makeWeakPtr();
}

void ThreadPool::deferForOwner(util::UniqueIdentity owner, Task&& task) {
    state_->deferForOwner(owner, takeTask(task));
}

void ThreadPool::runDeferred(util::UniqueIdentity owner, bool closeQueue) {
    state_->runDeferred(owner, closeQueue);
}

void ThreadPool::waitUntilDrained(util::UniqueIdentity owner) {
    state_->waitUntilDrained(owner);
}

void ThreadPool::setExceptionHandler(ExceptionHandler handler) {
    std::lock_guard<std::mutex> lock(state_->handlerMutex);
    state_->handler = std::move(handler);
}

Scheduler::ExceptionHandler ThreadPool::exceptionHandler() const {
    std::lock_guard<std::mutex> lock(state_->handlerMutex);
    return state_->handler;
}

util::UniqueIdentity ThreadPool::identity() const {
    return state_->identity;
}

} // namespace vlr
