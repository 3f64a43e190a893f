#include <vlr/util/thread_pool.hpp>

#include <vlr/platform/thread.hpp>
#include <vlr/util/cpu_relax.hpp>
#include <vlr/util/logging.hpp>

#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    explicit OwnerQueue(util::UniqueIdentity owner_)
        : owner(owner_) {}

    const util::UniqueIdentity owner;
    // Tasks taken and not yet finished, and the one a worker holds in its
    // run-next slot for this owner.
    std::atomic<std::int64_t> running{0};
    // Drain waiters, changed under the mutex. A worker that lowered running
    // to 0 and then reads 0 here may skip the wake-up: a waiter that raises
    // it afterwards reads running afterwards too.
    std::atomic<int> drainWaiters{0};
    // The number of queued tasks, written under the mutex: a pass skips an
    // empty queue without taking its lock.
    std::atomic<std::size_t> queued{0};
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

// One per worker thread. A task that schedules work for the owner it runs
// for hands it to its own worker's run-next slot, so a chain of steps (a
// mailbox's receive steps) stays on one core instead of waking another.
struct alignas(64) Worker {
    ThreadPoolState* pool = nullptr;
    // The queue of the task this worker is running; only its own thread
    // touches it.
    const std::shared_ptr<OwnerQueue>* serving = nullptr;

    // The run-next slot. Another worker takes the step only when it has sat
    // there for a whole watch period, so a task that keeps running after it
    // filed a step does not hold that step back.
    //   empty    only the worker itself may fill it;
    //   filed    its filer still runs and its running count covers the step;
    //   counted  the filer has ended and handed its running count on to it;
    //   taking   somebody is moving the step out.
    // next and nextQueue belong to whoever moved the slot out of empty or
    // into taking. fills counts the steps ever filed, so a watcher can tell
    // a new step from one left waiting.
    enum Slot : int { empty, filed, counted, taking };
    std::atomic<int> slot{empty};
    Scheduler::Task next;
    std::shared_ptr<OwnerQueue> nextQueue;
    std::atomic<const OwnerQueue*> nextOwner{nullptr};
    std::atomic<std::uint64_t> fills{0};
};

// How long an idle worker keeps looking for work before it sleeps: work often
// follows within microseconds (the next of a batch, a mailbox's next push),
// and a look is far cheaper than a sleep and a wake-up.
constexpr auto spinFor = std::chrono::microseconds(30);
// How often the watcher looks at the run-next slots while they are in use.
constexpr auto watchEvery = std::chrono::microseconds(200);

// The worker the calling thread is, if it is one; a worker belongs to one pool.
thread_local Worker* currentWorker = nullptr;

// The queue the calling thread scheduled into last, so that scheduling for
// the same owner again takes no pool-wide lock.
struct LastQueue {
    util::UniqueIdentity pool = util::noIdentity;
    util::UniqueIdentity owner = util::noIdentity;
    std::shared_ptr<OwnerQueue> queue;
};
thread_local LastQueue lastQueue;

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
    ThreadPoolState(util::UniqueIdentity identity_, std::size_t threadCount)
        : identity(identity_)
        , seenFills_(threadCount)
        , seenFull_(threadCount)
        , workers_(threadCount) {
        for (auto& worker : workers_) {
            worker.pool = this;
        }
    }

    void work(std::size_t index);
    void schedule(util::UniqueIdentity owner, Scheduler::Task&& task);
    void waitUntilDrained(util::UniqueIdentity owner);
    void deferForOwner(util::UniqueIdentity owner, Scheduler::Task&& task);
    void runDeferred(util::UniqueIdentity owner, bool closeQueue);
    // Once, before the workers start.
    void setSelf(util::WeakPtr<Scheduler> self) { selfRef_ = std::move(self); }
    // Just before the pool's weak references are invalidated: once they have
    // expired no worker starts another task, even before terminate.
    void beginClosing() { closing_.store(true); }
    void terminate();
    void discardQueued();

    const util::UniqueIdentity identity;

    mutable std::mutex handlerMutex;
    Scheduler::ExceptionHandler handler;

