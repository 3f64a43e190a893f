/*
 * Runs one long sequence of inserts and erases on a single GlyphIDs and compares its answer,
 * order, size and lookups with a table after each step. The rows build on each other, so adding,
 * removing or moving one changes what the later rows must expect.
 */
#include <vlr/text/glyph_dependencies.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

using namespace vlr;

namespace {

enum class Step { Insert, Erase };

} // namespace

// Each step's answer and the ids in order after it, through the places an id can go: past the
// last, before the first, between, and again.
TEST(GlyphIDs, StaysOrderedAndUniqueThroughInsertsAndErases) {
    struct Case {
        Step step;
        GlyphID id;
        // 1 when the step changed the set, 0 when the id was already there or was not found.
        std::size_t answer;
        std::vector<GlyphID> after;
    };
    // GlyphID{2} << 16 has no bits in its lower 16, so an id cut to 16 bits would become 0 and
    // sort first instead of last.
    const Case cases[] = {
        {Step::Insert, 0x41, 1, {0x41}},
        {Step::Insert, 0x6771, 1, {0x41, 0x6771}},
        {Step::Insert, 0x20, 1, {0x20, 0x41, 0x6771}},
        {Step::Insert, 0x4E2D, 1, {0x20, 0x41, 0x4E2D, 0x6771}},
        {Step::Insert, 0x6771, 0, {0x20, 0x41, 0x4E2D, 0x6771}},
        {Step::Insert, 0x41, 0, {0x20, 0x41, 0x4E2D, 0x6771}},
        {Step::Insert, 0x20, 0, {0x20, 0x41, 0x4E2D, 0x6771}},
        {Step::Insert, GlyphID{2} << 16, 1, {0x20, 0x41, 0x4E2D, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, 0x42, 0, {0x20, 0x41, 0x4E2D, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, GlyphID{3} << 16, 0, {0x20, 0x41, 0x4E2D, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, 0x10, 0, {0x20, 0x41, 0x4E2D, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, 0x4E2D, 1, {0x20, 0x41, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, 0x20, 1, {0x41, 0x6771, GlyphID{2} << 16}},
        {Step::Erase, GlyphID{2} << 16, 1, {0x41, 0x6771}},
        {Step::Erase, 0x41, 1, {0x6771}},
        {Step::Erase, 0x6771, 1, {}},
        {Step::Erase, 0x6771, 0, {}},
    };
    GlyphIDs ids;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The braces turn insert's answer into a size_t, so that both branches have one type and
        // compare with the same column.
        const std::size_t answer = c.step == Step::Insert ? std::size_t{ids.insert(c.id)} : ids.erase(c.id);
        EXPECT_EQ(answer, c.answer) << "step " << i;
        EXPECT_EQ(std::vector<GlyphID>(ids.begin(), ids.end()), c.after) << "step " << i;
        EXPECT_EQ(ids.size(), c.after.size()) << "step " << i;
        // 0x42 is never inserted, though it lies between ids that are.
        for (const GlyphID id : {GlyphID{0x20}, GlyphID{0x41}, GlyphID{0x42}, GlyphID{0x6771}}) {
            EXPECT_EQ(ids.contains(id), std::find(c.after.begin(), c.after.end(), id) != c.after.end())
                << "step " << i << ", id " << id;
        }
    }
    EXPECT_TRUE(ids.empty());
    // A list out of order and with a duplicate must end up equal to the sorted one.
    EXPECT_EQ((GlyphIDs{0x6771, 0x41, 0x41, 0x20}), (GlyphIDs{0x20, 0x41, 0x6771}));
}
