#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vlr::util {

// A first-in, first-out queue in one growing ring of slots. Unlike a deque it
// allocates nothing while it stays within the capacity it reached, so a
// producer and a consumer on two threads do not hand blocks of memory to each
// other's allocator as the queue moves along. Once drained, a ring grown past
// a burst gives its memory back. Not thread-safe.
template <typename T> class RingQueue {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return slots_.size(); }

    void push(T&& value) {
        if (size_ == slots_.size()) {
            grow();
        }
        slots_[(head_ + size_) & (slots_.size() - 1)] = std::move(value);
        ++size_;
    }

    // Moves the front element out; the slot is left holding a fresh value, so
    // that what the element owns goes with it.
    T takeFront() {
        T value = std::exchange(slots_[head_], T());
        head_ = (head_ + 1) & (slots_.size() - 1);
        if (--size_ == 0) {
            head_ = 0;
            if (slots_.size() > keptCapacity) {
                slots_ = std::vector<T>();
            }
        }
        return value;
    }

    // The capacity a drained ring keeps; beyond it, a drained ring is freed.
    static constexpr std::size_t keptCapacity = 256;

private:
    void grow() {
        std::vector<T> grown(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i) {
            grown[i] = std::move(slots_[(head_ + i) & (slots_.size() - 1)]);
        }
        slots_ = std::move(grown);
        head_ = 0;
    }

    // A power of two in size, so that positions wrap with a mask.
    std::vector<T> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace vlr::util
