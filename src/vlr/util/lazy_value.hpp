#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace vlr::util {

// A value derived from an object that does not change while threads share it, made by the first
// thread that asks; threads asking at once may each make it, and all get the first one stored.
// A copy of the object starts without it, as the copy is made to be changed.
template <class T> class LazyValue {
public:
    LazyValue() = default;
    LazyValue(const LazyValue&) {}
    LazyValue& operator=(const LazyValue&) = delete;
    ~LazyValue() { delete value_.load(std::memory_order_acquire); }

    template <class Make> const T& get(Make&& make) const {
        if (const T* value = value_.load(std::memory_order_acquire)) {
            return *value;
        }
        auto made = std::make_unique<T>(std::forward<Make>(make)());
        const T* expected = nullptr;
        if (value_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            return *made.release();
        }
        return *expected;
    }

    // Before the object changes, while no other thread can read it.
    void reset() { delete value_.exchange(nullptr, std::memory_order_acq_rel); }

private:
    mutable std::atomic<const T*> value_{nullptr};
};

} // namespace vlr::util
