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
    std::set<UnwrappedTileID> set(sorted.rbegin(), sorted.rend());
    EXPECT_TRUE(std::equal(set.begin(), set.end(), sorted.begin(), sorted.end()));
}

TEST(TileID, OverscaledOrderIsOverscaledZoomFirst) {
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
    EXPECT_NE(id, OverscaledTileID(4, 1, 4, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 0, 4, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 3, 3, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 4, 2, 2));
    EXPECT_NE(id, OverscaledTileID(5, 1, 4, 3, 1));
}

TEST(TileID, Conversions) {
    const OverscaledTileID id(6, -1, 4, 3, 2);
    EXPECT_EQ(id.overscaleFactor(), 4u);
    EXPECT_EQ(id.toUnwrapped(), UnwrappedTileID(-1, {4, 3, 2}));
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
    EXPECT_EQ(overscaled.size(), 2u * 5 * 16);
    EXPECT_EQ(unwrapped.size(), 5u * 16);
    EXPECT_TRUE(overscaled.contains({3, -2, 2, 3, 3}));
    EXPECT_FALSE(overscaled.contains({4, 0, 2, 3, 3}));
    // The wrap does not enter an overscaled id's hash, but it does an unwrapped one's.
    EXPECT_EQ(OverscaledTileID(3, -2, 2, 1, 1).hash(), OverscaledTileID(3, 5, 2, 1, 1).hash());
    EXPECT_NE(UnwrappedTileID(-2, {2, 1, 1}).hash(), UnwrappedTileID(5, {2, 1, 1}).hash());
}
