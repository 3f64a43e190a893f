#include <vlr/text/line_breaking.hpp>
#include <vlr/util/i18n.hpp>

#include "text/glyph_fixture.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Every code unit of the texts below has an advance of 10, spaces and newlines included, but for
// the zero-width space.
test::GlyphFixture tens() {
    test::GlyphFixture glyphs;
    for (char16_t c :
         std::u16string(u"abcdefghijklmnopqrstuvwxyz ()\n\uFF08\uFF09\u6771\u4EAC\u99C5\u5927")) {
        glyphs.advance(c, 10);
    }
    glyphs.advance(u'\u200B', 0);
    return glyphs;
}

TaggedString label(const test::GlyphFixture& glyphs, const std::u16string& text) {
    TaggedString tagged;
    tagged.appendText(text, 1.0, glyphs.fontStack, 0, true, std::nullopt);
    return tagged;
}

// The breaks weighed against every earlier candidate, through the same evaluation: what the
// candidate window must give for labels under it.
std::set<std::size_t> unboundedBreaks(const TaggedString& text, const test::GlyphFixture& glyphs,
                                      float maxWidth) {
    const std::u16string& units = text.rawText();
    float total = 0.0f;
    for (std::size_t i = 0; i < units.size(); ++i) {
        total += getGlyphAdvance(units[i], text.getSection(i), glyphs.glyphs, {}, 24.0f, 0.0f);
    }
    const float target = total / std::max(std::ceil(total / maxWidth), 1.0f);
    const bool zeroWidthSpaces = units.find(u'\u200B') != std::u16string::npos;
    std::vector<PotentialBreak> candidates;
    candidates.reserve(units.size());
    float x = 0.0f;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c != u' ' && (c < 9 || c > 13)) {
            x += getGlyphAdvance(c, text.getSection(i), glyphs.glyphs, {}, 24.0f, 0.0f);
        }
        const bool ideographic = util::i18n::allowsIdeographicBreaking(c);
        if (i + 1 < units.size() && (ideographic || util::i18n::isBreakableChar(c))) {
            float penalty = c == u'\n' ? -10000.0f : 0.0f;
            penalty += (c == u'(' || c == 0xFF08) ? 50.0f : 0.0f;
            penalty += (units[i + 1] == u')' || units[i + 1] == 0xFF09) ? 50.0f : 0.0f;
            penalty += (ideographic && zeroWidthSpaces) ? 150.0f : 0.0f;
            candidates.push_back(evaluateBreak(i + 1, x, target, penalty, false, candidates));
        }
    }
    const PotentialBreak last = evaluateBreak(units.size(), x, target, 0.0f, true, candidates);
    std::set<std::size_t> breaks;
    for (const PotentialBreak* b = &last; b != nullptr; b = b->priorBreak) {
        breaks.insert(b->index);
    }
    return breaks;
}

} // namespace

