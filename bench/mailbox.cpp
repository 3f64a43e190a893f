// Message throughput of a mailbox bound to a pool, beside a plain
// mutex-and-condition-variable queue drained by one thread doing the same work.
#include <vlr/actor/mailbox.hpp>
#include <vlr/actor/scheduler.hpp>
#include <vlr/util/thread_pool.hpp>

#include <benchmark/benchmark.h>

#include "process_cpu.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int batch = 10000;

// Counts deliveries; the producer sleeps until the batch is in, so that its
// waiting costs neither side CPU.
class Delivered {
public:
    // Sequentially consistent: either the last arrival reads the target, or
    // the waiter reads the last arrival.
    void arrive() {
        if (count_.fetch_add(1) + 1 == target_.load()) {
            count_.notify_all();
        }
    }
    void await(int total) {
        target_.store(total);
        for (int seen = count_.load(); seen < total; seen = count_.load()) {
            count_.wait(seen);
        }
    }

private:
    std::atomic<int> count_{0};
    std::atomic<int> target_{0};
};

class CountMessage final : public vlr::Message {
public:
    explicit CountMessage(Delivered& delivered)
        : delivered_(delivered) {}
    void deliver() override { delivered_.arrive(); }

private:
    Delivered& delivered_;
};

void runMailbox(benchmark::State& state, const std::shared_ptr<vlr::Scheduler>& scheduler) {
    auto mailbox = std::make_shared<vlr::Mailbox>(*scheduler);
    Delivered delivered;
    int target = 0;
    for (auto _ : state) {
        target += batch;
        for (int i = 0; i < batch; ++i) {
            mailbox->push(std::make_unique<CountMessage>(delivered));
        }
        delivered.await(target);
    }
    mailbox->close();
    state.SetItemsProcessed(state.iterations() * batch);
}

void MailboxOnBackgroundPool(benchmark::State& state) {
    runMailbox(state, vlr::Scheduler::getBackground());
}

void MailboxOnSequencedPool(benchmark::State& state) {
    runMailbox(state, vlr::Scheduler::getSequenced());
}

// The baseline: one consumer thread, one mutex, one condition variable.
class PlainQueue {
public:
    PlainQueue()
        : consumer_([this] { drain(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_one();
        consumer_.join();
    }

    void push(std::unique_ptr<vlr::Message>&& message) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
    }

private:
    void drain() {
        for (;;) {
            std::unique_ptr<vlr::Message> message;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                message = std::move(queue_.front());
                queue_.pop_front();
            }
            message->deliver();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<vlr::Message>> queue_;
    bool stopping_ = false;
    std::thread consumer_;
};

void PlainMutexQueue(benchmark::State& state) {
    PlainQueue queue;
    Delivered delivered;
    int target = 0;
    for (auto _ : state) {
        target += batch;
        for (int i = 0; i < batch; ++i) {
            queue.push(std::make_unique<CountMessage>(delivered));
        }
        delivered.await(target);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

} // namespace

// Medians of several runs: the figures are compared with each other, and a
// shared machine makes single runs swing.
BENCHMARK(PlainMutexQueue)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MailboxOnBackgroundPool)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(MailboxOnSequencedPool)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
