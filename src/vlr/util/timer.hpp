#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace vlr::util {

// Calls its callable on the thread that made it, once after the timeout and
// then every repeat interval unless that is zero. Durations are truncated to
// whole milliseconds. Destroying the timer stops it.
class Timer {
public:
    Timer();
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Replaces the callable and restarts the timer.
    void start(std::chrono::nanoseconds timeout, std::chrono::nanoseconds repeat,
               std::function<void()>&& callable);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Steady clock reading in seconds.
double monotonicSeconds();

} // namespace vlr::util
