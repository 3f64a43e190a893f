/*
 * Runs a callback once after a timeout and then, if a repeat interval is given, at that interval.
 * Timer converts its durations to milliseconds for Impl, whose QTimer starts as a single shot
 * until timerFired() switches it to repeating. The thread that owns the timer must run a Qt event
 * loop for it to fire.
 */
#include "timer_impl.hpp"

#include <chrono>

namespace vlr::util {

Timer::Impl::Impl() {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Impl::timerFired);
}

void Timer::Impl::start(std::int64_t timeoutMs, std::int64_t repeatMs, std::function<void()>&& callable) {
    repeat_ = repeatMs;
    callback_ = std::move(callable);
    timer_.setSingleShot(true);
    timer_.start(std::chrono::milliseconds(timeoutMs));
}

void Timer::Impl::timerFired() {
    // Rearmed before the callback so that its running time does not stretch
    // the interval.
    if (repeat_ != 0) {
        timer_.setSingleShot(false);
        timer_.start(std::chrono::milliseconds(repeat_));
    }
    callback_();
}

Timer::Timer()
    : impl_(std::make_unique<Impl>()) {}

Timer::~Timer() = default;

void Timer::start(std::chrono::nanoseconds timeout, std::chrono::nanoseconds repeat,
                  std::function<void()>&& callable) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // The cast truncates: 1.9 ms becomes 1 ms, and a repeat below 1 ms becomes 0, which means no
    // repeat.
    impl_->start(duration_cast<milliseconds>(timeout).count(), duration_cast<milliseconds>(repeat).count(),
                 std::move(callable));
}

double monotonicSeconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) / 1e9;
}

} // namespace vlr::util
