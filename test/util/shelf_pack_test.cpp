/*
 * Checks how ShelfPack places rectangles on horizontal shelves, counts references to bins, reuses
 * freed space and grows its area. A shelf takes the height of the rectangle that opens it, and
 * later ones line up to the right while width remains. packOne answers an empty optional when
 * nothing fits; otherwise the tests compare the bin's position through at. Since every placement
 * depends on the earlier ones, the order of the calls is part of each expectation.
 */
#include <vlr/util/shelf_pack.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

using vlr::Size;
using vlr::util::ShelfPack;

namespace {

struct Placed {
    std::uint32_t x;
    std::uint32_t y;
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::optional<Placed> at(const std::optional<ShelfPack::Bin>& bin) {
    if (!bin) {
        return std::nullopt;
    }
    return Placed{bin->x, bin->y};
}

} // namespace

TEST(ShelfPack, ARectangleGoesOnTheShelfWhoseHeightWastesLeast) {
    struct Case {
        const char* name;
        std::vector<Size> before;
        Size next;
        std::optional<Placed> expected;
    };
    // In the closest height case the 54 wide rectangle leaves 10 pixels on shelf one (y 0, height
    // 30), 20x12 opens shelf two at y 30, and 20x20 is too high for it and opens shelf three at y
    // 42. The 10x15 rectangle would waste 15 rows on shelf one but 5 on shelf three, so it lands
    // at (20, 42).
    const Case cases[] = {
        {"a lower rectangle joins the only shelf", {{10, 10}}, {10, 5}, Placed{10, 0}},
        {"an exact height wins over an earlier, higher shelf",
         {{54, 20}, {20, 10}},
         {10, 10},
         Placed{20, 20}},
        {"the closest height wins", {{54, 30}, {20, 12}, {20, 20}}, {10, 15}, Placed{20, 42}},
        {"a higher rectangle opens a shelf below", {{10, 10}}, {10, 11}, Placed{0, 10}},
        {"a full shelf is passed over", {{60, 10}, {10, 10}}, {10, 10}, Placed{10, 10}},
        {"a rectangle wider than the area fits nowhere", {}, {65, 1}, std::nullopt},
        {"no room below the last shelf", {{10, 60}}, {60, 5}, std::nullopt},
        {"an empty rectangle is refused", {}, {0, 4}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShelfPack pack({64, 64});
        for (const Size& size : c.before) {
            ASSERT_TRUE(pack.packOne(size.width, size.height));
        }
        EXPECT_EQ(at(pack.packOne(c.next.width, c.next.height)), c.expected);
        EXPECT_EQ(pack.size(), (Size{64, 64})) << "no growth unless asked for";
    }
}

TEST(ShelfPack, BinsAreCountedUnderTheirIdsAndTheLastReferenceFreesTheSpace) {
    ShelfPack pack({64, 64});
    const auto first = pack.packOne(10, 10, 7);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, 7);
    EXPECT_EQ(first->refCount, 1u);

    // The size is ignored here because id 7 is already held: the call only adds a reference.
    const auto again = pack.packOne(30, 30, 7);
    ASSERT_TRUE(again);
    EXPECT_EQ(at(again), (Placed{0, 0}));
    EXPECT_EQ(again->w, 10u) << "a held id answers its own bin";
    EXPECT_EQ(again->refCount, 2u);
    EXPECT_EQ(pack.ref(7), 3u);
    EXPECT_EQ(pack.ref(8), 0u);

    EXPECT_EQ(pack.unref(7), 2u);
    EXPECT_EQ(pack.unref(7), 1u);
    EXPECT_EQ(pack.binCount(), 1u);
    EXPECT_EQ(pack.unref(7), 0u);
    EXPECT_EQ(pack.binCount(), 0u);
    EXPECT_FALSE(pack.getBin(7));
    EXPECT_EQ(pack.unref(7), 0u) << "a freed id is no longer held";

    // Ids given out without one come after every id seen.
    const auto automatic = pack.packOne(4, 4);
    ASSERT_TRUE(automatic);
    EXPECT_EQ(automatic->id, 8);
    EXPECT_EQ(at(automatic), (Placed{0, 0})) << "the freed space is taken again";
    // The reused bin keeps the full 10x10 space it was first given, although only 4x4 is asked for
    // now.
    EXPECT_EQ(automatic->maxW, 10u);
    EXPECT_EQ(automatic->maxH, 10u);
}

TEST(ShelfPack, FreedSpaceIsReusedExactFitFirstThenLeastWaste) {
    ShelfPack pack({64, 64});
    // Each bin holds its width of the 20 pixel high shelf.
    ASSERT_TRUE(pack.packOne(20, 20, 1)); // (0, 0)
    ASSERT_TRUE(pack.packOne(14, 20, 2)); // (20, 0)
    ASSERT_TRUE(pack.packOne(10, 10, 3)); // (34, 0)
    ASSERT_TRUE(pack.packOne(12, 12, 4)); // (44, 0)
    // The bins take 20 + 14 + 10 + 12 = 56 pixels of the shelf, leaving 8, too narrow for any of
    // the requests below; those must use freed space or a new shelf.
    pack.unref(1);
    pack.unref(2);
    pack.unref(3);
    pack.unref(4);

    EXPECT_EQ(at(pack.packOne(10, 20)), (Placed{34, 0})) << "an exact fit of the freed bin's space";
    // Wasted area decides: 240 - 121 = 119 for the 12 wide space against 159 for the 14 wide and
    // 279 for the 20 wide one.
    EXPECT_EQ(at(pack.packOne(11, 11)), (Placed{44, 0})) << "12 x 20 wastes less than 14 x 20";
    EXPECT_EQ(at(pack.packOne(11, 11)), (Placed{20, 0}));
    EXPECT_EQ(at(pack.packOne(21, 1)), (Placed{0, 20})) << "too wide for any freed bin";
}

TEST(ShelfPack, GrowthDoublesTheNarrowerSideUpToTheMaximum) {
    ShelfPack pack({64, 64}, {true, {256, 128}});
    EXPECT_EQ(at(pack.packOne(64, 64)), (Placed{0, 0}));
    EXPECT_EQ(at(pack.packOne(64, 64)), (Placed{64, 0}));
    EXPECT_EQ(pack.size(), (Size{128, 64})) << "a square area grows wider";
    EXPECT_EQ(at(pack.packOne(64, 64)), (Placed{0, 64}));
    EXPECT_EQ(pack.size(), (Size{128, 128})) << "then higher";
    EXPECT_EQ(at(pack.packOne(128, 64)), (Placed{128, 0}));
    EXPECT_EQ(pack.size(), (Size{256, 128}));
    // The lower shelf is occupied up to x 64, and 64 + 192 = 256 fills it to the edge.
    EXPECT_EQ(at(pack.packOne(192, 64)), (Placed{64, 64}));

    // Both sides are at their maximum: nothing more fits, and nothing grows past it.
    EXPECT_FALSE(pack.packOne(64, 64));
    EXPECT_FALSE(pack.packOne(300, 1));
    EXPECT_EQ(pack.size(), (Size{256, 128}));
    EXPECT_FALSE(pack.resize({512, 128}));
    EXPECT_FALSE(pack.resize({128, 128})) << "it never shrinks";
}

TEST(ShelfPack, ARectangleLargerThanTheAreaGrowsItAtOnce) {
    ShelfPack pack({64, 64}, {true, {65535, 65535}});
    EXPECT_EQ(at(pack.packOne(300, 10)), (Placed{0, 0}));
    // The width doubles from the requested 300, not from 64, which would have led to 512; the
    // height already suffices and stays.
    EXPECT_EQ(pack.size(), (Size{600, 64}));

    ShelfPack capped({64, 64}, {true, {100, 100}});
    EXPECT_FALSE(capped.packOne(101, 1));
    EXPECT_EQ(capped.size(), (Size{64, 64})) << "no growth that cannot help";
    // Doubling 100 would give 200, so the maximum caps both sides at 100.
    EXPECT_TRUE(capped.packOne(100, 100));
    EXPECT_EQ(capped.size(), (Size{100, 100}));
}
