#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vlr::util {

// An index of up to Capacity items of a table by their 64-bit hash, kept at most half full so
// that a probe ends within a slot or two: a search costs one hash and a compare, where halving
// a sorted table mispredicts a branch at every step. Built at compile time or once at start; the
// table keeps the items and says which one matches.
template <std::size_t Capacity> class HashSlots {
public:
    static_assert(Capacity < 0xffff, "slots hold an item's index in 16 bits");

    // Places item under hash; false when Capacity items are placed already.
    constexpr bool insert(std::uint64_t hash, std::size_t item) {
        if (size_ == Capacity) {
            return false;
        }
        std::size_t i = slotOf(hash);
        while (slots_[i] != 0) {
            i = (i + 1) & (slotCount - 1);
        }
        slots_[i] = static_cast<std::uint16_t>(item + 1);
        ++size_;
        return true;
    }

    // The first item placed under hash for which matches(item) holds, in the order of placing,
    // or Capacity when none does.
    template <class Matches> constexpr std::size_t find(std::uint64_t hash, Matches matches) const {
        for (std::size_t i = slotOf(hash);; i = (i + 1) & (slotCount - 1)) {
            const std::uint16_t slot = slots_[i];
            if (slot == 0) {
                return Capacity;
            }
            if (matches(static_cast<std::size_t>(slot - 1))) {
                return slot - 1;
            }
        }
    }

private:
    static constexpr std::size_t slotCount = std::bit_ceil(2 * Capacity + 1);

    static constexpr std::size_t slotOf(std::uint64_t hash) {
        return static_cast<std::size_t>(hash ^ (hash >> 32)) & (slotCount - 1);
    }

    std::array<std::uint16_t, slotCount> slots_{};
    std::size_t size_ = 0;
};

} // namespace vlr::util
