#include <vlr/util/thread_pool.hpp>

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

namespace {

using namespace std::chrono_literals;
using vlr::Scheduler;
using vlr::ThreadPool;
using vlr::util::UniqueIdentity;

// Holds the workers it is given until opened.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForWaiters(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Appends under a lock; tasks on several workers may record at once.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

std::mutex messagesMutex;
std::vector<std::string> messages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard<std::mutex> lock(messagesMutex);
    messages.push_back(text.toStdString());
}

std::vector<std::string> takeMessages() {
    std::lock_guard<std::mutex> lock(messagesMutex);
    return std::exchange(messages, {});
}

// For outcomes the pool guarantees but does not signal: however slow the
// machine, the wait ends once the predicate holds.
void waitUntil(const std::function<bool()>& predicate) {
    while (!predicate()) {
        std::this_thread::sleep_for(1ms);
    }
}

// CPU seconds one thread has used so far.
double threadCpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

} // namespace

TEST(ThreadPool, EachPassTakesOneTaskPerOwnerInOrderOfArrival) {
    struct Case {
        std::vector<std::pair<char, int>> scheduled; // owner name, task count, in this order
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{'A', 100}, {'B', 1}}, "AB" + std::string(99, 'A')},
        {{{'A', 3}, {'B', 3}, {'C', 1}}, "ABCABAB"},
        {{{'A', 1}, {'B', 2}, {'A', 2}}, "ABABA"},
    };
    for (const auto& c : cases) {
        ThreadPool pool(1);
        Gate gate;
        // Hold the only worker so that everything is queued before a pass.
        pool.schedule(vlr::util::makeUniqueIdentity(), [&] { gate.wait(); });
        gate.waitForWaiters(1);

        Journal journal;
        std::map<char, UniqueIdentity> owners;
        for (const auto& [name, count] : c.scheduled) {
            auto [it, inserted] = owners.try_emplace(name, vlr::util::makeUniqueIdentity());
            for (int i = 0; i < count; ++i) {
                pool.schedule(it->second, [&journal, name = name] { journal.add(std::string(1, name)); });
            }
        }
        gate.release();
        for (const auto& [name, owner] : owners) {
            pool.waitUntilDrained(owner);
        }
        std::string order;
        for (const auto& entry : journal.get()) {
            order += entry;
        }
        EXPECT_EQ(order, c.expected);
    }
}

