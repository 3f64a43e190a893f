/*
 * Checks how tiles and their edge-crossing symbols are matched up across tile borders. A tile's
 * four neighbours come back in the fixed order above, below, left, right, each with a coordinate
 * shift. Symbols are ordered field by field down to the key hash, so the outcome does not depend
 * on the order they were collected in.
 */
#include <vlr/text/tile_placement.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vlr;
using namespace vlr::tile_placement;

TEST(TilePlacement, NeighboursAboveBelowLeftAndRight) {
    // The shift turns this tile's coordinates into the neighbour's: y = -10 here is -10 + 8192 =
    // 8182 in the tile above.
    const auto inner = neighbours(CanonicalTileID(3, 4, 5));
    EXPECT_EQ(inner[0].id, UnwrappedTileID(0, CanonicalTileID(3, 4, 4)));
    EXPECT_EQ(inner[0].shift, (std::array<float, 2>{0, 8192}));
    EXPECT_EQ(inner[1].id, UnwrappedTileID(0, CanonicalTileID(3, 4, 6)));
    EXPECT_EQ(inner[1].shift, (std::array<float, 2>{0, -8192}));
    EXPECT_EQ(inner[2].id, UnwrappedTileID(0, CanonicalTileID(3, 3, 5)));
    EXPECT_EQ(inner[2].shift, (std::array<float, 2>{8192, 0}));
    EXPECT_EQ(inner[3].id, UnwrappedTileID(0, CanonicalTileID(3, 5, 5)));
    EXPECT_EQ(inner[3].shift, (std::array<float, 2>{-8192, 0}));

    // At the world's corner: the row above row 0 is the last row, the row below the last stays
    // there, columns go on in the neighbouring world copies.
    const auto corner = neighbours(CanonicalTileID(3, 0, 0));
    EXPECT_EQ(corner[0].id, UnwrappedTileID(0, CanonicalTileID(3, 0, 7)));
    EXPECT_EQ(corner[2].id, UnwrappedTileID(-1, CanonicalTileID(3, 7, 0)));
    const auto far = neighbours(CanonicalTileID(3, 7, 7));
    EXPECT_EQ(far[1].id, UnwrappedTileID(0, CanonicalTileID(3, 7, 7)));
    EXPECT_EQ(far[3].id, UnwrappedTileID(1, CanonicalTileID(3, 0, 7)));
    const auto world = neighbours(CanonicalTileID(0, 0, 0));
    // Zoom 0 has a single tile, which is its own neighbour on all four sides; only the wrap tells
    // the left and right ones apart.
    for (const auto& n : world) {
        EXPECT_EQ(n.id.canonical, CanonicalTileID(0, 0, 0));
    }
    EXPECT_EQ(world[2].id.wrap, -1);
    EXPECT_EQ(world[3].id.wrap, 1);
}

TEST(TilePlacement, EdgeSymbolsInTheSameOrderEverywhere) {
    std::vector<EdgeSymbolOrder> symbols{
        {1, 2, 5, 10, 10, 1}, // a later bucket
        {0, 2, 5, 20, 10, 1}, // lower
        {0, 2, 5, 10, 20, 1}, // further right
        {0, 2, 5, 10, 10, 2}, // another key
        {0, 2, 5, 10, 10, 1}, // first by everything
        {0, 2, 9, 30, 30, 9}, // longer crossing
        {0, 3, 1, 40, 40, 9}, // more edges
    };
    // std::sort is not stable, so a tie could come out either way. Buckets ascend, then more edges
    // and longer crossings go first, then y, x and key hash ascend: {0, 3, 1, ...} precedes {0, 2,
    // 9, ...} despite its shorter crossing.
    std::sort(symbols.begin(), symbols.end());
    std::vector<std::uint64_t> hashes;
    std::vector<float> ys;
    for (const auto& s : symbols) {
        ys.push_back(s.anchorY);
        hashes.push_back(s.keyHash);
    }
    EXPECT_EQ(ys, (std::vector<float>{40, 30, 10, 10, 10, 20, 10}));
    EXPECT_EQ(symbols[2].anchorX, 10);
    EXPECT_EQ(symbols[2].keyHash, 1u);
    EXPECT_EQ(symbols[3].keyHash, 2u);
    EXPECT_EQ(symbols[4].anchorX, 20);
    EXPECT_EQ(symbols[6].bucketOrdinal, 1u);

    EXPECT_EQ(keyHash(u""), 0xcbf29ce484222325u);
    EXPECT_EQ(keyHash(u"a"), 0xaf63dc4c8601ec8cu);
    EXPECT_NE(keyHash(u"ab"), keyHash(u"ba"));
}
