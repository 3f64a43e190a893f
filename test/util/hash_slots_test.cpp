/*
 * Exercises a fixed-capacity index that is given a hash and an item number, while the items
 * themselves stay with the caller. A lookup passes candidate numbers to a predicate, which decides
 * whether the item really matches, and it answers the capacity when nothing does. The cases cover
 * a full index, colliding hashes, constant evaluation and a capacity of zero.
 */
#include <vlr/util/hash_slots.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

using vlr::util::HashSlots;

namespace {

struct Item {
    std::uint64_t hash;
    int key;
};

template <std::size_t N>
std::size_t findKey(const HashSlots<N>& slots, const std::vector<Item>& items, int key) {
    // This must be the formula used when inserting, or the search would look for another hash. A
    // negative key wraps to a large unsigned value, which is well defined.
    const std::uint64_t hash = static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ull;
    return slots.find(hash, [&](std::size_t i) { return items[i].hash == hash && items[i].key == key; });
}

TEST(HashSlots, FindsEveryItemAndNothingElseWhenFull) {
    constexpr std::size_t capacity = 100;
    HashSlots<capacity> slots;
    std::vector<Item> items;
    for (int key = 0; key < static_cast<int>(capacity); ++key) {
        items.push_back({static_cast<std::uint64_t>(key) * 0x9e3779b97f4a7c15ull, key});
        ASSERT_TRUE(slots.insert(items.back().hash, items.size() - 1));
    }
    // Number 100 has no entry in items, so keeping it would let a later predicate read past the
    // vector.
    EXPECT_FALSE(slots.insert(7, capacity)) << "a full index takes no more";
    for (int key = 0; key < static_cast<int>(capacity); ++key) {
        EXPECT_EQ(findKey(slots, items, key), static_cast<std::size_t>(key));
    }
    for (int key : {-1, 100, 101, 1000}) {
        EXPECT_EQ(findKey(slots, items, key), capacity) << key;
    }
}

// Items under one hash, and hashes that share their start slot, are searched in the order placed.
TEST(HashSlots, CollidingItemsInTheOrderPlaced) {
    HashSlots<8> slots;
    // Items 0, 1 and 3 share hash 5, and item 2 differs from them only in bit 40.
    const std::array<std::uint64_t, 5> hashes = {5, 5, 5 + (1ull << 40), 5, 6};
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        ASSERT_TRUE(slots.insert(hashes[i], i));
    }
    EXPECT_EQ(slots.find(5, [&](std::size_t i) { return hashes[i] == 5; }), 0u);
    // Refusing item 0 must not end the search: it goes on to item 1.
    EXPECT_EQ(slots.find(5, [&](std::size_t i) { return hashes[i] == 5 && i > 0; }), 1u);
    EXPECT_EQ(slots.find(5, [&](std::size_t i) { return i == 3; }), 3u);
    EXPECT_EQ(slots.find(6, [&](std::size_t i) { return hashes[i] == 6; }), 4u);
    EXPECT_EQ(slots.find(5, [](std::size_t) { return false; }), 8u);
}

TEST(HashSlots, BuiltAtCompileTime) {
    constexpr auto slots = [] {
        HashSlots<3> built;
        built.insert(11, 0);
        built.insert(22, 1);
        return built;
    }();
    static_assert(slots.find(22, [](std::size_t i) { return i == 1; }) == 1);
    static_assert(slots.find(33, [](std::size_t) { return true; }) == 3);
    // With no capacity, 0 is the answer for nothing found, even though the predicate accepts
    // everything.
    EXPECT_EQ(HashSlots<0>().find(1, [](std::size_t) { return true; }), 0u);
}

} // namespace