TEST(ThreadPool, ADrainedOwnersPlaceGoesToTheLastOwner) {
    struct Case {
        std::string owners;  // each schedules one task, in this order
        std::string drained; // then these are awaited, in this order
        std::string later;   // then each of these schedules two tasks
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ABC", "A", "BCD", "CBDCBD"},
        {"ABCD", "B", "ACD", "ADCADC"},
        {"ABC", "C", "ABD", "ABDABD"},
        {"ABCD", "AB", "CDE", "DCEDCE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owners + " less " + c.drained);
        ThreadPool pool(1);
        std::map<char, UniqueIdentity> owners;
        auto identityOf = [&](char name) {
            return owners.try_emplace(name, vlr::util::makeUniqueIdentity()).first->second;
        };
        std::atomic<std::size_t> early{0};
        for (const char name : c.owners) {
            pool.schedule(identityOf(name), [&] { early.fetch_add(1); });
        }
        for (const char name : c.drained) {
            pool.waitUntilDrained(identityOf(name));
        }
        waitUntil([&] { return early.load() == c.owners.size(); });

        Gate gate;
        pool.schedule(identityOf('#'), [&] { gate.wait(); });
        gate.waitForWaiters(1);
        Journal journal;
        for (int round = 0; round < 2; ++round) {
            for (const char name : c.later) {
                pool.schedule(identityOf(name), [&journal, name] { journal.add(std::string(1, name)); });
            }
        }
        gate.release();
        for (const char name : c.later) {
            pool.waitUntilDrained(identityOf(name));
        }
        std::string order;
        for (const auto& entry : journal.get()) {
            order += entry;
        }
        EXPECT_EQ(order, c.expected);
    }
}

TEST(ThreadPool, OneThreadRunsAnOwnersTasksInOrderWithoutOverlap) {
    ThreadPool pool(1);
    const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<int> order;
    for (int i = 0; i < 500; ++i) {
        pool.schedule(owner, [&, i] {
            if (running.fetch_add(1) != 0) {
                overlapped.store(true);
            }
            order.push_back(i);
            std::this_thread::yield();
            running.fetch_sub(1);
        });
    }
    pool.waitUntilDrained(owner);
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(ThreadPool, WaitUntilDrainedReturnsAfterTheOwnersLastTask) {
    struct Case {
        const char* name;
        bool untagged;    // scheduled without an owner, awaited with owner 0
        int queuedBehind; // tasks queued behind the running one
    };
    const std::vector<Case> cases = {
        {"running only", false, 0},
        {"running and queued", false, 5},
        {"untagged, awaited as owner 0", true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPool pool(4);
        const UniqueIdentity owner = c.untagged ? vlr::util::noIdentity : vlr::util::makeUniqueIdentity();
        auto post = [&](Scheduler::Task task) {
            if (c.untagged) {
                pool.schedule(std::move(task));
            } else {
                pool.schedule(owner, std::move(task));
            }
        };
        std::atomic<int> finished{0};
        Gate gate;
        post([&] {
            gate.wait();
            // Work that takes a while, so the drain wait below has begun
            // before it ends.
            std::this_thread::sleep_for(20ms);
            finished.fetch_add(1);
        });
        gate.waitForWaiters(1);
        for (int i = 0; i < c.queuedBehind; ++i) {
            post([&] {
                std::this_thread::sleep_for(2ms);
                finished.fetch_add(1);
            });
        }
        // Opened only once this thread is about to wait: nothing can finish
        // before then.
        std::atomic<bool> aboutToWait{false};
        std::thread opener([&] {
            waitUntil([&] { return aboutToWait.load(); });
            gate.release();
        });
        aboutToWait.store(true);
        pool.waitUntilDrained(owner);
        EXPECT_EQ(finished.load(), 1 + c.queuedBehind);
        opener.join();
    }
}

TEST(ThreadPool, WaitUntilDrainedReturnsAtOnceWithoutWorkOrOnItsOwnWorker) {
    ThreadPool pool(1);
    // An owner that never scheduled, and one whose only task was empty.
    pool.waitUntilDrained(vlr::util::makeUniqueIdentity());
    const UniqueIdentity empty = vlr::util::makeUniqueIdentity();
    pool.schedule(empty, Scheduler::Task());
    pool.waitUntilDrained(empty);

    // On the only worker, waiting for the task's own owner would wait for itself.
    const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
    std::atomic<bool> returned{false};
    pool.schedule(owner, [&] {
        pool.schedule(owner, [] {});
        pool.waitUntilDrained(owner);
        returned.store(true);
    });
    pool.waitUntilDrained(owner);
    EXPECT_TRUE(returned.load());
}

TEST(ThreadPool, TasksScheduledDuringADrainWaitAreNeverLost) {
    // A drain wait retires the owner's queue when it ends; a task filed at that
    // moment must land in a live queue, or it never runs and the workers never
    // sleep again.
    ThreadPool pool(2);
    // The window is narrow: many rounds make a lost task all but certain to show.
    for (int round = 0; round < 10; ++round) {
        const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        std::atomic<int> ran{0};
        std::atomic<bool> done{false};
        constexpr int total = 20000;
        std::thread waiter([&] {
            while (!done.load()) {
                pool.waitUntilDrained(owner);
            }
        });
        std::vector<std::thread> posters;
        for (int t = 0; t < 2; ++t) {
            posters.emplace_back([&] {
                for (int i = 0; i < total / 2; ++i) {
                    pool.schedule(owner, [&] { ran.fetch_add(1); });
                }
            });
        }
        for (auto& poster : posters) {
            poster.join();
        }
        done.store(true);
        waiter.join();
        // Nothing is scheduled any more: this wait ends once the live queue
        // is done, and a task lost in a retired queue shows as missing.
        pool.waitUntilDrained(owner);
        ASSERT_EQ(ran.load(), total) << "in round " << round;
    }
}

TEST(ThreadPool, LastReferenceReleasedOnItsOwnWorker) {
    // A worker cannot join itself; the pool must still go away cleanly, with
    // the other workers joined and the tasks still queued dropped.
    struct Case {
        const char* name;
        std::size_t threads;
        bool releaseInBody; // else the reference goes with the task's captures
    };
    const std::vector<Case> cases = {
        {"only worker, in the task body", 1, true},
        {"only worker, with the task's captures", 1, false},
        {"one of four, in the task body", 4, true},
        {"one of four, with the task's captures", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = std::make_shared<ThreadPool>(c.threads);
        std::weak_ptr<ThreadPool> watch = pool;
        auto weakRef = pool->makeWeakRef();
        auto later = std::make_shared<int>(0);
        std::weak_ptr<int> laterWatch = later;
        std::atomic<int> laterRan{0};
        Gate gate;
        const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        ThreadPool* raw = pool.get();
        raw->schedule(owner, [&gate, keep = pool, release = c.releaseInBody]() mutable {
            gate.wait();
            if (release) {
                keep.reset();
            }
        });
        gate.waitForWaiters(1);
        for (int i = 0; i < 10; ++i) {
            raw->schedule(owner, [&, later] {
                std::this_thread::sleep_for(1ms);
                laterRan.fetch_add(1);
            });
        }
        later.reset();
        pool.reset();
        gate.release();
        waitUntil([&] { return watch.expired() && laterWatch.expired(); });
        EXPECT_TRUE(weakRef.expired());
        if (c.threads == 1) {
            EXPECT_EQ(laterRan.load(), 0);
        }
    }
}

TEST(ThreadPool, DestroyingFromAnotherThreadJoinsAndDropsQueuedTasks) {
    struct Case {
        const char* name;
        bool queued;  // tasks queued behind the running one
        bool runNext; // a step the running task files for its own owner
    };
    const std::vector<Case> cases = {
        {"queued tasks", true, false},
        {"a run-next step", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pool = std::make_unique<ThreadPool>(1);
        ThreadPool* raw = pool.get();
        auto weakRef = pool->makeWeakRef();
        const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        std::atomic<int> ran{0};
        Gate started;
        auto released = std::make_shared<int>(0);
        pool->schedule(owner, [&, raw, weakRef, released] {
            if (c.runNext) {
                raw->schedule(owner, [&, released] { ran.fetch_add(1); });
            }
            started.wait();
            // Once the weak references have expired no further task starts.
            while (!weakRef.expired()) {
                std::this_thread::yield();
            }
            ran.fetch_add(1);
        });
        started.waitForWaiters(1);
        if (c.queued) {
            for (int i = 0; i < 10; ++i) {
                pool->schedule(owner, [&, released] { ran.fetch_add(1); });
            }
        }
        pool->deferForOwner(owner, [&, released] { ran.fetch_add(1); });
        started.release();
        pool.reset();
        EXPECT_EQ(ran.load(), 1);
        EXPECT_EQ(released.use_count(), 1);
    }
}

TEST(ThreadPool, AThrowingTaskReachesTheHandlerOrTheLogAndTheWorkerCarriesOn) {
    struct Case {
        const char* name;
        bool withHandler;
        std::function<void()> fail;
        std::vector<std::string> caught;
        std::vector<std::string> logged;
    };
    const std::vector<Case> cases = {
        {"with handler", true, [] { throw std::runtime_error("tile failed"); }, {"tile failed"}, {}},
        {"without handler",
         false,
         [] { throw std::runtime_error("tile failed"); },
         {},
         {R"x([ ERROR ]  "{unknown}[General]: Uncaught exception in a pool task: tile failed")x"}},
        {"without handler, not a standard exception",
         false,
         [] { throw 7; },
         {},
         {R"x([ ERROR ]  "{unknown}[General]: Uncaught exception in a pool task: unknown exception")x"}},
    };
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        takeMessages();
        ThreadPool pool(1);
        std::vector<std::string> caught;
        if (c.withHandler) {
            pool.setExceptionHandler([&](std::exception_ptr error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    caught.emplace_back(e.what());
                }
            });
        }
        const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        std::atomic<bool> after{false};
        pool.schedule(owner, Scheduler::Task(c.fail));
        pool.schedule(owner, [&] { after.store(true); });
        pool.waitUntilDrained(owner);
        EXPECT_TRUE(after.load());
        EXPECT_EQ(caught, c.caught);
        // Written before the worker finished with the task.
        EXPECT_EQ(takeMessages(), c.logged);
    }
    qInstallMessageHandler(previous);
}

TEST(ThreadPool, DeferredTasksRunOnlyWhenTheOwnerAsks) {
    ThreadPool pool(2);
    const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
    const UniqueIdentity other = vlr::util::makeUniqueIdentity();
    std::vector<std::string> ran;
    std::vector<std::thread::id> threads;
    auto record = [&](std::string name) {
        return [&, name] {
            ran.push_back(name);
            threads.push_back(std::this_thread::get_id());
        };
    };
    pool.deferForOwner(owner, record("a1"));
    pool.deferForOwner(other, record("b1"));
    pool.deferForOwner(owner, Scheduler::Task());
    pool.deferForOwner(owner, record("a2"));
    // The workers serve both owners without touching what they deferred.
    for (const UniqueIdentity id : {owner, other}) {
        pool.schedule(id, [] {});
        pool.waitUntilDrained(id);
    }
    EXPECT_TRUE(ran.empty());

    pool.runDeferred(owner, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2"}));
    pool.deferForOwner(owner, record("a3"));
    pool.runDeferred(owner, true);
    pool.runDeferred(other, true);
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "a2", "a3", "b1"}));
    for (const auto& id : threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
    // A closed queue is made afresh by the next deferral.
    pool.runDeferred(owner, true);
    pool.deferForOwner(owner, record("a4"));
    pool.runDeferred(owner, false);
    EXPECT_EQ(ran.back(), "a4");
}

TEST(ThreadPool, DeferralsRacingAClosingRunAreNeverLost) {
    // Closing drops the owner's deferred queue; a deferral arriving at that
    // moment must reach the next queue rather than the dropped one.
    ThreadPool pool(1);
    const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
    std::atomic<int> ran{0};
    std::atomic<bool> done{false};
    constexpr int total = 50000;
    std::thread deferrer([&] {
        for (int i = 0; i < total; ++i) {
            pool.deferForOwner(owner, [&] { ran.fetch_add(1); });
        }
        done.store(true);
    });
    while (!done.load()) {
        pool.runDeferred(owner, true);
    }
    deferrer.join();
    pool.runDeferred(owner, true);
    EXPECT_EQ(ran.load(), total);
}

TEST(ThreadPool, ManyThreadsPostingAtOnce) {
    ThreadPool pool(4);
    constexpr int posters = 8;
    constexpr int perPoster = 3000;
    std::vector<UniqueIdentity> owners;
    for (int i = 0; i < posters / 2; ++i) {
        owners.push_back(vlr::util::makeUniqueIdentity());
    }
    owners.push_back(vlr::util::noIdentity); // untagged
    std::vector<std::atomic<int>> counts(owners.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < posters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perPoster; ++i) {
                const std::size_t slot = (t + i) % owners.size();
                auto task = [&counts, slot] { counts[slot].fetch_add(1, std::memory_order_relaxed); };
                if (owners[slot] == vlr::util::noIdentity) {
                    pool.schedule(task);
                } else {
                    pool.schedule(owners[slot], task);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    int total = 0;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        pool.waitUntilDrained(owners[i]);
        total += counts[i].load();
    }
    EXPECT_EQ(total, posters * perPoster);
}

TEST(ThreadPool, TasksHandedOverOneAtATimeAreNeverMissed) {
    // Idle workers look for work briefly before they sleep, and schedulers wake
    // only sleeping workers; a task filed as a worker turns from one to the
    // other must still run, and its drain wait must still end. The pauses
    // between hand-overs land on either side of that turn.
    struct Case {
        const char* name;
        std::size_t threads;
        bool freshOwner; // a new owner each round changes the owner list
        bool drain;      // await each task with a drain wait, else by its flag
    };
    const std::vector<Case> cases = {
        {"one worker, same owner, flag", 1, false, false},
        {"one worker, fresh owners, drain", 1, true, true},
        {"four workers, same owner, flag", 4, false, false},
        {"four workers, same owner, drain", 4, false, true},
        {"four workers, fresh owners, flag", 4, true, false},
        {"four workers, fresh owners, drain", 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPool pool(c.threads);
        UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        std::atomic<int> ran{0};
        for (int round = 1; round <= 2000; ++round) {
            // Swept finely and waited for busily: a sleep is too coarse to
            // find the turn.
            const auto until = std::chrono::steady_clock::now() + (round % 100) * 1500ns;
            while (std::chrono::steady_clock::now() < until) {
            }
            if (c.freshOwner) {
                owner = vlr::util::makeUniqueIdentity();
            }
            pool.schedule(owner, [&ran, round] { ran.store(round); });
            if (c.drain) {
                pool.waitUntilDrained(owner);
                ASSERT_EQ(ran.load(), round);
            } else {
                // Looked for busily, so that the next hand-over follows at
                // once rather than after the worker has long been asleep.
                const auto deadline = std::chrono::steady_clock::now() + 10s;
                while (ran.load() != round && std::chrono::steady_clock::now() < deadline) {
                }
                ASSERT_EQ(ran.load(), round);
            }
        }
    }
}

TEST(ThreadPool, RunNextStepsKeepOrderAndOwnerTurns) {
    // A task files steps for its own owner and for others; on one thread the
    // order must be what the owner queues alone would give: a step never
    // overtakes tasks already queued for its owner, nor another owner's turn.
    struct Step {
        std::string name;
        std::vector<Step> then; // filed by this one, for the owner in its name
    };
    struct Case {
        const char* name;
        std::vector<Step> scheduled; // first letter: owner
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"behind queued tasks", {{"a1", {{"a4"}}}, {"a2"}, {"a3"}}, "a1 a2 a3 a4"},
        {"a chain beside another owner",
         {{"a1", {{"a2", {{"a3", {{"a4"}}}}}}}, {"b1"}, {"b2"}, {"b3"}},
         "a1 b1 a2 b2 a3 b3 a4"},
        {"two steps at once", {{"a1", {{"a2"}, {"a3"}}}, {"b1"}, {"b2"}}, "a1 b1 a2 b2 a3"},
        {"a step for another owner", {{"a1", {{"b2"}, {"a2"}}}, {"b1"}}, "a1 b1 a2 b2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadPool pool(1);
        Gate gate;
        pool.schedule(vlr::util::makeUniqueIdentity(), [&] { gate.wait(); });
        gate.waitForWaiters(1);
        std::map<char, UniqueIdentity> owners;
        for (char name : std::string("ab")) {
            owners[name] = vlr::util::makeUniqueIdentity();
        }
        Journal journal;
        std::function<void(const Step&)> file = [&](const Step& step) {
            pool.schedule(owners.at(step.name[0]), [&, step] {
                journal.add(step.name);
                for (const auto& next : step.then) {
                    file(next);
                }
            });
        };
        for (const auto& step : c.scheduled) {
            file(step);
        }
        gate.release();
        // Each owner's steps hold its drain wait open until they have run.
        for (const auto& [name, owner] : owners) {
            pool.waitUntilDrained(owner);
        }
        std::string order;
        for (const auto& entry : journal.get()) {
            order += (order.empty() ? "" : " ") + entry;
        }
        EXPECT_EQ(order, c.expected);
    }
}

TEST(ThreadPool, AStepHeldBackByALongTaskIsTakenByAnotherWorker) {
    // The task that filed a step for its own owner waits for that step: only
    // another worker can run it, whether it was spinning or asleep.
    for (std::size_t threads : {2u, 4u}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
        std::atomic<bool> stepRan{false};
        std::atomic<bool> sameThread{false};
        pool.schedule(owner, [&] {
            const auto filer = std::this_thread::get_id();
            pool.schedule(owner, [&, filer] {
                sameThread.store(std::this_thread::get_id() == filer);
                stepRan.store(true);
                stepRan.notify_all();
            });
            stepRan.wait(false);
        });
        pool.waitUntilDrained(owner);
        EXPECT_TRUE(stepRan.load());
        EXPECT_FALSE(sameThread.load());
    }
}

TEST(ThreadPool, AnIdlePoolsWorkersSleep) {
    // After work of every kind (a batch over all workers, a chain of run-next
    // steps) the workers stop using CPU: their clocks stand still while the
    // pool idles. The slack is far below what one spinning worker would use.
    constexpr std::size_t threads = 4;
    ThreadPool pool(threads);
    const UniqueIdentity owner = vlr::util::makeUniqueIdentity();
    std::mutex mutex;
    std::vector<clockid_t> clocks;
    Gate gate;
    for (std::size_t i = 0; i < threads; ++i) {
        pool.schedule(owner, [&] {
            clockid_t clock{};
            EXPECT_EQ(pthread_getcpuclockid(pthread_self(), &clock), 0);
            {
                std::lock_guard<std::mutex> lock(mutex);
                clocks.push_back(clock);
            }
            gate.wait();
        });
    }
    // Each worker holds one of these, so every worker's clock is known.
    gate.waitForWaiters(threads);
    gate.release();
    std::atomic<int> steps{0};
    std::function<void()> step = [&] {
        if (steps.fetch_add(1) < 1000) {
            pool.schedule(owner, Scheduler::Task(step));
        }
    };
    pool.schedule(owner, Scheduler::Task(step));
    pool.waitUntilDrained(owner);
    ASSERT_EQ(clocks.size(), threads);

    std::vector<double> before;
    for (const clockid_t clock : clocks) {
        before.push_back(threadCpuSeconds(clock));
    }
    std::this_thread::sleep_for(500ms);
    for (std::size_t i = 0; i < threads; ++i) {
        EXPECT_LT(threadCpuSeconds(clocks[i]) - before[i], 0.05) << "worker " << i;
    }
}
