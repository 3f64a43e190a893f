#include <vlr/util/brief_mutex.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using vlr::util::BriefMutex;

TEST(BriefMutex, ExcludesUnderContention) {
    // Sections short enough to be won by watching and long ones that send the
    // waiters to sleep: both must exclude, and every sleeper must wake.
    struct Case {
        const char* name;
        int work; // steps inside the section
    };
    for (const Case c : {Case{"short sections", 0}, Case{"long sections", 20000}}) {
        SCOPED_TRACE(c.name);
        BriefMutex mutex;
        std::atomic<int> inside{0};
        std::atomic<bool> overlapped{false};
        long long total = 0; // guarded by the mutex
        constexpr int threads = 4;
        const int rounds = c.work == 0 ? 20000 : 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < rounds; ++i) {
                    std::lock_guard<BriefMutex> lock(mutex);
                    if (inside.fetch_add(1) != 0) {
                        overlapped.store(true);
                    }
                    volatile int sink = 0;
                    for (int w = 0; w < c.work; ++w) {
                        sink = sink + w;
                    }
                    ++total;
                    inside.fetch_sub(1);
                }
            });
        }
        for (auto& worker : workers) {
            worker.join();
        }
        EXPECT_FALSE(overlapped.load());
        EXPECT_EQ(total, static_cast<long long>(threads) * rounds);
    }
}

TEST(BriefMutex, TryLockFailsWhileHeld) {
    BriefMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    std::thread other([&] { EXPECT_FALSE(mutex.try_lock()); });
    other.join();
    mutex.unlock();
    std::thread again([&] {
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
    });
    again.join();
}

TEST(BriefMutex, AWaiterIsLetInByUnlock) {
    BriefMutex mutex;
    mutex.lock();
    std::atomic<bool> started{false};
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        started.store(true);
        std::lock_guard<BriefMutex> lock(mutex);
        acquired.store(true);
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    // Spinning or already asleep, the waiter gets in once the holder lets go.
    EXPECT_FALSE(acquired.load());
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
}

} // namespace
