// Task throughput of the worker pool beside a plain mutex and condition
// variable queue with the same four workers doing the same work.
#include <vlr/util/thread_pool.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int workers = 4;
constexpr int tasksPerBatch = 20000;

// Spins for roughly the given number of steps; keeps the optimiser honest.
void work(int steps, std::atomic<std::uint64_t>& sink) {
    // The state must not start at zero, since shifts and xors would leave it there. Each step
    // needs the one before.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < steps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    // Using the result keeps the loop from being removed. Relaxed order is enough because the sink
    // is a plain sum that orders no other data.
    sink.fetch_add(x & 1, std::memory_order_relaxed);
}

// One mutex guards the deque, the count and the stop flag. The threads start in the constructor's
// body, when all members already exist.
class PlainQueue {
public:
    PlainQueue() {
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { run(); });
        }
    }
    ~PlainQueue() {
        {
            // Set under the lock, so a worker that has just found nothing to do cannot miss the
            // wake-up before it sleeps. Workers leave as soon as they see the flag, dropping tasks
            // still queued.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) {
            thread.join();
        }
    }

    void schedule(std::function<void()>&& task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
            // Counts tasks queued and running, so waitUntilDrained also waits for those that have
            // already left the deque.
            ++outstanding_;
        }
        wake_.notify_one();
    }

    void waitUntilDrained() {
        std::unique_lock<std::mutex> lock(mutex_);
        drained_.wait(lock, [&] { return outstanding_ == 0; });
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            if (stopping_) {
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The task runs unlocked, letting the other workers take tasks and the producer add
            // them meanwhile.
            lock.unlock();
            task();
            // Destroys the captures outside the lock and before the task counts as done, so a
            // drained queue holds none of them.
            task = nullptr;
            lock.lock();
            if (--outstanding_ == 0) {
                drained_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::function<void()>> tasks_;
    std::int64_t outstanding_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

void Pool(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    const int ownerCount = static_cast<int>(state.range(1));
    vlr::ThreadPool pool(workers);
    std::vector<vlr::util::UniqueIdentity> owners;
    for (int i = 0; i < ownerCount; ++i) {
        owners.push_back(vlr::util::makeUniqueIdentity());
    }
    std::atomic<std::uint64_t> sink{0};
    for (auto _ : state) {
        for (int i = 0; i < tasksPerBatch; ++i) {
            // Tasks go to the owners in turn: with four owners each gets 5000 of a batch. Waiting
            // for every owner below therefore ends the batch.
            pool.schedule(owners[i % ownerCount], [&sink, steps] { work(steps, sink); });
        }
        for (auto owner : owners) {
            pool.waitUntilDrained(owner);
        }
    }
    state.SetItemsProcessed(state.iterations() * tasksPerBatch);
    benchmark::DoNotOptimize(sink.load());
}

void PlainMutexQueue(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    PlainQueue queue;
    std::atomic<std::uint64_t> sink{0};
    for (auto _ : state) {
        for (int i = 0; i < tasksPerBatch; ++i) {
            queue.schedule([&sink, steps] { work(steps, sink); });
        }
        queue.waitUntilDrained();
    }
    state.SetItemsProcessed(state.iterations() * tasksPerBatch);
    benchmark::DoNotOptimize(sink.load());
}

} // namespace

// Arguments: work steps per task (0: scheduling cost alone), owners.
BENCHMARK(Pool)->Args({0, 1})->Args({0, 4})->Args({200, 1})->Args({200, 4})->UseRealTime()->Unit(
    benchmark::kMillisecond);
// Real time is measured because the tasks run on the workers, whose CPU time the benchmark
// thread's own clock would not show.
BENCHMARK(PlainMutexQueue)->Args({0, 1})->Args({200, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
