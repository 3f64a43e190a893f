/*
 * Tests the timer, the monotonic clock and the AsyncTask wake-up against a live Qt event loop.
 * Callables count or record their calls, and waitFor processes events until the expected number is
 * reached. Many tests then spin a little longer, so that a surplus call would show up as well.
 * Callables run during this event processing, on the thread that made the object, so most counters
 * are plain ints.
 */
#include <vlr/util/async_task.hpp>
#include <vlr/util/timer.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vlr::util::AsyncTask;
using vlr::util::Timer;

// Processes events for a while, whatever happens.
void spin(std::chrono::milliseconds duration) {
    // The condition is never met, so the wait lasts for the whole duration and its result means
    // nothing.
    vlr::test::waitFor([] { return false; }, duration);
}

} // namespace

TEST(Timer, FiresOnceOrRepeatedly) {
    struct Case {
        const char* name;
        std::chrono::nanoseconds timeout;
        std::chrono::nanoseconds repeat;
        int atLeast;
        int atMost;
    };
    // The repeating case has a loose upper bound because the number of calls depends on how busy
    // the machine is. The one-shot cases allow exactly one call.
    const std::vector<Case> cases = {
        {"one-shot", 5ms, 0ms, 1, 1},
        {"sub-millisecond repeat truncates to no repeat", 5ms, 900us, 1, 1},
        {"repeating", 5ms, 10ms, 4, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer timer;
        int calls = 0;
        timer.start(c.timeout, c.repeat, [&] { ++calls; });
        ASSERT_TRUE(vlr::test::waitFor([&] { return calls >= c.atLeast; }));
        // Gives a timer that should have stopped the time to fire again, which the upper bound
        // would then catch.
        spin(100ms);
        EXPECT_GE(calls, c.atLeast);
        EXPECT_LE(calls, c.atMost);
    }
}

TEST(Timer, RepeatsAfterTheFirstTimeoutAtTheRepeatInterval) {
    // Only bounds that hold however late the loop gets to run: a timer never
    // fires early, and the first timeout is long beside the repeat.
    constexpr double timeout = 1.0;
    constexpr double repeat = 0.02;
    Timer timer;
    std::vector<double> at;
    // Taken before the timer starts, so a measured time can never come out shorter than the
    // timer's own wait.
    const double start = vlr::util::monotonicSeconds();
    timer.start(1s, 20ms, [&] { at.push_back(vlr::util::monotonicSeconds() - start); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return at.size() >= 3; }));
    EXPECT_GE(at[0], timeout - 1e-6);
    EXPECT_GE(at[1], timeout + repeat - 1e-6);
    EXPECT_GE(at[2], timeout + 2 * repeat - 1e-6);
    // Spaced by the first timeout instead, the third call could not come
    // before twice the timeout.
    EXPECT_LT(at[2], 2 * timeout);
}

TEST(Timer, DestroyingStopsIt) {
    int calls = 0;
    {
        // Destroyed at the end of the block, before any events are processed. A call from it would
        // add 100 and so stand out from the other timer's count.
        Timer pending;
        pending.start(10ms, 0ms, [&] { calls += 100; });
    }
    auto repeating = std::make_unique<Timer>();
    repeating->start(1ms, 1ms, [&] {
        if (++calls == 3) {
            // The callable destroys the timer that is calling it, so this has to be its last
            // action.
            repeating.reset();
        }
    });
    ASSERT_TRUE(vlr::test::waitFor([&] { return !repeating; }));
    spin(60ms);
    EXPECT_EQ(calls, 3);
}

TEST(Timer, StartingAgainReplacesTheCallable) {
    Timer timer;
    std::vector<int> calls;
    // Far beyond the wait below: only the restart can make the timer fire.
    timer.start(1h, 0ms, [&] { calls.push_back(1); });
    timer.start(5ms, 0ms, [&] { calls.push_back(2); });
    ASSERT_TRUE(vlr::test::waitFor([&] { return !calls.empty(); }));
    spin(50ms);
    // The braces make a list with the single element 2, so the replaced callable must not have run
    // at all.
    EXPECT_EQ(calls, std::vector<int>{2});
}

TEST(MonotonicClock, NeverGoesBack) {
    double last = vlr::util::monotonicSeconds();
    for (int i = 0; i < 1000; ++i) {
        const double now = vlr::util::monotonicSeconds();
        EXPECT_GE(now, last);
        last = now;
    }
    const double before = vlr::util::monotonicSeconds();
    std::this_thread::sleep_for(20ms);
    // One millisecond less than the sleep, as slack between the two time measurements.
    EXPECT_GE(vlr::util::monotonicSeconds() - before, 0.019);
}

TEST(AsyncTask, FoldsSendsIntoOneRun) {
    int runs = 0;
    AsyncTask async([&] { ++runs; });
    async.send();
    async.send();
    async.send();
    // Sending merely asks for a run; the callable waits until events are processed.
    EXPECT_EQ(runs, 0);
    ASSERT_TRUE(vlr::test::waitFor([&] { return runs > 0; }));
    spin(20ms);
    EXPECT_EQ(runs, 1);
}

TEST(AsyncTask, ASendDuringTheRunAsksForOneMore) {
    int runs = 0;
    std::unique_ptr<AsyncTask> async;
    // The pointer is declared first and filled afterwards because the callable itself has to reach
    // the task.
    async = std::make_unique<AsyncTask>([&] {
        // Sending during the first run alone keeps this finite. The two sends fold into one
        // further run, giving 2 and not 3.
        if (++runs == 1) {
            async->send();
            async->send();
        }
    });
    async->send();
    ASSERT_TRUE(vlr::test::waitFor([&] { return runs >= 2; }));
    spin(20ms);
    EXPECT_EQ(runs, 2);
}

TEST(AsyncTask, SendsFromOtherThreadsRunOnTheMakingThread) {
    std::atomic<int> runs{0};
    std::atomic<bool> wrongThread{false};
    const auto self = std::this_thread::get_id();
    AsyncTask async([&] {
        if (std::this_thread::get_id() != self) {
            wrongThread.store(true);
        }
        runs.fetch_add(1);
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                async.send();
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    ASSERT_TRUE(vlr::test::waitFor([&] { return runs.load() > 0; }));
    spin(20ms);
    // How many runs the 800 sends fold into is not fixed, so the count is taken after things have
    // settled and serves as the base for the next check.
    const int afterBurst = runs.load();
    // Every send after a run started asks for a run; none can be lost.
    async.send();
    ASSERT_TRUE(vlr::test::waitFor([&] { return runs.load() == afterBurst + 1; }));
    EXPECT_FALSE(wrongThread.load());
}

TEST(AsyncTask, DestroyedBeforeItRunsNeverRuns) {
    int runs = 0;
    {
        AsyncTask async([&] { ++runs; });
        // Leaving the block destroys the task while its send is still pending.
        async.send();
    }
    spin(20ms);
    EXPECT_EQ(runs, 0);
}
