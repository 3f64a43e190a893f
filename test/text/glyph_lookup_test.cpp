/*
 * Compares GlyphLookup with the glyph and position maps it is built on, for two font stacks and
 * one unknown. Answers are compared by address, so the lookup has to point into those maps and not
 * to copies. The maps are therefore filled completely before the lookup is made and stay unchanged
 * while it is used.
 */
#include <vlr/text/glyph_lookup.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vlr;

namespace {

// Placed glyphs have a position and metrics, unplaced ones metrics only, and missing ones neither.
enum class Kind { Placed, Unplaced, Missing };

} // namespace

// Each id is asked twice, the font stacks taking turns, so that answers kept in a table are checked
// against the maps as well as the first answers.
TEST(GlyphLookup, AnswersAsTheGlyphMapsDoOnEveryLookUp) {
    // The face sits above the lower 16 bits: face | u'a' is 0x10061 and u'a' is 0x61. A table that
    // dropped the upper bits would mix up the two.
    const GlyphID face = GlyphID{1} << 16;
    test::GlyphFixture sans;
    sans.add(u'a', {10, 12, 1, -5, 11})
        .add(u'b', {9, 12, 0, -5, 10}, false)
        .add(0xFF, {8, 8, 0, -4, 9})
        .add(0x100, {8, 8, 0, -4, 12}, false)
        .add(0x416, {12, 14, 1, -6, 14})
        .add(face | u'a', {11, 13, 0, -5, 13});
    // A glyph the manager could not get.
    sans.glyphs[sans.hash()][u'c'] = std::nullopt;

    test::GlyphFixture other;
    other.fontStack = {"Other Sans"};
    other.add(u'a', {20, 20, 2, -8, 21}).add(u'b', {19, 20, 2, -8, 20});
    // The second stack's maps go beside the first's, as a tile holds them.
    sans.glyphs.insert(other.glyphs.begin(), other.glyphs.end());
    sans.positions.insert(other.positions.begin(), other.positions.end());
    // Neither map has an entry for this hash, yet the lookup must still hand out a stack that
    // finds nothing.
    const FontStackHash unknownStack = FontStackHasher()({"Unknown Sans"});

    struct Case {
        const char* row;
        FontStackHash stack;
        GlyphID id;
        Kind kind;
    };
    const Case cases[] = {
        {"placed", sans.hash(), u'a', Kind::Placed},
        {"not placed in the atlas", sans.hash(), u'b', Kind::Unplaced},
        {"another stack's glyph of the same id", other.hash(), u'a', Kind::Placed},
        {"empty", sans.hash(), u'c', Kind::Missing},
        {"absent", sans.hash(), u'd', Kind::Missing},
        {"absent from another stack", other.hash(), u'c', Kind::Missing},
        {"last of the table", sans.hash(), 0xFF, Kind::Placed},
        {"first beyond the table", sans.hash(), 0x100, Kind::Unplaced},
        {"Cyrillic", sans.hash(), 0x416, Kind::Placed},
        {"of a font face", sans.hash(), face | u'a', Kind::Placed},
        {"of a font face, absent", sans.hash(), face | u'b', Kind::Missing},
        {"an unknown stack", unknownStack, u'a', Kind::Missing},
        {"placed again after other stacks", sans.hash(), u'a', Kind::Placed},
        {"placed in another stack only", other.hash(), u'b', Kind::Placed},
    };

    GlyphLookup lookup(sans.glyphs, sans.positions);
    // The second pass repeats every row, including the missing ones, so an absent glyph must stay
    // absent when asked again.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            const std::string row = std::string(c.row) + (pass == 0 ? "" : ", asked again");
            GlyphLookup::Stack& stack = lookup.stack(c.stack);
            const GlyphLookup::Found found = lookup.find(stack, c.id);
            switch (c.kind) {
            case Kind::Placed: {
                const GlyphPosition& position = sans.positions.at(c.stack).at(c.id);
                EXPECT_EQ(found.position, &position) << row;
                // The glyph map holds equal metrics for this id, so only the address shows that
                // they come from the position.
                EXPECT_EQ(found.metrics, &position.metrics) << row;
                break;
            }
            case Kind::Unplaced: {
                EXPECT_EQ(found.position, nullptr) << row;
                // Without a position the metrics come from the glyph itself.
                EXPECT_EQ(found.metrics, &(*sans.glyphs.at(c.stack).at(c.id))->metrics) << row;
                break;
            }
            case Kind::Missing:
                EXPECT_EQ(found.position, nullptr) << row;
                EXPECT_EQ(found.metrics, nullptr) << row;
                break;
            }
        }
    }
}
