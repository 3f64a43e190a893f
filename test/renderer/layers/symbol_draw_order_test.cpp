#include <vlr/renderer/layers/symbol_draw_order.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

using namespace vlr;

TEST(SymbolDrawOrder, KeyThenIconsBeforeTextThenTile) {
    const UnwrappedTileID left(0, {3, 2, 4});
    const UnwrappedTileID right(0, {3, 3, 4});
    const UnwrappedTileID nextWorld(1, {3, 0, 0});
    struct Group {
        SymbolDrawOrder order;
        int made;
    };
    // In the order they were made: tile by tile, icons before text within a tile.
    std::vector<Group> groups{{{2, false, right}, 0},    {{1, true, right}, 1}, {{1, false, nextWorld}, 2},
                              {{1, true, left}, 3},      {{1, false, left}, 4}, {{1, false, left}, 5},
                              {{-3, true, nextWorld}, 6}};
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return drawsBefore(a.order, b.order); });
    std::vector<int> made;
    for (const Group& g : groups) {
        made.push_back(g.made);
    }
    // Key -3 first; at key 1 the icons (left's two in the order made, then the next world's),
    // then the texts by tile; key 2 last.
    EXPECT_EQ(made, (std::vector<int>{6, 4, 5, 2, 3, 1, 0}));
}

TEST(SymbolDrawOrder, PriorityFollowsTheKeyAndPutsTextAfterIcons) {
    const float keys[] = {
        -std::numeric_limits<float>::infinity(), -1e6f, -2.5f, -1e-30f, 0.0f, 1e-30f, 1.0f, 1.5f, 3e7f,
        std::numeric_limits<float>::infinity()};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_LT(symbolDrawPriority(keys[i], false), symbolDrawPriority(keys[i], true)) << keys[i];
        if (i + 1 < std::size(keys)) {
            EXPECT_LT(symbolDrawPriority(keys[i], true), symbolDrawPriority(keys[i + 1], false)) << keys[i];
        }
    }
    EXPECT_EQ(symbolDrawPriority(-0.0f, true), symbolDrawPriority(0.0f, true));
}