private:
    bool stopping() const;
    bool runPass(Worker& self, std::vector<std::shared_ptr<OwnerQueue>>& pass, std::uint64_t& seen);
    void run(Worker& self, const std::shared_ptr<OwnerQueue>& queue, Scheduler::Task& task);
    int takeNext(Worker& from, const OwnerQueue* only, std::optional<std::uint64_t> fill, bool toRun,
                 Scheduler::Task& task, std::shared_ptr<OwnerQueue>& queue);
    void finish(OwnerQueue& queue);
    bool anyNext() const;
    void idle(Worker& self, bool& watcher);
    bool spin();
    void sleep(bool& watcher);
    bool watch(Worker& self, bool& watcher);
    void stopWatching(bool& watcher);
    bool fillNext(Worker& self, Scheduler::Task& task);
    std::shared_ptr<OwnerQueue> queueFor(util::UniqueIdentity owner);
    void wakeOne();
    void dropNext(Worker& worker, std::vector<Scheduler::Task>& into);
    void refreshPass(std::vector<std::shared_ptr<OwnerQueue>>& pass, std::uint64_t& seen);

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    // Written under the wake mutex; read without it too, so that a worker with
    // work in hand still notices the pool going away.
    std::atomic<bool> terminating_{false};
    std::atomic<bool> closing_{false};
    util::WeakPtr<Scheduler> selfRef_;
    // Tasks in owner queues; run-next slots are not counted.
    std::atomic<std::int64_t> pending_{0};
    // Workers inside the wait, changed under the wake mutex, and the one
    // worker allowed to look for work without sleeping. A scheduler that
    // raised pending and then finds a spinner or no sleeper needs no wake-up:
    // a worker that stops spinning or starts sleeping afterwards reads pending
    // afterwards too (all sequentially consistent) and finds the task.
    std::atomic<int> sleepers_{0};
    std::atomic<int> spinners_{0};
    // The one sleeper that wakes every watchEvery while run-next slots are in
    // use, to take a step its worker has held back too long. The first step
    // filed with nobody watching asks for one (wanted); the next worker to
    // sleep takes the role (watched) and keeps it until the slots stay unused
    // for a whole period or it finds work of its own.
    enum Watch : int { unwatched, wanted, watched };
    std::atomic<int> watching_{unwatched};
    // The watcher's last look: each worker's fill count, and whether its
    // slot was full. Touched only by the watcher of the moment.
    std::vector<std::uint64_t> seenFills_;
    std::vector<bool> seenFull_;

    std::vector<Worker> workers_;

    std::mutex taskMapMutex_;
    InsertionOrderMap<std::shared_ptr<OwnerQueue>> taskMap_;
    // Raised under the task-map mutex whenever an owner comes or goes, so a
    // worker copies the owner list only when it changed.
    std::atomic<std::uint64_t> taskMapVersion_{0};

    std::mutex deferredMapMutex_;
    InsertionOrderMap<std::shared_ptr<DeferredQueue>> deferredMap_;
};

bool ThreadPoolState::stopping() const {
    if (terminating_.load()) {
        return true;
    }
    // Once the weak references have expired nobody can reach the pool any
    // more, and the destructor is about to raise terminating.
    return closing_.load(std::memory_order_relaxed) && selfRef_.expired();
}

void ThreadPoolState::work(std::size_t index) {
    platform::setCurrentThreadPriority(platform::threadPriorityWorker);
    platform::setCurrentThreadName("Worker " + std::to_string(index + 1));
    Worker& self = workers_[index];
    currentWorker = &self;

    std::vector<std::shared_ptr<OwnerQueue>> pass;
    std::uint64_t seen = ~std::uint64_t{0};
    bool watcher = false;
    while (!stopping()) {
        if (runPass(self, pass, seen)) {
            stopWatching(watcher);
            continue;
        }
        idle(self, watcher);
    }
    stopWatching(watcher);
    std::vector<Scheduler::Task> dropped;
    dropNext(self, dropped);
    pass.clear();
    currentWorker = nullptr;
    lastQueue = {};
}

bool ThreadPoolState::runPass(Worker& self, std::vector<std::shared_ptr<OwnerQueue>>& pass,
                              std::uint64_t& seen) {
    refreshPass(pass, seen);
    bool ran = false;
    for (const auto& queue : pass) {
        if (stopping()) {
            return true;
        }
        Scheduler::Task task;
        std::shared_ptr<OwnerQueue> slotQueue;
        // A step in the slot is this owner's front task.
        if (self.nextOwner.load(std::memory_order_relaxed) == queue.get() &&
            takeNext(self, queue.get(), std::nullopt, true, task, slotQueue)) {
            run(self, queue, task);
            ran = true;
            continue;
        }
        if (queue->queued.load() == 0) {
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->tasks.empty()) {
                continue;
            }
            queue->running.fetch_add(1);
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
            queue->queued.store(queue->tasks.size());
        }
        // More work than this worker can take: let a sleeper help.
        if (pending_.fetch_sub(1) > 1) {
            wakeOne();
        }
        run(self, queue, task);
        ran = true;
    }
    // A step for an owner this pass's list does not hold; else the step
    // waits for its owner's turn in the next pass.
    const OwnerQueue* owner = self.nextOwner.load(std::memory_order_relaxed);
    if (owner && !stopping() &&
        std::none_of(pass.begin(), pass.end(), [&](const auto& queue) { return queue.get() == owner; })) {
        Scheduler::Task task;
        std::shared_ptr<OwnerQueue> queue;
        if (takeNext(self, owner, std::nullopt, true, task, queue)) {
            run(self, queue, task);
            ran = true;
        }
    }
    return ran;
}