TEST(LineBreaking, Breaks) {
    const auto glyphs = tens();
    struct Case {
        const char* name;
        std::u16string text;
        float maxWidth;
        std::set<std::size_t> breaks;
    };
    const Case cases[] = {
        // Total 90 in two lines of target 45: the space at index 4 offers a break at 5 with pen x
        // 40 and badness 25; the last break costs 2450 alone but 12.5 + 25 after it.
        {"two words", u"abcd efgh", 60, {5, 9}},
        {"no maximum width", u"abcd efgh", 0, {}},
        {"fits one line", u"abcd efgh", 100, {9}},
        // Without a place to break a word stays whole however narrow the line.
        {"one word wider than the line", u"abcdefgh", 20, {8}},
        {"a space only at the end", u"abcdefg ", 20, {8}},
        // A newline's penalty makes breaking after it very attractive.
        {"newline", u"ab\ncdefgh", 1000, {3, 9}},
        {"newline without breaking", u"ab\ncdefgh", 0, {}},
        {"empty", u"", 60, {}},
        {"not a finite width", u"abcd efgh", std::numeric_limits<float>::infinity(), {}},
        // Ideographs break between any two.
        {"ideographs", u"\u6771\u4EAC\u99C5\u5927", 20, {2, 4}},
        // A break right after "(" or right before ")" costs a penalty: without it the breaks
        // would be {3, 8} and {5, 8}.
        {"after an opening bracket", u"ab(cd ef", 40, {6, 8}},
        {"before a closing bracket", u"abcd )ef", 50, {6, 8}},
        // With zero-width spaces in the text every ideographic break costs more, so they win.
        {"zero-width spaces win", u"\u6771\u4EAC\u99C5\u200B\u5927\u6771", 30, {4, 6}},
        {"without them the ideographs balance", u"\u6771\u4EAC\u99C5\u5927\u6771\u4EAC", 30, {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaggedString text = label(glyphs, c.text);
        EXPECT_EQ(determineLineBreaks(text, glyphs.glyphs, {}, 0.0f, c.maxWidth, 24.0f), c.breaks);
    }
}

TEST(LineBreaking, EvaluateBreakTakesTheLaterOfEqualPriors) {
    const std::vector<PotentialBreak> earlier = {{2, 10.0f, nullptr, 0.0f}, {4, 10.0f, nullptr, 0.0f}};
    const PotentialBreak result = evaluateBreak(6, 20.0f, 10.0f, 0.0f, false, earlier);
    EXPECT_EQ(result.priorBreak, &earlier[1]);
    EXPECT_EQ(result.badness, 0.0f);
    // A negative penalty subtracts its square.
    EXPECT_EQ(evaluateBreak(1, 10.0f, 10.0f, -100.0f, false, {}).badness, -10000.0f);
    // Last lines: half the square when short, twice when long.
    EXPECT_EQ(evaluateBreak(1, 6.0f, 10.0f, 0.0f, true, {}).badness, 8.0f);
    EXPECT_EQ(evaluateBreak(1, 14.0f, 10.0f, 0.0f, true, {}).badness, 32.0f);
}

TEST(LineBreaking, AdvancesOfImagesAndMissingGlyphs) {
    const auto glyphs = tens();
    ImagePositions images;
    images["shop"] = test::imagePosition(40, 20, 2.0f);
    TextSection text;
    text.fontStackHash = glyphs.hash();
    text.scale = 1.5;
    TextSection image;
    image.imageID = "shop";
    image.scale = 1.0;
    TextSection missing;
    missing.imageID = "gone";

    // 20 display pixels, at text size 12: two ems.
    EXPECT_FLOAT_EQ(getGlyphAdvance(0xE000, image, glyphs.glyphs, images, 12.0f, 2.0f), 2.0f + 40.0f);
    EXPECT_FLOAT_EQ(getGlyphAdvance(u'a', text, glyphs.glyphs, images, 12.0f, 2.0f), 2.0f + 15.0f);
    EXPECT_EQ(getGlyphAdvance(0xE001, missing, glyphs.glyphs, images, 12.0f, 2.0f), 0.0f);
    EXPECT_EQ(getGlyphAdvance(u'\u0416', text, glyphs.glyphs, images, 12.0f, 2.0f), 0.0f);
    // The glyph manager answers a glyph it could not get with an empty entry.
    auto withEmpty = glyphs.glyphs;
    withEmpty[glyphs.hash()][u'q'] = std::nullopt;
    EXPECT_EQ(getGlyphAdvance(u'q', text, withEmpty, images, 12.0f, 2.0f), 0.0f);
    TextSection otherFont = text;
    otherFont.fontStackHash = 1;
    EXPECT_EQ(getGlyphAdvance(u'a', otherFont, glyphs.glyphs, images, 12.0f, 2.0f), 0.0f);
}

TEST(LineBreaking, TheCandidateWindowChangesNothingUnderIt) {
    const auto glyphs = tens();
    std::mt19937 random(31);
    const std::u16string alphabet = u"abc d(e)f\n\u6771\u4EAC\u200B";
    for (int round = 0; round < 300; ++round) {
        // Up to 250 code units: never more candidates than the window holds.
        std::u16string text;
        const int length = 1 + static_cast<int>(random() % 250);
        for (int i = 0; i < length; ++i) {
            text.push_back(alphabet[random() % alphabet.size()]);
        }
        const float maxWidth = 10.0f + static_cast<float>(random() % 300);
        const TaggedString tagged = label(glyphs, text);
        bool bounded = false;
        ASSERT_EQ(determineLineBreaks(tagged, glyphs.glyphs, {}, 0.0f, maxWidth, 24.0f, &bounded),
                  unboundedBreaks(tagged, glyphs, maxWidth))
            << "round " << round;
        EXPECT_FALSE(bounded);
    }
}

TEST(LineBreaking, AVeryLongLabelIsBrokenWithinTheWindow) {
    const auto glyphs = tens();
    // 100,000 code units, a word of four letters and a space at a time.
    std::u16string text;
    while (text.size() < 100000) {
        text += u"abcd ";
    }
    const TaggedString tagged = label(glyphs, text);
    bool bounded = false;
    const auto breaks = determineLineBreaks(tagged, glyphs.glyphs, {}, 0.0f, 240.0f, 24.0f, &bounded);
    EXPECT_TRUE(bounded);
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(*breaks.rbegin(), text.size());
    // Balanced lines of words, never cut: six words of 40 fill the target of 240 but for the
    // odd one before the last line.
    std::size_t start = 0;
    std::size_t sixWords = 0;
    for (const std::size_t end : breaks) {
        EXPECT_TRUE(end == text.size() || text[end - 1] == u' ');
        EXPECT_GE(end - start, 25u);
        EXPECT_LE(end - start, 35u);
        sixWords += end - start == 30 ? 1 : 0;
        start = end;
    }
    EXPECT_GE(sixWords, breaks.size() - 2);
}

TEST(LineBreaking, PlacesWhereALineMayEnd) {
    const auto glyphs = tens();
    struct Case {
        const char* name;
        std::u16string text;
        bool candidates;
    };
    const Case cases[] = {
        {"empty", u"", false},
        {"one word", u"abcdef", false},
        {"a space between words", u"abc def", true},
        {"a space only at the end", u"abcdef ", false},
        {"a hyphen", u"abc-def", true},
        {"a newline", u"abc\ndef", true},
        {"two ideographs", u"\u6771\u4EAC", true},
        {"one ideograph", u"\u6771", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaggedString text = label(glyphs, c.text);
        EXPECT_EQ(hasLineBreakCandidates(text), c.candidates);
        if (!c.candidates && !c.text.empty()) {
            // However narrow the line, the text is one.
            EXPECT_EQ(determineLineBreaks(text, glyphs.glyphs, {}, 0.0f, 5.0f, 24.0f),
                      std::set<std::size_t>{c.text.size()});
        }
    }

    // An image is a place to break too.
    TaggedString withImage = label(glyphs, u"ab");
    withImage.appendImage("icon");
    withImage.appendText(u"cd", 1.0, glyphs.fontStack, 0, true, std::nullopt);
    EXPECT_TRUE(hasLineBreakCandidates(withImage));
}
