/*
 * Checks where BiDi cuts plain and styled text, and that section indices stay with their
 * characters.
 */
#include <vlr/text/bidi.hpp>

#include <gtest/gtest.h>

using vlr::BiDi;
using vlr::StyledText;

TEST(BiDi, SplitAtLineBreaks) {
    struct Case {
        std::u16string text;
        std::set<std::size_t> breaks;
        std::vector<std::u16string> lines;
    };
    // A break is the offset at which the next line starts. One at 0 gives an empty first line; one
    // exactly at the end adds no line, while one past it adds an empty line.
    const Case cases[] = {
        {u"abcdefghij", {4}, {u"abcd", u"efghij"}},
        {u"abcdefghij", {4, 10}, {u"abcd", u"efghij"}},
        {u"abcdefghij", {}, {u"abcdefghij"}},
        {u"abcdefghij", {0, 3}, {u"", u"abc", u"defghij"}},
        {u"", {}, {u""}},
        // Offsets past the end cut nothing more.
        {u"abc", {1, 7}, {u"a", u"bc", u""}},
    };
    BiDi bidi;
    for (const auto& c : cases) {
        EXPECT_EQ(bidi.splitAtLineBreaks(c.text, c.breaks), c.lines);
    }
}

TEST(BiDi, SplitStyledCarriesSectionsAlong) {
    BiDi bidi;
    const StyledText text{u"abcdef", {0, 0, 1, 1, 2, 2}};
    const std::vector<StyledText> expected = {{u"ab", {0, 0}}, {u"cde", {1, 1, 2}}, {u"f", {2}}};
    EXPECT_EQ(bidi.splitStyledAtLineBreaks(text, {2, 5}), expected);

    // Breaks beyond the section indices are skipped.
    const StyledText shortSections{u"abcdef", {0, 1, 2}};
    // The text after the last break used, "cdef", is not returned either.
    const std::vector<StyledText> upToSections = {{u"ab", {0, 1}}};
    EXPECT_EQ(bidi.splitStyledAtLineBreaks(shortSections, {2, 4}), upToSections);
}
