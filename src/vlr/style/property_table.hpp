#pragma once

#include <vlr/util/fnv1a.hpp>
#include <vlr/util/hash_slots.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlr::style {

using util::fnv1a64;

// One settable name of a layer type and its dense property id.
struct PropertyTableEntry {
    const char* name;
    std::uint8_t id;
    std::uint64_t hash;
};

namespace detail {

constexpr bool entryLess(std::uint64_t hashA, std::string_view nameA, std::uint64_t hashB,
                         std::string_view nameB) {
    return hashA < hashB || (hashA == hashB && nameA < nameB);
}

} // namespace detail

// A layer type's names, sorted by (hash, name), and found through a hash index built at compile
// time without building strings or maps.
template <std::size_t N> class PropertyTable {
public:
    constexpr explicit PropertyTable(std::array<PropertyTableEntry, N> entries)
        : entries_(entries) {
        std::sort(entries_.begin(), entries_.end(),
                  [](const PropertyTableEntry& a, const PropertyTableEntry& b) {
                      return detail::entryLess(a.hash, a.name, b.hash, b.name);
                  });
        for (std::size_t k = 0; k < N; ++k) {
            lengths_[k] = std::char_traits<char>::length(entries_[k].name);
            slots_.insert(entries_[k].hash, k);
        }
    }

    // The entry of a name, or null when the type has no such name.
    constexpr const PropertyTableEntry* find(std::string_view name) const {
        const std::uint64_t hash = fnv1a64(name);
        const std::size_t found = slots_.find(hash, [&](std::size_t k) {
            return entries_[k].hash == hash && std::string_view(entries_[k].name, lengths_[k]) == name;
        });
        return found < N ? &entries_[found] : nullptr;
    }

    constexpr const std::array<PropertyTableEntry, N>& entries() const { return entries_; }
    constexpr auto begin() const { return entries_.begin(); }
    constexpr auto end() const { return entries_.end(); }
    static constexpr std::size_t size() { return N; }

private:
    std::array<PropertyTableEntry, N> entries_;
    std::array<std::size_t, N> lengths_{};
    util::HashSlots<N> slots_;
};

} // namespace vlr::style
