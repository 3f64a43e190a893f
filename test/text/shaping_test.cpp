/*
 * Checks how tagged text becomes lines of placed glyphs, from choosing line breaks and trimming to
 * justification, anchoring and the final box. A test fills a glyph fixture with advances, builds a
 * TaggedString from one or more sections, and calls shapeText directly or through a small function
 * object with default arguments. Most expected positions follow by adding advances from left to
 * right and then shifting the block to its anchor. The sizes are on a scale where one em is 24.
 * The last test uses real glyph metrics read from font range files, and the others use made-up
 * round ones.
 */
#include <vlr/text/glyph_range_format.hpp>
#include <vlr/text/shaping.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace vlr;
using style::TextJustifyType;
using style::TextVariableAnchorType;

namespace {

// Holds the arguments of shapeText with defaults, so that a test states only what it changes. A
// maxWidth of 0 means that lines are never broken. With both text sizes at 24 and a section scale
// of 1, advances are used unscaled.
struct Shape {
    TextVariableAnchorType anchor = TextVariableAnchorType::Center;
    TextJustifyType justify = TextJustifyType::Center;
    std::array<float, 2> translate{0.0f, 0.0f};
    WritingModeType writingMode = WritingModeType::Horizontal;
    float maxWidth = 0.0f;
    float lineHeight = 24.0f;
    float spacing = 0.0f;
    float layoutTextSize = 24.0f;
    float textSize = 24.0f;
    bool allowVerticalPlacement = false;
    ImagePositions images;

    ShapedText operator()(const TaggedString& text, const test::GlyphFixture& glyphs) const {
        // A new BiDi for each call, so no state passes from one shaping to the next.
        BiDi bidi;
        return shapeText(text, anchor, justify, translate, writingMode, bidi, glyphs.glyphs, glyphs.positions,
                         maxWidth, lineHeight, spacing, layoutTextSize, textSize, images,
                         allowVerticalPlacement);
    }
};

// One section with the fixture's own font stack. The stack has to be the one the glyphs were added
// under, or the lookup finds nothing.
TaggedString plain(const test::GlyphFixture& glyphs, const std::u16string& text, double scale = 1.0) {
    TaggedString tagged;
    tagged.appendText(text, scale, glyphs.fontStack, 0, true, std::nullopt);
    return tagged;
}

std::u16string lineText(const ShapedLine& line) {
    std::u16string text;
    for (const PlacedGlyph& glyph : line.glyphs) {
        // Keeps the low 16 bits, which are the code unit. The bits above hold the face key of
        // glyphs from a font face, so such glyphs read as plain text here and their key must be
        // checked apart.
        text.push_back(static_cast<char16_t>(glyph.glyph & 0xFFFF));
    }
    return text;
}

struct At {
    float x;
    float y;
};

void expectPositions(const ShapedLine& line, const std::vector<At>& expected) {
    // The sizes must match before the loop indexes both lists. A failed assertion leaves only this
    // helper, and the test that called it goes on.
    ASSERT_EQ(line.glyphs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(line.glyphs[i].x, expected[i].x) << "glyph " << i;
        EXPECT_FLOAT_EQ(line.glyphs[i].y, expected[i].y) << "glyph " << i;
    }
}

void expectBox(const ShapedText& shaped, float top, float bottom, float left, float right) {
    EXPECT_FLOAT_EQ(shaped.top, top);
    EXPECT_FLOAT_EQ(shaped.bottom, bottom);
    EXPECT_FLOAT_EQ(shaped.left, left);
    EXPECT_FLOAT_EQ(shaped.right, right);
}

// The demo's glyph ranges of DejaVu Sans for these ranges, as the glyph manager would hold them.
test::GlyphFixture demoGlyphs(std::initializer_list<std::uint16_t> rangeStarts) {
    test::GlyphFixture glyphs;
    glyphs.fontStack = {"DejaVu Sans"};
    // A range covers 256 code points and is named by its first and last one, such as 0-255 or
    // 1536-1791.
    for (const std::uint16_t first : rangeStarts) {
        const std::string name = std::to_string(first) + "-" + std::to_string(first + 255) + ".pbf";
        std::ifstream file(std::string(VELLORA_DEMO_DIR) + "/fonts/DejaVu Sans/" + name, std::ios::binary);
        std::stringstream data;
        data << file.rdbuf();
        const auto parsed =
            parseGlyphRange(GlyphRange{first, static_cast<std::uint16_t>(first + 255), 0}, data.str());
        // A range that gives no glyphs is reported with its file name, since otherwise it would
        // show up later as puzzling differences in positions.
        EXPECT_FALSE(parsed.empty()) << name;
        for (const Glyph& glyph : parsed) {
            // The last argument gives the glyph no atlas place. Shaping needs just the metrics for
            // its positions.
            glyphs.add(glyph.id, glyph.metrics, false);
        }
    }
    return glyphs;
}

// With each advance at 10, a line's width is ten times its number of characters. The newline has
// no glyph here; a test that wants one adds it.
test::GlyphFixture tens() {
    test::GlyphFixture glyphs;
    for (char16_t c : std::u16string(u"abcdefgh ")) {
        glyphs.advance(c, 10);
    }
    return glyphs;
}

} // namespace

