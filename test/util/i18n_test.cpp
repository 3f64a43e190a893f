/*
 * Pins down the character rules behind line breaking, letter spacing and vertical text with tables
 * of inputs and expected answers. The class predicates look at one UTF-16 unit, while the script
 * checks and the punctuation replacement look at whole strings. The conversion from UTF-8, tested
 * last, also feeds the letter spacing check, so a fault there can show up in both tests.
 */
#include <vlr/util/i18n.hpp>
#include <vlr/util/utf.hpp>

#include <gtest/gtest.h>

using namespace vlr::util::i18n;

namespace {

TEST(I18n, CharacterClasses) {
    struct Case {
        char16_t c;
        // The table gives the four answers in this order. They are not exclusive: 0x30A2 is both
        // upright and neutral, while 0xD83D, half of a surrogate pair, is none of them.
        bool breakable, ideographic, upright, neutral;
    };
    // Several rows sit on both sides of a range edge: 0x2E7F is not ideographic but 0x2E80 is, and
    // 0x02E9 is not upright but 0x02EA and 0x02EB are.
    const Case cases[] = {
        {u'a', false, false, false, false},   {u' ', true, false, false, false},
        {u'\n', true, false, false, false},   {u'-', true, false, false, false},
        {u'.', false, false, false, false},   {0x00AD, true, false, false, false},
        {0x2027, false, true, false, false},  {0x2E7F, false, false, false, false},
        {0x2E80, false, true, true, false},   {0x4E2D, false, true, true, false},
        {0x3008, false, true, false, true},   {0x30A2, false, true, true, true},
        {0xAC00, false, false, true, false},  {0xFF01, false, true, true, true},
        {0x00A9, false, false, false, true},  {0xE000, false, false, false, true},
        {0xD83D, false, false, false, false}, {0x1100, false, false, true, false},
        {0x02EA, false, false, true, false},  {0xFE49, false, true, false, true},
        {0x02E9, false, false, false, false}, {0x02EB, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        EXPECT_EQ(isBreakableChar(c.c), c.breakable);
        EXPECT_EQ(allowsIdeographicBreaking(c.c), c.ideographic);
        EXPECT_EQ(hasUprightVerticalOrientation(c.c), c.upright);
        EXPECT_EQ(hasNeutralVerticalOrientation(c.c), c.neutral);
    }
}

TEST(I18n, LatinTextNeverBreaksBetweenLetters) {
    // The loop stops just before 0x2E80, the first ideographic value in the table above, and
    // 0x2027 is the one exception below it.
    for (char16_t c = 0; c < 0x2E80; ++c) {
        EXPECT_EQ(allowsIdeographicBreaking(c), c == 0x2027) << static_cast<int>(c);
    }
}

TEST(I18n, ScriptTests) {
    struct Case {
        std::string utf8;
        bool letterSpacing;
        bool supported;
    };
    // The two answers are independent: a single Arabic letter forbids letter spacing for the whole
    // string yet stays supported, while Devanagari is the reverse. Empty text passes both.
    const Case cases[] = {
        {"", true, true},
        {"Hello", true, true},
        {"abc\u0628def", false, true},                         // one Arabic letter
        {"\uFEFB", false, true},                               // Arabic presentation form
        {"\u4E2D\u6587", true, true},                          // CJK
        {"\u0928\u092E\u0938\u094D\u0924\u0947", true, false}, // Devanagari
        {"\u0F40", true, false},                               // Tibetan
        {"\u1000", true, false},                               // Myanmar
        {"\u1780", true, false},                               // Khmer
        {"\u0DFF", true, false},
        {"\u0E00", true, true},           // Thai lies just past it
        {"\u10A0", true, true},           // Georgian lies just past the range
        {"\xF0\x9F\x98\x80", true, true}, // beyond U+FFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        // This check takes UTF-16 and the next one takes the UTF-8 text as it is.
        EXPECT_EQ(textAllowsLetterSpacing(vlr::util::convertUTF8ToUTF16(c.utf8)), c.letterSpacing);
        EXPECT_EQ(isStringInSupportedScript(c.utf8), c.supported);
    }
}

TEST(I18n, VerticalPunctuationTable) {
    // A result of 0 means that the character has no vertical form, so 0 as input also gives 0.
    const std::pair<char16_t, char16_t> cases[] = {
        {0x0021, 0xFE15}, {0x002E, 0x30FB}, {0x3008, 0xFE3F}, {0xFF63, 0xFE42}, {0x007C, 0x2015}, {0x0020, 0},
        {0x0022, 0},      {u'a', 0},        {0xFF64, 0},      {0xFFFF, 0},      {0, 0},
    };
    for (const auto& [c, vertical] : cases) {
        EXPECT_EQ(verticalPunctuationFor(c), vertical) << static_cast<int>(c);
    }
}

TEST(I18n, PunctuationTurnsVerticalOnlyBetweenUprightNeighbours) {
    struct Case {
        std::u16string input;
        std::u16string expected;
    };
    // One unsuitable neighbour is enough to keep the mark, as in the fourth row with its Latin b.
    // A missing neighbour does not hinder, so a lone bracket turns, and neither does a neutral one
    // such as 0x00A9. In the fifth row both adjacent exclamation marks turn.
    const Case cases[] = {
        {u"\u4E2D\u3008\u6587", u"\u4E2D\uFE3F\u6587"},
        {u"a\u3008b", u"a\u3008b"},
        {u"\u3008", u"\uFE3F"},
        {u"\u4E2D\u3008b", u"\u4E2D\u3008b"},
        {u"\u4E2D!!\u6587", u"\u4E2D\uFE15\uFE15\u6587"},
        {u"\u00A9\u3002\u00A9", u"\u00A9\uFE12\u00A9"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toVerticalPunctuation(c.input), c.expected);
    }
}

TEST(Utf, UTF8ToUTF16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // The explicit length 3 keeps the text behind the embedded null. A character beyond U+FFFF
    // becomes two units, and the stray byte 0xFF becomes U+FFFD instead of ending the conversion.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\u00E9\u4E2D", u"\u00E9\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"a\xFF", u"a\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::util::convertUTF8ToUTF16(c.utf8), c.utf16) << c.utf8;
    }
}

} // namespace
