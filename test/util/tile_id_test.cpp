/*
 * Checks how unwrapped and overscaled tile ids order, compare, hash, convert and print. The
 * ordering tests list ids in their expected order and compare each pair both ways, so an index in
 * the list stands for a rank. The hash tests go from behaviour in sets to exact values, which
 * expectedHash works out separately. No state is shared between the tests.
 */
#include <vlr/util/tile_id.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

using namespace vlr;

TEST(TileID, UnwrappedOrderIsWrapFirst) {
    // Sorted order: wrap (signed), then z, x, y (unsigned).
    const std::vector<UnwrappedTileID> sorted = {
        {-2, {0, 0, 0}}, {-1, {0, 0, 0}}, {-1, {1, 1, 1}}, {-1, {20, 5, 5}}, {0, {0, 0, 0}},
        {0, {1, 0, 1}},  {0, {1, 1, 0}},  {0, {2, 0, 3}},  {1, {0, 0, 0}},
    };
    // Pairs are taken in both directions and with themselves, so the sign of compare must flip
    // when its operands swap: wrap -2 against -1 is negative, -1 against -2 positive.
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = 0; j < sorted.size(); ++j) {
            const int c = sorted[i].compare(sorted[j]);
            EXPECT_EQ(c < 0, i < j) << i << " vs " << j;
            EXPECT_EQ(c == 0, i == j) << i << " vs " << j;
            EXPECT_EQ(c > 0, i > j) << i << " vs " << j;
            EXPECT_EQ(sorted[i] < sorted[j], i < j);
            EXPECT_EQ(sorted[i] == sorted[j], i == j);
        }
    }
    // Filled in reverse, so the set's own ordering has to restore the list. Ids that wrongly
    // counted as equivalent would be dropped, and the four-iterator equal also fails on a
    // difference in length.
    std::set<UnwrappedTileID> set(sorted.rbegin(), sorted.rend());
    EXPECT_TRUE(std::equal(set.begin(), set.end(), sorted.begin(), sorted.end()));
}

TEST(TileID, OverscaledOrderIsOverscaledZoomFirst) {
    // The wrap ranks before the canonical zoom: {3, -5, 3, 7, 7} precedes {3, 0, 2, 3, 3} because
    // -5 < 0, although its zoom 3 is above 2.
    const std::vector<OverscaledTileID> sorted = {
        {0, 0, 0, 0, 0}, {1, -1, 1, 1, 1}, {1, 0, 0, 0, 0},  {1, 0, 1, 0, 1},
        {1, 0, 1, 1, 0}, {1, 2, 1, 0, 0},  {3, -5, 3, 7, 7}, {3, 0, 2, 3, 3},
    };
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = 0; j < sorted.size(); ++j) {
            EXPECT_EQ(sorted[i] < sorted[j], i < j) << i << " vs " << j;
            EXPECT_EQ(sorted[i] == sorted[j], i == j) << i << " vs " << j;
            EXPECT_EQ(sorted[i].compare(sorted[j]) == 0, i == j);
        }
    }
}

TEST(TileID, EqualityWeighsEveryField) {
    const OverscaledTileID id(5, 1, 4, 3, 2);
    EXPECT_EQ(id, OverscaledTileID(5, 1, CanonicalTileID(4, 3, 2)));
    // Each id from here on differs in just one field, so a field left out of the comparison shows
    // up on its own line.
    EXPECT_NE(id, OverscaledTileID(4, 1, 4, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 0, 4, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 3, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 4, 2, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 4, 3, 1));
}

TEST(TileID, Conversions) {
    const OverscaledTileID id(6, -1, 4, 3, 2);
    // Two zoom levels of overscaling, 6 - 4, give a factor of 2^2 = 4.
    EXPECT_EQ(id.overscaleFactor(), 4u);
    EXPECT_EQ(id.toUnwrapped(), UnwrappedTileID(-1, {4, 3, 2}));
    // An unwrapped id carries no overscaled zoom, so the way back has to be given the 6.
    EXPECT_EQ(id.toUnwrapped().overscaleTo(6), id);
    EXPECT_EQ(OverscaledTileID(4, 3, 2), OverscaledTileID(4, 0, 4, 3, 2));
    EXPECT_EQ(OverscaledTileID(4, 3, 2).overscaleFactor(), 1u);

    struct Case {
        uint8_t z;
        int64_t x;
        int16_t wrap;
        uint32_t column;
    };
    const Case cases[] = {
        {2, 0, 0, 0},   {2, 3, 0, 3},   {2, 4, 1, 0},   {2, -1, -1, 3},
        {2, -4, -1, 0}, {2, -5, -2, 3}, {0, -3, -3, 0},
    };
    for (const auto& c : cases) {
        // The shift gives row 1, or row 0 at zoom 0, where there is only one row. The wrap is x /
        // 2^z rounded down, not toward zero: at zoom 2, x = -5 gives wrap -2 and column 3, as -2 *
        // 4 + 3 = -5.
        const UnwrappedTileID unwrapped(c.z, c.x, 1u >> (c.z == 0));
        EXPECT_EQ(unwrapped.wrap, c.wrap) << c.x;
        EXPECT_EQ(unwrapped.canonical.x, c.column) << c.x;
        EXPECT_EQ(unwrapped.absoluteX(), c.x);
    }
}