void ThreadPoolState::run(Worker& self, const std::shared_ptr<OwnerQueue>& queue, Scheduler::Task& task) {
    self.serving = &queue;
    std::exception_ptr error;
    try {
        task();
    } catch (...) {
        error = std::current_exception();
    }
    self.serving = nullptr;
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
    // A step this task filed for its owner takes over its running count, so
    // the owner does not look drained in between. A thief moving a step out
    // counts it before it lets go of the slot.
    while (true) {
        int state = self.slot.load(std::memory_order_acquire);
        if (state == Worker::filed) {
            if (self.slot.compare_exchange_weak(state, Worker::counted, std::memory_order_acq_rel)) {
                return;
            }
        } else if (state == Worker::taking) {
            util::cpuRelax();
        } else {
            break;
        }
    }
    finish(*queue);
}

void ThreadPoolState::finish(OwnerQueue& queue) {
    if (queue.running.fetch_sub(1) == 1 && queue.drainWaiters.load() > 0) {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.tasks.empty()) {
            queue.drained.notify_all();
        }
    }
}

int ThreadPoolState::takeNext(Worker& from, const OwnerQueue* only, std::optional<std::uint64_t> fill,
                              bool toRun, Scheduler::Task& task, std::shared_ptr<OwnerQueue>& queue) {
    int state = from.slot.load(std::memory_order_acquire);
    if ((state != Worker::filed && state != Worker::counted) ||
        (only && from.nextOwner.load(std::memory_order_relaxed) != only) ||
        (fill && from.fills.load(std::memory_order_relaxed) != *fill) ||
        !from.slot.compare_exchange_strong(state, Worker::taking, std::memory_order_acquire)) {
        return Worker::empty;
    }
    queue = std::move(from.nextQueue);
    from.nextQueue = nullptr;
    task = std::move(from.next);
    from.next = nullptr;
    from.nextOwner.store(nullptr, std::memory_order_relaxed);
    if (state == Worker::filed && toRun) {
        queue->running.fetch_add(1);
    }
    from.slot.store(Worker::empty, std::memory_order_release);
    return state;
}

bool ThreadPoolState::anyNext() const {
    for (const auto& worker : workers_) {
        if (worker.slot.load(std::memory_order_relaxed) != Worker::empty) {
            return true;
        }
    }
    return false;
}

void ThreadPoolState::idle(Worker& self, bool& watcher) {
    if (watcher) {
        // Woken by the period, or by work: look at the slots, then wait again.
        if (watch(self, watcher)) {
            return;
        }
    } else if (spin()) {
        return;
    }
    sleep(watcher);
}

bool ThreadPoolState::spin() {
    int expected = 0;
    if (!spinners_.compare_exchange_strong(expected, 1)) {
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + spinFor;
    bool found = false;
    for (int round = 0;; ++round) {
        if (pending_.load() > 0 || stopping()) {
            found = true;
            break;
        }
        if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) {
            break;
        }
        util::cpuRelax();
    }
    spinners_.fetch_sub(1);
    return found;
}

void ThreadPoolState::sleep(bool& watcher) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    sleepers_.fetch_add(1);
    if (!stopping() && pending_.load() == 0) {
        if (!watcher) {
            int state = watching_.load();
            if ((state == wanted || (state == unwatched && anyNext())) &&
                watching_.compare_exchange_strong(state, watched)) {
                watcher = true;
                for (std::size_t i = 0; i < workers_.size(); ++i) {
                    seenFills_[i] = workers_[i].fills.load(std::memory_order_relaxed);
                    seenFull_[i] = workers_[i].slot.load(std::memory_order_relaxed) != Worker::empty;
                }
            }
        }
        if (watcher) {
            wake_.wait_for(lock, watchEvery);
        } else {
            // An idle pool sleeps here without a timeout: it uses no CPU.
            wake_.wait(lock);
        }
    }
    sleepers_.fetch_sub(1);
}

bool ThreadPoolState::watch(Worker& self, bool& watcher) {
    bool used = false;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = workers_[i];
        const std::uint64_t fills = worker.fills.load(std::memory_order_relaxed);
        const bool full = worker.slot.load(std::memory_order_relaxed) != Worker::empty;
        const bool waited = full && seenFull_[i] && fills == seenFills_[i];
        used = used || full || fills != seenFills_[i];
        seenFills_[i] = fills;
        seenFull_[i] = full;
        Scheduler::Task task;
        std::shared_ptr<OwnerQueue> queue;
        // The same step as at the last look: its worker is still busy.
        if (waited && &worker != &self && takeNext(worker, nullptr, fills, true, task, queue)) {
            seenFull_[i] = false;
            run(self, queue, task);
            return true;
        }
    }
    if (!used) {
        stopWatching(watcher);
    }
    return false;
}

