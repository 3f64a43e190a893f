/*
 * Checks that util::Thread builds, runs and destroys its object on one separate thread, and that
 * calls sent through its actor arrive in order, wait out a pause and are dropped once the thread
 * is gone. Worker writes into a Journal owned by the test, so results stay readable after the
 * worker is destroyed; the Journal must therefore outlive the thread. Because calls run in order,
 * an answered ask() shows that those sent before it have run.
 */
#include <vlr/util/run_loop.hpp>
#include <vlr/util/thread.hpp>

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace vlr;
using namespace std::chrono_literals;

namespace {

// The mutex guards only values. The thread ids are plain fields, so tests read them after an
// answered ask() or after the thread is destroyed.
struct Journal {
    std::mutex mutex;
    std::vector<int> values;
    std::thread::id constructedOn;
    std::thread::id destroyedOn;
    std::atomic<bool> destroyed{false};

    std::vector<int> snapshot() {
        std::lock_guard lock(mutex);
        return values;
    }
};

class Worker {
public:
    Worker(Journal* log, int offset)
        : log_(log)
        , offset_(offset) {
        log_->constructedOn = std::this_thread::get_id();
    }
    ~Worker() {
        log_->destroyedOn = std::this_thread::get_id();
        log_->destroyed = true;
    }

    void record(int value) {
        std::lock_guard lock(log_->mutex);
        log_->values.push_back(value + offset_);
    }
    int sum(int a, int b) { return a + b + offset_; }
    std::thread::id where() { return std::this_thread::get_id(); }

private:
    Journal* log_;
    int offset_;
};

} // namespace

TEST(Thread, RunsItsObjectOnItsOwnThread) {
    Journal log;
    {
        util::Thread<Worker> thread("Test", "vellora_thread_priority_worker", &log, 100);
        // Sent before the thread runs: delivered in order once it does.
        for (int i = 0; i < 5; ++i) {
            thread.actor().invoke(&Worker::record, i);
        }
        // 1 + 2 + offset 100 gives 103. The answer also proves that the five records above are
        // done, which the snapshot below needs.
        EXPECT_EQ(thread.actor().ask(&Worker::sum, 1, 2).get(), 103);
        const auto where = thread.actor().ask(&Worker::where).get();
        EXPECT_NE(where, std::this_thread::get_id());
        EXPECT_EQ(where, log.constructedOn);
        EXPECT_EQ(log.snapshot(), (std::vector<int>{100, 101, 102, 103, 104}));
    }
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(log.destroyedOn, log.constructedOn);
}

TEST(Thread, PauseHoldsMessagesUntilResume) {
    Journal log;
    util::Thread<Worker> thread("Test", "vellora_thread_priority_worker", &log, 0);
    // Waits for the 0 to be recorded, so that the pause cannot hold it back.
    thread.actor().ask(&Worker::record, 0).get();
    thread.pause();
    for (int i = 1; i <= 3; ++i) {
        thread.actor().invoke(&Worker::record, i);
    }
    // Gives a worker that ignored the pause time to record 1 to 3 and fail the check below.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(log.snapshot(), (std::vector<int>{0}));
    thread.resume();
    thread.actor().ask(&Worker::record, 4).get();
    EXPECT_EQ(log.snapshot(), (std::vector<int>{0, 1, 2, 3, 4}));

    // Pausing and resuming again works the same.
    thread.pause();
    thread.actor().invoke(&Worker::record, 5);
    thread.resume();
    thread.actor().ask(&Worker::record, 6).get();
    EXPECT_EQ(log.snapshot(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Thread, DestroyingAPausedThreadResumesAndJoinsIt) {
    Journal log;
    {
        util::Thread<Worker> thread("Test", "vellora_thread_priority_worker", &log, 0);
        thread.pause();
        // With no resume() here, the 7 is recorded only if the thread's destructor delivers held
        // calls before it destroys the worker.
        thread.actor().invoke(&Worker::record, 7);
    }
    EXPECT_TRUE(log.destroyed);
    EXPECT_EQ(log.snapshot(), (std::vector<int>{7}));
}

TEST(Thread, ActorOfAGoneThreadDropsCalls) {
    Journal log;
    auto thread = std::make_unique<util::Thread<Worker>>("Test", "vellora_thread_priority_worker", &log, 0);
    auto actor = thread->actor();
    thread.reset();
    actor.invoke(&Worker::record, 1);
    try {
        actor.ask(&Worker::sum, 1, 1).get();
        ADD_FAILURE() << "asked a gone actor";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Actor has gone away");
    }
    EXPECT_TRUE(log.snapshot().empty());
}