TEST(TileID, HashesFollowEquality) {
    std::unordered_set<OverscaledTileID> overscaled;
    std::unordered_set<UnwrappedTileID> unwrapped;
    for (int16_t wrap = -2; wrap <= 2; ++wrap) {
        for (uint32_t x = 0; x < 4; ++x) {
            for (uint32_t y = 0; y < 4; ++y) {
                overscaled.insert({3, wrap, 2, x, y});
                overscaled.insert({2, wrap, 2, x, y});
                unwrapped.insert({wrap, {2, x, y}});
            }
        }
    }
    // Two overscaled zooms, five wraps and 16 tiles make 160 ids. The five wraps of a tile share a
    // hash, so equality alone keeps them apart.
    EXPECT_EQ(overscaled.size(), 2u * 5 * 16);
    EXPECT_EQ(unwrapped.size(), 5u * 16);
    EXPECT_TRUE(overscaled.contains({3, -2, 2, 3, 3}));
    EXPECT_FALSE(overscaled.contains({4, 0, 2, 3, 3}));
    // The wrap does not enter an overscaled id's hash, but it does an unwrapped one's.
    EXPECT_EQ(OverscaledTileID(3, -2, 2, 1, 1).hash(), OverscaledTileID(3, 5, 2, 1, 1).hash());
    EXPECT_NE(UnwrappedTileID(-2, {2, 1, 1}).hash(), UnwrappedTileID(5, {2, 1, 1}).hash());
}

TEST(TileID, OverscaledText) {
    EXPECT_EQ(util::toString(OverscaledTileID(4, 0, 3, 5, 2)), "3/5/2=>4");
    EXPECT_EQ(util::toString(OverscaledTileID(0, 0, 0)), "0/0/0=>0");
    // The wrap is not part of the text.
    EXPECT_EQ(util::toString(OverscaledTileID(25, -3, 22, 4194303, 17)), "22/4194303/17=>25");
}

namespace {

// The hash written out step by step, independently of the implementation.
uint64_t hashCombine(uint64_t s, uint64_t v) {
    return s ^ (v + 2654435769ull + (s << 6) + (s >> 2));
}

// Adding the constant to x equals hashCombine(0, x), since both shifts of 0 are 0. The return line
// starts a new combination from the finished tile hash in the same way before last goes in.
uint64_t expectedHash(uint32_t x, uint32_t y, uint8_t z, uint64_t last) {
    uint64_t h = uint64_t(x) + 2654435769ull;
    h = hashCombine(h, y);
    h = hashCombine(h, z);
    return hashCombine(h + 2654435769ull, last);
}

} // namespace

TEST(TileID, HashesFollowTheCombineFormula) {
    struct Case {
        int16_t wrap;
        uint8_t overscaledZ;
        uint8_t z;
        uint32_t x;
        uint32_t y;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},     {-1, 3, 2, 1, 3}, {1, 7, 7, 127, 0}, {-32768, 20, 18, 262143, 262143},
        {32767, 1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        const UnwrappedTileID unwrapped(c.wrap, {c.z, c.x, c.y});
        // A negative wrap enters sign-extended: -1 combines as 2^64 - 1.
        EXPECT_EQ(unwrapped.hash(), expectedHash(c.x, c.y, c.z, static_cast<uint64_t>(int64_t(c.wrap))))
            << c.wrap;
        const OverscaledTileID overscaled(c.overscaledZ, c.wrap, c.z, c.x, c.y);
        EXPECT_EQ(overscaled.hash(), expectedHash(c.x, c.y, c.z, c.overscaledZ)) << c.wrap;
    }
    EXPECT_EQ(UnwrappedTileID(-1, {0, 0, 0}).hash(), expectedHash(0, 0, 0, ~uint64_t(0)));
}

TEST(TileID, OverscaledZoomOrdersBeforeEverythingElse) {
    const OverscaledTileID low(3, 100, 3, 7, 7);
    const OverscaledTileID high(4, -100, 0, 0, 0);
    EXPECT_LT(low, high);
    EXPECT_FALSE(high < low);
    // Ids differing only in wrap share a hash and still order apart, wrap second.
    const OverscaledTileID west(4, -1, 4, 3, 3);
    // East has the smaller column and row, so only the wrap, -1 against 1, can put west first.
    const OverscaledTileID east(4, 1, 4, 0, 0);
    EXPECT_EQ(west.hash(), OverscaledTileID(4, 1, 4, 3, 3).hash());
    EXPECT_LT(west, east);
    EXPECT_NE(west, OverscaledTileID(4, 1, 4, 3, 3));
}
