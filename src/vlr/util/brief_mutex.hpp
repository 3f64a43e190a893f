#pragma once

#include <vlr/util/cpu_relax.hpp>

#include <atomic>
#include <cstdint>

namespace vlr::util {

// A mutex for sections of a few instructions that two threads take in turn
// (a queue's push and pop). A contended std::mutex puts the loser to sleep at
// once, and the holder, gone a moment later, pays a system call to wake it;
// this one first watches the lock for a short while and sleeps only when the
// holder takes longer. Three states, as in the classic futex mutex: free,
// locked, locked with sleepers (only then does unlock wake anybody).
// Meets the standard Lockable requirements.
class BriefMutex {
public:
    BriefMutex() = default;
    BriefMutex(const BriefMutex&) = delete;
    BriefMutex& operator=(const BriefMutex&) = delete;

    void lock() {
        std::uint32_t expected = free;
        if (word.compare_exchange_strong(expected, locked, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            return;
        }
        lockContended();
    }

    bool try_lock() {
        std::uint32_t expected = free;
        return word.compare_exchange_strong(expected, locked, std::memory_order_acquire,
                                            std::memory_order_relaxed);
    }

    void unlock() {
        if (word.exchange(free, std::memory_order_release) == sleeping) {
            word.notify_one();
        }
    }

private:
    enum : std::uint32_t { free = 0, locked = 1, sleeping = 2 };
    static constexpr int spins = 200;

    void lockContended() {
        for (int i = 0; i < spins; ++i) {
            // Read first: only try when the lock looks free, so that waiting
            // does not pull the line away from the holder.
            if (word.load(std::memory_order_relaxed) == free && try_lock()) {
                return;
            }
            cpuRelax();
        }
        // From here on the lock is taken as "with sleepers", so whoever
        // unlocks next wakes one, perhaps needlessly.
        while (word.exchange(sleeping, std::memory_order_acquire) != free) {
            word.wait(sleeping, std::memory_order_relaxed);
        }
    }

    std::atomic<std::uint32_t> word{free};
};

} // namespace vlr::util