TEST(Shaping, AlignmentOfAnchor) {
    using A = TextVariableAnchorType;
    // The pair is the share of the block that lies before the anchor: 0 for left or top, 0.5 for
    // the centre, 1 for right or bottom. A value that names no anchor falls back to the centre.
    const std::pair<A, std::pair<float, float>> table[] = {
        {A::Center, {0.5f, 0.5f}},      {A::Left, {0.0f, 0.5f}},
        {A::Right, {1.0f, 0.5f}},       {A::Top, {0.5f, 0.0f}},
        {A::Bottom, {0.5f, 1.0f}},      {A::TopLeft, {0.0f, 0.0f}},
        {A::TopRight, {1.0f, 0.0f}},    {A::BottomLeft, {0.0f, 1.0f}},
        {A::BottomRight, {1.0f, 1.0f}}, {static_cast<A>(42), {0.5f, 0.5f}},
    };
    for (const auto& [anchor, alignment] : table) {
        EXPECT_EQ(alignmentOfAnchor(anchor), alignment) << static_cast<int>(anchor);
    }
}

TEST(Shaping, TwoLettersCentred) {
    test::GlyphFixture glyphs;
    glyphs.advance(u'a', 10).advance(u'b', 12);
    Shape shape;
    // The translation moves the box but not the glyph positions, which are the same as they would
    // be without it. Code that draws the glyphs has to add it itself.
    shape.translate = {5.0f, 7.0f};
    const ShapedText shaped = shape(plain(glyphs, u"ab"), glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    // a at 0 and b at 10, moved by half the line width 22.
    expectPositions(shaped.lines[0], {{-11.0f, -17.0f}, {-1.0f, -17.0f}});
    // The box is as wide as the advances, 10 + 12, and one line height of 24 high, whatever the
    // size of the bitmaps.
    expectBox(shaped, 7.0f - 12.0f, 7.0f + 12.0f, 5.0f - 11.0f, 5.0f + 11.0f);
    EXPECT_EQ(shaped.writingMode, WritingModeType::Horizontal);
    EXPECT_FALSE(shaped.hasImages);
    EXPECT_FALSE(shaped.hasUprightGlyphs);
    EXPECT_EQ(shaped.lines[0].glyphs[0].font, glyphs.hash());
    EXPECT_EQ(shaped.lines[0].glyphs[1].rect, (AtlasRect{18, 0, 18, 18}));
}

TEST(Shaping, TwoWordsBreakIntoTwoLines) {
    const auto glyphs = tens();
    Shape shape;
    // The text is 90 wide and so needs two lines. The break falls at the space, which is the only
    // place that allows one.
    shape.maxWidth = 60.0f;
    shape.justify = TextJustifyType::Left;
    shape.anchor = TextVariableAnchorType::TopLeft;
    const ShapedText shaped = shape(plain(glyphs, u"abcd efgh"), glyphs);
    ASSERT_EQ(shaped.lines.size(), 2u);
    // The space is trimmed from the end of the first line.
    EXPECT_EQ(lineText(shaped.lines[0]), u"abcd");
    EXPECT_EQ(lineText(shaped.lines[1]), u"efgh");
    // Top-left: a one-em line height shifts the lines by half of it.
    EXPECT_FLOAT_EQ(shaped.lines[0].glyphs[0].y, -5.0f);
    EXPECT_FLOAT_EQ(shaped.lines[1].glyphs[3].x, 30.0f);
    // One line height below the first line: -5 + 24.
    EXPECT_FLOAT_EQ(shaped.lines[1].glyphs[3].y, 19.0f);
    expectBox(shaped, 0.0f, 48.0f, 0.0f, 40.0f);
}

TEST(Shaping, NewlinesAndMaximumWidth) {
    auto glyphs = tens();
    struct Case {
        const char* name;
        bool newlineGlyph;
        float maxWidth;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        // Without breaking the newline stays in the line and is placed only if it has a glyph.
        {"no breaking, no newline glyph", false, 0.0f, {u"ab\ncd"}},
        {"no breaking", true, 0.0f, {u"ab\ncd"}},
        // Any positive width breaks after it, and trimming takes it off the first line.
        {"breaking", true, 1000.0f, {u"ab", u"cd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own copy, so the newline glyph added for one doesn't reach the
        // next.
        test::GlyphFixture fixture = glyphs;
        if (c.newlineGlyph) {
            // An advance of 0 keeps the newline from widening the line it stays in.
            fixture.advance(u'\n', 0);
        }
        Shape shape;
        shape.maxWidth = c.maxWidth;
        const ShapedText shaped = shape(plain(fixture, u"ab\ncd"), fixture);
        ASSERT_EQ(shaped.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            std::u16string expected = c.lines[i];
            // A character without a glyph is never placed, so the expected text has to lose it
            // too.
            if (!c.newlineGlyph) {
                std::erase(expected, u'\n');
            }
            EXPECT_EQ(lineText(shaped.lines[i]), expected);
        }
    }
}

TEST(Shaping, OneLineLabelsAreTrimmedWhetherOrNotTheyMayBreak) {
    const auto glyphs = tens();
    struct Case {
        const char16_t* text;
        float maxWidth;
        std::u16string line;
    };
    const Case cases[] = {
        {u"ab", 0.0f, u"ab"},
        {u"ab", 1000.0f, u"ab"},
        {u" ab ", 0.0f, u"ab"},
        {u"ab  ", 1000.0f, u"ab"},
        {u"a b", 1000.0f, u"a b"},
        {u"   ", 0.0f, std::u16string()},
        {u" ", 1000.0f, std::u16string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Shape shape;
        shape.maxWidth = c.maxWidth;
        const ShapedText shaped = shape(plain(glyphs, c.text), glyphs);
        // Text made of spaces alone still gives one line, which is then trimmed to nothing. An
        // empty string gives no line at all.
        ASSERT_EQ(shaped.lines.size(), 1u);
        EXPECT_EQ(lineText(shaped.lines[0]), c.line);
        // Centred on the anchor: whitespace left on either end would widen or shift the box.
        const float half = 5.0f * static_cast<float>(c.line.size());
        EXPECT_FLOAT_EQ(shaped.left, -half);
        EXPECT_FLOAT_EQ(shaped.right, half);
        // A line trimmed to nothing has no first glyph to look at.
        if (!c.line.empty()) {
            EXPECT_FLOAT_EQ(shaped.lines[0].glyphs.front().x, -half);
        }
    }
}

TEST(Shaping, OneLineIsOneLineAdvanceHigh) {
    const auto glyphs = tens();
    Shape shape;
    shape.lineHeight = 28.8f;
    const ShapedText shaped = shape(plain(glyphs, u"abcd", 1.5), glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    // The line height is scaled by the section: 28.8 * 1.5 = 43.2.
    EXPECT_FLOAT_EQ(shaped.bottom - shaped.top, 28.8f * 1.5f);
    // How far the largest scale goes beyond one em: (1.5 - 1) * 24. It depends on the em and not
    // on the line height of 28.8.
    EXPECT_FLOAT_EQ(shaped.lines[0].lineOffset, 12.0f);
}

TEST(Shaping, AnEmptyStringHasNoLines) {
    const auto glyphs = tens();
    Shape shape;
    shape.translate = {3.0f, -4.0f};
    const ShapedText shaped = shape(TaggedString(), glyphs);
    EXPECT_TRUE(shaped.lines.empty());
    EXPECT_FALSE(shaped.hasImages);
    EXPECT_FALSE(shaped.hasUprightGlyphs);
    // Without lines the box shrinks to a point at the translation, instead of staying at the
    // origin.
    expectBox(shaped, -4.0f, -4.0f, 3.0f, 3.0f);
}

TEST(Shaping, JustificationAlignsLineEdges) {
    const auto glyphs = tens();
    // "abc" then "defgh": the lines are 30 and 50 wide.
    struct Case {
        TextJustifyType justify;
        std::vector<float> lineStarts;
    };
    // The block is as wide as its longest line, 50, and is centred from -25 to 25. The first line
    // has 20 to spare: none of it goes before the text for Left, 10 for Center and 20 for Right.
    const Case cases[] = {
        {TextJustifyType::Left, {-25.0f, -25.0f}},
        {TextJustifyType::Center, {-15.0f, -25.0f}},
        {TextJustifyType::Right, {-5.0f, -25.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.justify));
        Shape shape;
        shape.justify = c.justify;
        shape.maxWidth = 60.0f;
        const ShapedText shaped = shape(plain(glyphs, u"abc defgh"), glyphs);
        ASSERT_EQ(shaped.lines.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_FLOAT_EQ(shaped.lines[i].glyphs.front().x, c.lineStarts[i]);
        }
        // Justification moves lines within the block, so the box is the same in all three cases.
        expectBox(shaped, -24.0f, 24.0f, -25.0f, 25.0f);
    }
}

TEST(Shaping, AnImageTallerThanTheTextPushesItsLineDown) {
    auto glyphs = tens();
    Shape shape;
    shape.justify = TextJustifyType::Left;
    shape.anchor = TextVariableAnchorType::Left;
    // 40 × 48 pixels at ratio 1, text size 24: image scale 1, 24 above a one-em line.
    shape.images["tall"] = test::imagePosition(40, 48, 1.0f, 7, 9);
    TaggedString text = plain(glyphs, u"a");
    text.appendImage("tall");
    text.appendText(u"b", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    const ShapedText shaped = shape(text, glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    const ShapedLine& line = shaped.lines[0];
    ASSERT_EQ(line.glyphs.size(), 3u);
    EXPECT_TRUE(shaped.hasImages);
    EXPECT_FLOAT_EQ(line.lineOffset, 24.0f);

    const PlacedGlyph& image = line.glyphs[1];
    // An image is held in the text as one code unit from the private use area, which starts at
    // U+E000. It therefore has an index in the line like a letter.
    EXPECT_EQ(image.glyph, 0xE000u);
    // Named from the string shaped, which outlives the lines the shaper cut from it.
    ASSERT_NE(image.imageID, nullptr);
    EXPECT_EQ(*image.imageID, "tall");
    // The pointer itself is compared and not just the name, because the glyph refers to the string
    // inside the tagged text. That text must live as long as the shaped result.
    EXPECT_EQ(image.imageID, &*text.getSections()[1].imageID);
    EXPECT_EQ(line.glyphs[0].imageID, nullptr);
    // The rectangle includes a padding pixel on each side, 40 + 2 by 48 + 2, while the metrics
    // below give the bare size and an advance of 40.
    EXPECT_EQ(image.rect, (AtlasRect{7, 9, 42, 50}));
    EXPECT_EQ(image.metrics, (GlyphMetrics{40, 48, 1, -3, 40}));
    EXPECT_FLOAT_EQ(image.scale, 1.0f);
    // Line advance 24 + 24; the text height 48 centred on the anchor: shift y 17 - 24.
    const float shiftY = 17.0f - 24.0f;
    // The letters land at y 0 and the image at -24, so the bottom of the image's line matches that
    // of the letters and the extra height goes above them.
    EXPECT_FLOAT_EQ(line.glyphs[0].y, -17.0f + 24.0f + shiftY);
    EXPECT_FLOAT_EQ(image.y, -17.0f + (24.0f - 48.0f) + 24.0f + shiftY);
    // After the letter's 10 and the image's 40.
    EXPECT_FLOAT_EQ(line.glyphs[2].x, 50.0f);
    expectBox(shaped, -24.0f, 24.0f, 0.0f, 60.0f);
}

TEST(Shaping, AMissingImageIsLeftOut) {
    const auto glyphs = tens();
    TaggedString text = plain(glyphs, u"a");
    text.appendImage("absent");
    text.appendText(u"b", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    const ShapedText shaped = Shape()(text, glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    EXPECT_EQ(lineText(shaped.lines[0]), u"ab");
    EXPECT_FALSE(shaped.hasImages);
    // The image adds no advance either, so no gap is left between the letters.
    EXPECT_FLOAT_EQ(shaped.right - shaped.left, 20.0f);
}

TEST(Shaping, AGlyphTheManagerCouldNotGetIsLeftOut) {
    auto glyphs = tens();
    // Known to the glyph map only, with no atlas place, and then answered as not there.
    glyphs.add(u'x', GlyphMetrics{10, 10, 0, -6, 10}, false);
    // An atlas place isn't needed for shaping: a glyph with metrics alone is still placed.
    ASSERT_EQ(Shape()(plain(glyphs, u"x"), glyphs).lines.at(0).glyphs.size(), 1u);
    // The entry stays in the map but holds no glyph. The lookup therefore succeeds, and the shaper
    // must also check what it found before using the metrics.
    glyphs.glyphs[glyphs.hash()][u'x'] = std::nullopt;
    const ShapedText shaped = Shape()(plain(glyphs, u"axb"), glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    EXPECT_EQ(lineText(shaped.lines[0]), u"ab");
    EXPECT_FLOAT_EQ(shaped.right - shaped.left, 20.0f);
}

TEST(Shaping, EachSectionFindsItsGlyphsInItsOwnFontStack) {
    test::GlyphFixture sans;
    sans.advance(u'a', 10);
    test::GlyphFixture serif;
    serif.fontStack = {"Test Serif"};
    serif.advance(u'a', 20);
    // Known to the glyph map only: it has its advance but no atlas place.
    serif.add(u'b', GlyphMetrics{10, 10, 0, -6, 30}, false);
    test::GlyphFixture both = sans;
    // merge moves the entries out of serif, so from here on only its font stack and hash are used.
    // The two stacks have different hashes, so the same letter can sit under both.
    both.glyphs.merge(serif.glyphs);
    both.positions.merge(serif.positions);

    TaggedString text;
    text.appendText(u"a", 1.0, sans.fontStack, 0, true, std::nullopt);
    text.appendText(u"ab", 1.0, serif.fontStack, 0, true, std::nullopt);
    // A font stack the glyph map lacks gives nothing.
    text.appendText(u"a", 1.0, FontStack{"Absent"}, 0, true, std::nullopt);
    text.appendText(u"a", 1.0, sans.fontStack, 0, true, std::nullopt);
    const ShapedText shaped = Shape()(text, both);
    ASSERT_EQ(shaped.lines.size(), 1u);
    const ShapedLine& line = shaped.lines[0];
    EXPECT_EQ(lineText(line), u"aaba");
    // 10 + 20 + 30 + 10 wide, centred.
    expectPositions(line, {{-35.0f, -17.0f}, {-25.0f, -17.0f}, {-5.0f, -17.0f}, {25.0f, -17.0f}});
    const FontStackHash fonts[] = {sans.hash(), serif.hash(), serif.hash(), sans.hash()};
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
        EXPECT_EQ(line.glyphs[i].font, fonts[i]) << i;
    }
    // A glyph without an atlas place gets an empty rectangle but keeps its position.
    EXPECT_EQ(line.glyphs[2].rect, AtlasRect{});
    EXPECT_EQ(line.glyphs[1].metrics.advance, 20u);
}

TEST(Shaping, ACombiningMarkWithShapedDataSitsOverItsBase) {
    test::GlyphFixture glyphs;
    glyphs.advance(u'a', 10).advance(0x0301, 0).advance(u'b', 10);
    // A face-shaped run: a, the combining acute with no advance, b.
    const auto shaped = std::make_shared<const ShapedGlyphs>(ShapedGlyphs{{0, 0, 10}, {1, 2, 0}, {0, 0, 10}});
    TaggedString text;
    text.startSection(u"a\u0301b", glyphs.fontStack, 0, shaped, true, std::nullopt, 1.0);
    Shape shape;
    shape.spacing = 3.0f;
    shape.justify = TextJustifyType::Left;
    shape.anchor = TextVariableAnchorType::Left;
    const ShapedText result = shape(text, glyphs);
    ASSERT_EQ(result.lines.size(), 1u);
    // The mark is pulled back by the spacing that a's advance added, and adds none itself.
    expectPositions(result.lines[0], {{0.0f, -17.0f}, {13.0f + 1.0f - 3.0f, -15.0f}, {13.0f, -17.0f}});
    // The pen ends at 13 + 10. The spacing after the last glyph isn't counted in the width.
    EXPECT_FLOAT_EQ(result.right, 23.0f);
}

TEST(Shaping, SmallerSectionsShareTheLargestsBaseline) {
    const auto glyphs = tens();
    TaggedString text;
    text.appendText(u"a", 2.0, glyphs.fontStack, 0, true, std::nullopt);
    text.appendText(u"b", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    Shape shape;
    shape.justify = TextJustifyType::Left;
    shape.anchor = TextVariableAnchorType::TopLeft;
    const ShapedText shaped = shape(text, glyphs);
    ASSERT_EQ(shaped.lines.size(), 1u);
    const auto& line = shaped.lines[0];
    // The line is 48 high, not the line height: shift y is 17.
    expectPositions(line, {{0.0f, 0.0f}, {20.0f, 24.0f}});
    EXPECT_FLOAT_EQ(line.glyphs[1].scale, 1.0f);
    EXPECT_EQ(line.glyphs[1].sectionIndex, 1u);
    expectBox(shaped, 0.0f, 48.0f, 0.0f, 30.0f);
}

TEST(Shaping, UprightGlyphsInVerticalText) {
    test::GlyphFixture glyphs;
    // An ideograph, a Latin letter, a space and an Arabic letter, one for each way of treating a
    // character in vertical text.
    const std::u16string text = u"\u6771a \u0634";
    for (char16_t c : text) {
        glyphs.advance(c, 10);
    }
    struct Case {
        const char* name;
        WritingModeType mode;
        bool allowVerticalPlacement;
        std::vector<bool> upright;
    };
    const Case cases[] = {
        {"horizontal", WritingModeType::Horizontal, true, {false, false, false, false}},
        // Latin letters stand upright too; Arabic letters and spaces stay rotated.
        {"vertical placement", WritingModeType::Vertical, true, {true, true, false, false}},
        {"vertical orientation only", WritingModeType::Vertical, false, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape;
        shape.writingMode = c.mode;
        shape.allowVerticalPlacement = c.allowVerticalPlacement;
        const ShapedText shaped = shape(plain(glyphs, text), glyphs);
        ASSERT_EQ(shaped.lines.size(), 1u);
        ASSERT_EQ(shaped.lines[0].glyphs.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(shaped.lines[0].glyphs[i].upright, c.upright[i]) << i;
        }
        // In these cases the ideograph, which comes first, is upright whenever any glyph is, so
        // its flag can stand for the whole text.
        EXPECT_EQ(shaped.hasUprightGlyphs, c.upright[0]);
        EXPECT_EQ(shaped.writingMode, c.mode);
    }
}

TEST(Shaping, FacedRunsAreNeverBroken) {
    const auto glyphs = tens();
    // "ab cd" in the glyph ranges, "ef gh" in a font face, then " ab cd" again.
    TaggedString text;
    text.appendText(u"ab cd ", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    // The face key 1 marks this section's glyphs as coming from a font face. The shaped data needs
    // five entries, one for each code unit of the text, including the space.
    text.startSection(u"ef gh", glyphs.fontStack, 1,
                      std::make_shared<const ShapedGlyphs>(5, ShapedGlyph{0, 0, 10}), true, std::nullopt,
                      1.0);
    text.appendText(u" ab cd", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    BiDi bidi;
    // Faced glyphs are looked up with their face key.
    test::GlyphFixture faced = glyphs;
    // The space is added as well, since the faced section contains one and looks it up with its
    // key. Without it the middle line would lose a character.
    for (char16_t c : std::u16string(u"efgh ")) {
        faced.add((GlyphID{1} << 16) | c, GlyphMetrics{10, 10, 0, -6, 10});
    }
    const ShapedText shaped = shapeText(text, TextVariableAnchorType::Center, TextJustifyType::Left, {0, 0},
                                        WritingModeType::Horizontal, bidi, faced.glyphs, faced.positions,
                                        20.0f, 24.0f, 0.0f, 24.0f, 24.0f, {}, false);
    // Reports that the maximum width couldn't be kept: "cd ef gh ab" is 110 wide where 20 was
    // asked for.
    EXPECT_FALSE(shaped.lineBreaksBounded);
    std::vector<std::u16string> lines;
    for (const auto& line : shaped.lines) {
        lines.push_back(lineText(line));
    }
    // The first run breaks at its spaces; its last piece waits for the faced run, and so on.
    const std::vector<std::u16string> expected = {u"ab", u"cd ef gh ab", u"cd"};
    EXPECT_EQ(lines, expected);
    // The faced glyphs carry their face key.
    EXPECT_EQ(shaped.lines[1].glyphs[2].glyph, GlyphID{u' '});
    EXPECT_EQ(shaped.lines[1].glyphs[3].glyph, (GlyphID{1} << 16) | u'e');
}

TEST(Shaping, NonFiniteInputGivesNoLines) {
    const auto glyphs = tens();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Shape shape;
        double scale;
    };
    // Makes a shape that knows the image used by every case and then applies one change to it. The
    // cases differ from a working shape in that one value alone.
    const auto with = [](auto change) {
        Shape shape;
        shape.images["icon"] = test::imagePosition(10, 10);
        change(shape);
        return shape;
    };
    const Case cases[] = {
        {"maximum width", with([&](Shape& s) { s.maxWidth = nan; }), 1.0},
        {"line height", with([&](Shape& s) { s.lineHeight = inf; }), 1.0},
        {"spacing", with([&](Shape& s) { s.spacing = nan; }), 1.0},
        {"translation", with([&](Shape& s) {
             s.translate = {0.0f, -inf};
         }),
         1.0},
        {"text size", with([&](Shape& s) { s.textSize = nan; }), 1.0},
        {"layout text size", with([&](Shape& s) { s.layoutTextSize = inf; }), 1.0},
        {"section scale", with([](Shape&) {}), std::numeric_limits<double>::infinity()},
        // Finite, but an image at text size 0 would be infinitely large.
        {"text size 0 with an image", with([&](Shape& s) { s.textSize = 0.0f; }), 1.0},
        // Finite, but the pen runs past the largest float.
        {"a spacing that overflows the pen", with([&](Shape& s) { s.spacing = 3e38f; }), 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaggedString text = plain(glyphs, u"ab cd", c.scale);
        // The image is in every text, so the case with text size 0 reaches the division that an
        // image's scale needs.
        text.appendImage("icon");
        const ShapedText shaped = c.shape(text, glyphs);
        EXPECT_TRUE(shaped.lines.empty());
        // The box is all zeros even where the translation was infinite, so no value that isn't
        // finite gets out to the caller.
        expectBox(shaped, 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

// Latin and Arabic with the metrics of the demo's glyph ranges (DejaVu Sans); CJK with those of
// WenQuanYi Zen Hei at 24 pixels as Qt reports them (advances rounded): width, height, left, top
// (above the baseline, less 24), advance.
TEST(Shaping, MixedScripts) {
    // The range from 0 holds the Latin letters and the one from 1536, which is 0x0600, the Arabic
    // ones.
    const test::GlyphFixture latin = demoGlyphs({0, 1536});
    // The advances the expected positions are computed from.
    const std::pair<char16_t, std::uint32_t> advances[] = {
        {u'R', 17},   {u'u', 15},   {u'e', 15},   {u' ', 8},    {u'L', 13},
        {u'p', 15},   {u'i', 7},    {u'c', 13},   {0x0634, 29}, {0x0627, 7},
        {0x0631, 12}, {0x0639, 14}, {0x0644, 17}, {0x0646, 18}, {0x064A, 19},
    };
    // Checked first so that other metrics in the font files are reported here by code unit, and
    // not as a row of wrong positions further down.
    for (const auto& [codeUnit, advance] : advances) {
        const auto& glyph = latin.glyphs.at(latin.hash()).at(codeUnit);
        // The entry can be empty, and so can the glyph it holds, so both are tested before the
        // metrics are read. Failing here ends the test.
        ASSERT_TRUE(glyph && *glyph);
        EXPECT_EQ((*glyph)->metrics.advance, advance) << static_cast<int>(codeUnit);
    }
    test::GlyphFixture cjk;
    cjk.fontStack = {"WenQuanYi Zen Hei"};
    // Both bracket shapes are needed: the wide FF08 and FF09 for horizontal text, and FE35 and
    // FE36, which take their place in vertical text.
    cjk.add(0x6771, {23, 23, 0, -4, 24})
        .add(0x4EAC, {24, 25, 0, -3, 24})
        .add(0x99C5, {25, 23, -1, -5, 24})
        .add(0xFE35, {22, 7, 0, -17, 24})
        .add(0xFE36, {22, 8, 0, -9, 24})
        .add(0xFF08, {6, 22, 15, -7, 24})
        .add(0xFF09, {6, 22, 3, -7, 24});

    {
        SCOPED_TRACE("Latin, one line");
        // R 0, u 17, e 32, space 47, L 55, e 68, p 83, i 98, c 105: 118 wide, centred.
        const ShapedText shaped = Shape()(plain(latin, u"Rue Lepic"), latin);
        ASSERT_EQ(shaped.lines.size(), 1u);
        expectPositions(shaped.lines[0], {{-59, -17},
                                          {-42, -17},
                                          {-27, -17},
                                          {-12, -17},
                                          {-4, -17},
                                          {9, -17},
                                          {24, -17},
                                          {39, -17},
                                          {46, -17}});
        expectBox(shaped, -12, 12, -59, 59);
    }
    {
        SCOPED_TRACE("Latin, broken");
        // 118 in two lines of target 59: "Rue" (47) and "Lepic" (63), each centred.
        Shape shape;
        // The full 118 is over 80, so two lines are needed. They are balanced around the average
        // and not filled up to the maximum.
        shape.maxWidth = 80.0f;
        const ShapedText shaped = shape(plain(latin, u"Rue Lepic"), latin);
        ASSERT_EQ(shaped.lines.size(), 2u);
        // Each line is centred by its own width, 47 / 2 and 63 / 2. The y values are -17 less and
        // plus 12, half a line height each way.
        expectPositions(shaped.lines[0], {{-23.5f, -29}, {-6.5f, -29}, {8.5f, -29}});
        expectPositions(shaped.lines[1], {{-31.5f, -5}, {-18.5f, -5}, {-3.5f, -5}, {11.5f, -5}, {18.5f, -5}});
        expectBox(shaped, -24, 24, -31.5f, 31.5f);
    }
    {
        SCOPED_TRACE("Arabic, in logical order");
        // Nothing is reordered: the first code unit is leftmost, left-justified at the left anchor.
        Shape shape;
        shape.anchor = TextVariableAnchorType::Left;
        shape.justify = TextJustifyType::Left;
        const ShapedText shaped =
            shape(plain(latin, u"\u0634\u0627\u0631\u0639 \u0627\u0644\u0646\u064A\u0644"), latin);
        ASSERT_EQ(shaped.lines.size(), 1u);
        EXPECT_EQ(lineText(shaped.lines[0]), u"\u0634\u0627\u0631\u0639 \u0627\u0644\u0646\u064A\u0644");
        expectPositions(shaped.lines[0], {{0, -17},
                                          {29, -17},
                                          {36, -17},
                                          {48, -17},
                                          {62, -17},
                                          {70, -17},
                                          {77, -17},
                                          {94, -17},
                                          {112, -17},
                                          {131, -17}});
        // The ten advances add up to 148. With the left anchor the block starts at 0.
        expectBox(shaped, -12, 12, 0, 148);
    }
    {
        SCOPED_TRACE("CJK, vertical");
        // The brackets take their vertical forms between upright neighbours; every glyph stands
        // upright and advances one em.
        TaggedString text = plain(cjk, u"\u6771\u4EAC\uFF08\u99C5\uFF09");
        ASSERT_TRUE(text.allowsVerticalWritingMode());
        // This changes the text in place and must come before shaping, because the vertical forms
        // are separate characters with metrics of their own.
        text.verticalizePunctuation();
        EXPECT_EQ(text.rawText(), u"\u6771\u4EAC\uFE35\u99C5\uFE36");
        Shape shape;
        shape.writingMode = WritingModeType::Vertical;
        shape.allowVerticalPlacement = true;
        // Five glyphs of 24 make 120, under the maximum, so the column stays whole.
        shape.maxWidth = 240.0f;
        const ShapedText shaped = shape(text, cjk);
        ASSERT_EQ(shaped.lines.size(), 1u);
        EXPECT_TRUE(shaped.hasUprightGlyphs);
        // Positions in vertical text still run along x. Turning the line upright is left to the
        // step that builds the quads.
        expectPositions(shaped.lines[0], {{-60, -17}, {-36, -17}, {-12, -17}, {12, -17}, {36, -17}});
        for (const PlacedGlyph& glyph : shaped.lines[0].glyphs) {
            EXPECT_TRUE(glyph.upright);
        }
        // Shows that the metrics are those of the vertical bracket and not of the one in the
        // original string.
        EXPECT_EQ(shaped.lines[0].glyphs[2].metrics, (GlyphMetrics{22, 7, 0, -17, 24}));
        expectBox(shaped, -12, 12, -60, 60);
    }
    {
        SCOPED_TRACE("CJK, horizontal and broken between ideographs");
        Shape shape;
        // The text is 120 wide, so it is split in two although it has no spaces. The opening
        // bracket moves to the second line with the ideograph it belongs to. That line is 72 wide,
        // which shows that the maximum guides the breaks but isn't a hard limit.
        shape.maxWidth = 60.0f;
        const ShapedText shaped = shape(plain(cjk, u"\u6771\u4EAC\uFF08\u99C5\uFF09"), cjk);
        ASSERT_EQ(shaped.lines.size(), 2u);
        EXPECT_EQ(lineText(shaped.lines[0]), u"\u6771\u4EAC");
        EXPECT_EQ(lineText(shaped.lines[1]), u"\uFF08\u99C5\uFF09");
        expectPositions(shaped.lines[1], {{-36, -5}, {-12, -5}, {12, -5}});
    }
}
