/*
 * Checks that ranges sort by block before face.
 */
#include <vlr/text/glyph_range.hpp>

#include <gtest/gtest.h>

using namespace vlr;

TEST(GlyphRange, OfAGlyphTakesItsBlockAndFace) {
    EXPECT_EQ(GlyphRange::of(0x41), (GlyphRange{0, 255, 0}));
    // Face 3 sits above the low 16 bits; 0x4E2D rounds down to 0x4E00.
    EXPECT_EQ(GlyphRange::of(0x3'4E2D), (GlyphRange{0x4E00, 0x4EFF, 3}));
    EXPECT_LT((GlyphRange{0, 255, 1}), (GlyphRange{256, 511, 0}));
    EXPECT_LT((GlyphRange{0, 255, 0}), (GlyphRange{0, 255, 1}));
}