void ThreadPoolState::stopWatching(bool& watcher) {
    if (watcher) {
        watching_.store(unwatched);
        watcher = false;
    }
}

void ThreadPoolState::wakeOne() {
    if (spinners_.load() == 0 && sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_.notify_one();
    }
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

bool ThreadPoolState::fillNext(Worker& self, Scheduler::Task& task) {
    const std::shared_ptr<OwnerQueue>& queue = *self.serving;
    // Only this thread fills its slot. A step may not overtake tasks already
    // queued for its owner; the running task keeps the queue from retiring.
    if (self.slot.load(std::memory_order_acquire) != Worker::empty || queue->queued.load() != 0) {
        return false;
    }
    self.next = std::move(task);
    self.nextQueue = queue;
    self.fills.store(self.fills.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    self.nextOwner.store(queue.get(), std::memory_order_relaxed);
    self.slot.store(Worker::filed);
    // With nobody watching the slots a sleeper is asked to, so that the step
    // cannot wait for this task however long it runs; once a watcher is
    // there, filling a slot costs no wake-up.
    int state = watching_.load();
    if (state != watched && spinners_.load() == 0 && sleepers_.load() > 0) {
        if (state == unwatched) {
            watching_.compare_exchange_strong(state, wanted);
        }
        std::lock_guard<std::mutex> lock(wakeMutex_);
        wake_.notify_one();
    }
    return true;
}

std::shared_ptr<OwnerQueue> ThreadPoolState::queueFor(util::UniqueIdentity owner) {
    if (lastQueue.pool == identity && lastQueue.owner == owner) {
        return lastQueue.queue;
    }
    std::shared_ptr<OwnerQueue> queue;
    {
        std::lock_guard<std::mutex> lock(taskMapMutex_);
        queue = taskMap_.findOrInsert(owner, [this, owner] {
            taskMapVersion_.fetch_add(1);
            return std::make_shared<OwnerQueue>(owner);
        });
    }
    lastQueue = {identity, owner, queue};
    return queue;
}

void ThreadPoolState::schedule(util::UniqueIdentity owner, Scheduler::Task&& task) {
    Worker* self = currentWorker;
    if (self && self->pool == this && self->serving && (*self->serving)->owner == owner &&
        fillNext(*self, task)) {
        return;
    }
    while (true) {
        std::shared_ptr<OwnerQueue> queue = queueFor(owner);
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->retired) {
            lastQueue = {};
            continue;
        }
        queue->tasks.push_back(std::move(task));
        queue->queued.store(queue->tasks.size());
        pending_.fetch_add(1);
        break;
    }
    wakeOne();
}
void ThreadPoolState::waitUntilDrained(util::UniqueIdentity owner) {
    if (currentWorker && currentWorker->pool == this) {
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
    std::vector<std::vector<Scheduler::Task>> discarded;
    for (auto& [owner, queue] : owners) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->retired = true;
        discarded.emplace_back(std::make_move_iterator(queue->tasks.begin()),
                               std::make_move_iterator(queue->tasks.end()));
        queue->tasks.clear();
        queue->queued.store(0);
        queue->drained.notify_all();
    }
    for (auto& worker : workers_) {
        dropNext(worker, discarded.emplace_back());
    }
    decltype(deferredMap_.takeAll()) deferred;
    {
        std::lock_guard<std::mutex> lock(deferredMapMutex_);
        deferred = deferredMap_.takeAll();
    }
    for (auto& [owner, queue] : deferred) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->retired = true;
        discarded.emplace_back(std::make_move_iterator(queue->tasks.begin()),
                               std::make_move_iterator(queue->tasks.end()));
        queue->tasks.clear();
    }
}

void ThreadPoolState::dropNext(Worker& worker, std::vector<Scheduler::Task>& into) {
    Scheduler::Task task;
    std::shared_ptr<OwnerQueue> queue;
    // A filed step's count belongs to its filer, which is still running.
    if (takeNext(worker, nullptr, std::nullopt, false, task, queue) == Worker::counted) {
        finish(*queue);
    }
    into.push_back(std::move(task));
}

} // namespace detail

ThreadPool::ThreadPool(std::size_t threadCount)
    : state_(std::make_shared<detail::ThreadPoolState>(util::makeUniqueIdentity(), threadCount)) {
    state_->setSelf(weakFactory_.makeWeakPtr());
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        // Each worker keeps the state alive for as long as it runs.
        threads_.emplace_back([shared = state_, i] { shared->work(i); });
    }
}

ThreadPool::~ThreadPool() {
    state_->beginClosing();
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
