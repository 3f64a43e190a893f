#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace vlr::util {

namespace detail {
// Number of locks held on the referenced object, or -1 once it started dying.
using WeakLockCounter = std::atomic<std::int64_t>;
inline constexpr std::int64_t weakInvalidated = -1;
} // namespace detail

// Keeps the referenced object from finishing its destruction while held.
// Hold it for the length of one call into the object only: the object's
// destructor spins until every guard is gone.
class WeakPtrGuard {
public:
    WeakPtrGuard() = default;
    explicit WeakPtrGuard(std::shared_ptr<detail::WeakLockCounter> counter)
        : counter_(std::move(counter)) {}
    WeakPtrGuard(WeakPtrGuard&& other) noexcept
        : counter_(std::move(other.counter_)) {}
    WeakPtrGuard& operator=(WeakPtrGuard&& other) noexcept {
        if (this != &other) {
            release();
            counter_ = std::move(other.counter_);
        }
        return *this;
    }
    WeakPtrGuard(const WeakPtrGuard&) = delete;
    WeakPtrGuard& operator=(const WeakPtrGuard&) = delete;
    ~WeakPtrGuard() { release(); }

    explicit operator bool() const { return counter_ != nullptr; }

    void release() {
        if (!counter_) {
            return;
        }
        std::int64_t value = counter_->load(std::memory_order_relaxed);
        while (value != detail::weakInvalidated &&
               !counter_->compare_exchange_weak(value, value - 1, std::memory_order_release,
                                                std::memory_order_relaxed)) {
        }
        counter_.reset();
    }

private:
    std::shared_ptr<detail::WeakLockCounter> counter_;
};

// A reference that does not keep its object alive and can be locked for the
// length of a call. Any thread may copy, lock and test it.
template <typename T> class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(std::weak_ptr<detail::WeakLockCounter> counter, T* object)
        : counter_(std::move(counter))
        , object_(object) {}

    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    WeakPtr(const WeakPtr<U>& other)
        : counter_(other.counter_)
        , object_(other.object_) {}

    [[nodiscard]] WeakPtrGuard lock() const {
        auto shared = counter_.lock();
        if (!shared) {
            return {};
        }
        std::int64_t value = shared->load(std::memory_order_relaxed);
        while (value != detail::weakInvalidated &&
               !shared->compare_exchange_weak(value, value + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
        }
        if (value == detail::weakInvalidated) {
            return {};
        }
        return WeakPtrGuard(std::move(shared));
    }

    bool expired() const {
        auto shared = counter_.lock();
        return !shared || shared->load(std::memory_order_acquire) == detail::weakInvalidated;
    }

    // The object, or null once it is gone; only safe to use under a guard.
    T* get() const { return expired() ? nullptr : object_; }
    // The object under a guard this reference's lock gave, without looking
    // at the counter again: a held guard keeps the object alive.
    T* get(const WeakPtrGuard& guard) const { return guard ? object_ : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return !expired(); }

private:
    template <typename U> friend class WeakPtr;

    std::weak_ptr<detail::WeakLockCounter> counter_;
    T* object_ = nullptr;
};

// Lives inside the referenced object and hands out its weak references. The
// owner calls invalidateWeakPtrs first thing in its destructor, so that no
// call through a reference overlaps the rest of the destruction.
template <typename T> class WeakPtrFactory {
public:
    explicit WeakPtrFactory(T* object)
        : counter_(std::make_shared<detail::WeakLockCounter>(0))
        , object_(object) {}
    WeakPtrFactory(const WeakPtrFactory&) = delete;
    WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
    ~WeakPtrFactory() { invalidateWeakPtrs(); }

    WeakPtr<T> makeWeakPtr() const { return WeakPtr<T>(counter_, object_); }

    void invalidateWeakPtrs() {
        if (!counter_) {
            return;
        }
        std::int64_t expected = 0;
        while (!counter_->compare_exchange_weak(expected, detail::weakInvalidated, std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
            if (expected == detail::weakInvalidated) {
                break;
            }
            expected = 0;
            std::this_thread::yield();
        }
        counter_.reset();
    }

private:
    std::shared_ptr<detail::WeakLockCounter> counter_;
    T* object_;
};

} // namespace vlr::util
