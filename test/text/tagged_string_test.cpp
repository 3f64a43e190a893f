/*
 * Checks how TaggedString keeps a UTF-16 text, a parallel list of eight-bit section tags and a
 * list of sections consistent with one another. The tests build strings through appendText,
 * appendImage and startSection, then read them back through getSection, which goes from a code
 * unit to its tag and from the tag to a section. Trimming, the scale maximum and the vertical
 * writing answer are checked on top of that, including strings whose tags and text disagree. Tests
 * that count warnings must first push a marker through the log thread.
 */
#include <vlr/text/tagged_string.hpp>
#include <vlr/util/logging.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

const FontStack sans{"Test Sans"};

// Warnings go through the log thread: a marker written after them tells when they are all out.
std::size_t countAfterMarker(const test::LogLines& log, const std::string& text, const char* marker) {
    Log::Warning(Event::Style, marker);
    // This has to be EXPECT, since the ASSERT macros need a function returning void; after a
    // timeout the count is still returned.
    EXPECT_TRUE(log.waitFor(marker));
    return log.with(text).size();
}

// The section of each code unit, as a plain list.
std::vector<std::uint8_t> tags(const TaggedString& text) {
    return {text.sectionIndex().begin(), text.sectionIndex().end()};
}

// Gives count identical glyphs; callers pass one glyph for each code unit of the run they start.
std::shared_ptr<const ShapedGlyphs> shapedGlyphs(std::size_t count) {
    return std::make_shared<const ShapedGlyphs>(count, ShapedGlyph{0.0f, 0.0f, 10.0f});
}

} // namespace

TEST(TaggedString, ImagesTakePrivateUseCodeUnitsAndSections) {
    TaggedString text;
    text.appendText(u"a", 1.0, sans, 0, true, std::nullopt);
    text.appendImage("shop");
    text.appendImage("bus");
    EXPECT_EQ(text.rawText(), std::u16string(u"a\uE000\uE001"));
    // Images are numbered upwards from U+E000, and imageSectionID reports the last code unit
    // handed out, so two images leave it at U+E001.
    EXPECT_EQ(text.imageSectionID(), 0xE001);
    ASSERT_EQ(text.getSections().size(), 3u);
    // getSection takes a code unit position, not a section number. The two agree here because all
    // three sections are one code unit long.
    const TextSection& image = text.getSection(2);
    EXPECT_EQ(image.imageID, "bus");
    EXPECT_EQ(image.scale, 1.0);
    EXPECT_TRUE(image.fontStack.empty());
    EXPECT_EQ(image.fontFace, 0);
    EXPECT_TRUE(image.closesSection);
    EXPECT_EQ(tags(text), (std::vector<std::uint8_t>{0, 1, 2}));
}

TEST(TaggedString, SectionsPastTheEightBitIndexAreRefusedWithOneWarning) {
    // Every image takes a section too: the section limit comes long before the image limit.
    struct Case {
        const char* name;
        int texts;
        int images;
    };
    const Case cases[] = {
        {"texts", 300, 0},
        {"images", 0, 300},
        {"mixed", 200, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogLines log;
        TaggedString text;
        for (int i = 0; i < c.texts; ++i) {
            text.appendText(u"ab", 1.0, sans, 0, true, std::nullopt);
        }
        for (int i = 0; i < c.images; ++i) {
            text.appendImage("icon-" + std::to_string(i));
        }
        // Each case makes 300 attempts, so 44 are refused; the sections that did fit must remain.
        ASSERT_EQ(text.getSections().size(), TaggedString::maxSections);
        const auto textSections = static_cast<std::size_t>(std::min(c.texts, 256));
        // Text sections hold two code units and image sections one. The mixed case keeps 200 texts
        // and 56 images, giving 400 + 56 = 456; the texts alone give 512.
        EXPECT_EQ(text.length(), 2 * textSections + (256 - textSections));
        // Every code unit addresses its own section: the last one is section 255.
        EXPECT_EQ(text.sectionIndex().back(), 255);
        for (std::size_t i = 0; i < text.length(); ++i) {
            ASSERT_NO_THROW(text.getSection(i));
        }
        // The 44 refusals of a case must share one warning.
        EXPECT_EQ(countAfterMarker(log, "Exceeded maximum number of sections in a label.", c.name), 1u);
        EXPECT_FALSE(log.contains("Exceeded maximum number of images in a label."));
    }
}

TEST(TaggedString, TheSectionLimitRefusesStartedSectionsToo) {
    TaggedString text;
    for (int i = 0; i < 256; ++i) {
        text.startSection(u"x", sans, 1, shapedGlyphs(1), true, std::nullopt, 1.0);
    }
    text.startSection(u"yz", sans, 1, shapedGlyphs(2), true, std::nullopt, 1.0);
    // The refused call must not leave "yz" behind without a section: the length stays at 256, not
    // 258, and the last section still starts at 255.
    EXPECT_EQ(text.length(), 256u);
    EXPECT_EQ(text.getSections().back().startOffset, 255);
}

TEST(TaggedString, Trim) {
    struct Case {
        const char* name;
        std::u16string text;
        std::uint16_t face;
        std::u16string trimmed;
    };
    const Case cases[] = {
        {"both ends", u"  ab\t", 0, u"ab"},   {"newlines and feeds", u"\n\r\v\fa b\n", 0, u"a b"},
        {"all whitespace", u"   ", 0, u""},   {"faced whitespace stays", u"   ", 3, u"   "},
        {"nothing to trim", u"ab", 0, u"ab"}, {"no-break space is not trimmed", u"\u00A0a", 0, u"\u00A0a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaggedString text;
        // The face decides whether whitespace may go: three spaces with face 0 vanish, while the
        // same three with face 3 stay.
        text.appendText(c.text, 1.0, sans, c.face, true, std::nullopt);
        text.trim();
        EXPECT_EQ(text.rawText(), c.trimmed);
        // Text and tags must be cut by the same amounts at both ends, or later lookups would land
        // on the wrong section.
        EXPECT_EQ(text.sectionIndex().size(), c.trimmed.size());
    }
}

TEST(TaggedString, TrimKeepsShapedGlyphOffsetsOnTheirRun) {
    TaggedString text;
    text.appendText(u"  ", 1.0, sans, 0, true, std::nullopt);
    text.startSection(u"ab", sans, 0, shapedGlyphs(2), true, std::nullopt, 1.0);
    text.appendText(u"\t", 1.0, sans, 0, true, std::nullopt);
    ASSERT_EQ(text.getSections()[1].startOffset, 2);
    text.trim();
    EXPECT_EQ(text.rawText(), u"ab");
    // Two leading spaces are removed, so the start moves from 2 to 0. The section itself stays at
    // position 1 in the list even though section 0 no longer has any text, which is why the
    // remaining tags are still 1.
    EXPECT_EQ(text.getSections()[1].startOffset, 0);
    EXPECT_EQ(tags(text), (std::vector<std::uint8_t>{1, 1}));
}

TEST(TaggedString, TrimStopsAtFacedCodeUnits) {
    TaggedString text;
    text.appendText(u" ", 1.0, sans, 0, true, std::nullopt);
    text.startSection(u" x ", sans, 2, shapedGlyphs(3), true, std::nullopt, 1.0);
    text.appendText(u"  ", 1.0, sans, 0, true, std::nullopt);
    // Of six code units, one leading and two trailing plain spaces are dropped. Trimming halts at
    // the spaces of the faced run, whose start moves from 1 to 0.
    text.trim();
    // The plain spaces go; the faced run keeps its own.
    EXPECT_EQ(text.rawText(), u" x ");
    EXPECT_EQ(text.getSections()[1].startOffset, 0);
}

TEST(TaggedString, VerticalWritingAnswerIsCachedUntilAppendText) {
    TaggedString text;
    text.appendText(u"abc", 1.0, sans, 0, true, std::nullopt);
    EXPECT_FALSE(text.allowsVerticalWritingMode());

    // Neither an image nor a started section forgets the answer.
    text.appendImage("icon");
    text.startSection(u"\u6771", sans, 0, nullptr, true, std::nullopt, 1.0);
    EXPECT_FALSE(text.allowsVerticalWritingMode());

    // The added "d" does not itself permit vertical writing. The answer turns true because
    // appendText drops the cached one, and the new scan finds the U+6771 added earlier by
    // startSection.
    text.appendText(u"d", 1.0, sans, 0, true, std::nullopt);
    EXPECT_TRUE(text.allowsVerticalWritingMode());
}

TEST(TaggedString, FacedSectionsNeitherVerticalizeNorAllowVerticalWriting) {
    TaggedString text;
    // The same character with face 0 would permit vertical writing, so the refusal comes from the
    // face.
    text.appendText(u"\u6771", 1.0, sans, 1, true, std::nullopt);
    EXPECT_TRUE(text.hasFacedSections());
    EXPECT_FALSE(text.allowsVerticalWritingMode());

    TaggedString mixed;
    mixed.appendText(u"\u6771\u3002", 1.0, sans, 0, true, std::nullopt);
    mixed.appendText(u"\u3002", 1.0, sans, 4, true, std::nullopt);
    mixed.verticalizePunctuation();
    // Both sections contain U+3002, but only the one with face 0 is replaced by its vertical form
    // U+FE12.
    EXPECT_EQ(mixed.rawText(), u"\u6771\uFE12\u3002");
}

TEST(TaggedString, MaxScale) {
    TaggedString empty;
    EXPECT_EQ(empty.getMaxScale(), 0.0);

    TaggedString text;
    text.appendText(u"a", 0.8, sans, 0, true, std::nullopt);
    text.appendText(u"b", 1.5, sans, 0, true, std::nullopt);
    EXPECT_EQ(text.getMaxScale(), 1.5);
    // An empty section tags no code unit and counts for nothing.
    text.appendText(u"", 3.0, sans, 0, true, std::nullopt);
    EXPECT_EQ(text.getMaxScale(), 1.5);
}

TEST(TaggedString, SectionAccessOutsideTheStringThrows) {
    TaggedString text(u"ab", TextSection{});
    EXPECT_NO_THROW(text.getSection(1));
    EXPECT_THROW(text.getSection(2), std::out_of_range);

    // A section index beyond the list, as only a malformed string holds.
    TaggedString malformed(StyledText{u"ab", {0, 1}}, {TextSection{}});
    EXPECT_THROW(malformed.getSection(1), std::out_of_range);
    EXPECT_THROW(malformed.getMaxScale(), std::out_of_range);

    const auto messageOf = [](const TaggedString& tagged, std::size_t index) {
        try {
            tagged.getSection(index);
        } catch (const std::out_of_range& error) {
            return std::string(error.what());
        }
        // Reached when nothing was thrown; the empty result then fails the comparison with the
        // expected message.
        return std::string();
    };
    EXPECT_EQ(messageOf(text, 2), "code unit outside the tagged string");
    EXPECT_EQ(messageOf(malformed, 1), "section index outside the sections of the tagged string");
}

TEST(TaggedString, TheMaximumScaleReportsTheFirstBadTag) {
    TextSection large;
    // No valid tag below points to this section. The last case therefore expects 1.0, showing that
    // the maximum covers tagged sections and not the whole list.
    large.scale = 2.0;
    struct Case {
        const char* name;
        StyledText text;
        const char* message;
    };
    const Case cases[] = {
        {"a tag beyond the sections",
         {u"abc", {0, 2, 2}},
         "section index outside the sections of the tagged string"},
        {"fewer tags than code units", {u"abc", {0, 0}}, "code unit outside the tagged string"},
        // The bad tag comes first, before the string runs out of tags.
        {"a bad tag, then too few",
         {u"abcd", {0, 3}},
         "section index outside the sections of the tagged string"},
        {"more tags than code units", {u"ab", {0, 0, 7}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TaggedString text(c.text, {TextSection{}, large});
        std::string message;
        try {
            // Evaluated to the end only if nothing throws, as in the last case, where the surplus
            // tag 7 is never read because the text ends after two units.
            EXPECT_EQ(text.getMaxScale(), 1.0);
        } catch (const std::out_of_range& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message ? c.message : "");
    }
}

TEST(TaggedString, ConstructionFromOneSection) {
    TextSection section;
    section.shapedGlyphs = shapedGlyphs(2);
    section.scale = 2.0;
    const TaggedString text(u"ab", section);
    EXPECT_EQ(tags(text), (std::vector<std::uint8_t>{0, 0}));
    // Compares pointers, so the section must hold the same glyph list and not a copy of its
    // contents.
    EXPECT_EQ(text.getSection(1).shapedGlyphs, section.shapedGlyphs);
    EXPECT_EQ(text.imageSectionID(), 0);
    EXPECT_FALSE(text.hasFacedSections());
}

TEST(TaggedString, SectionsNamingTheSameFontsShareOneStack) {
    const FontStack serif{"Test Serif", "Test Sans"};
    TaggedString first;
    first.appendText(u"a", 1.0, sans, 0, true, std::nullopt);
    first.appendText(u"b", 1.0, serif, 0, true, std::nullopt);
    TaggedString second;
    // Passing a fresh copy shows that sharing depends on the font names, not on the address of the
    // argument.
    second.appendText(u"c", 1.0, FontStack(sans), 0, true, std::nullopt);
    second.startSection(u"d", serif, 1, shapedGlyphs(1), true, std::nullopt, 1.0);

    // Addresses are compared because equal contents alone would not prove sharing. It has to hold
    // between separate strings, and between appendText and startSection.
    EXPECT_EQ(&first.getSection(0).fontStack.get(), &second.getSection(0).fontStack.get());
    EXPECT_EQ(&first.getSection(1).fontStack.get(), &second.getSection(1).fontStack.get());
    for (const TaggedString* text : {&first, &second}) {
        EXPECT_EQ(text->getSection(0).fontStack, sans);
        EXPECT_EQ(text->getSection(1).fontStack, serif);
        EXPECT_EQ(text->getSection(0).fontStackHash, FontStackHasher()(sans));
        EXPECT_EQ(text->getSection(1).fontStackHash, FontStackHasher()(serif));
    }
}

TEST(TaggedString, FontStacksPastTheSharedOnesKeepTheirOwnFonts) {
    // More stacks than the worker keeps, named twice over: each section must still hold its own.
    std::vector<FontStack> stacks;
    for (int i = 0; i < 20; ++i) {
        stacks.push_back({"Test Sans " + std::to_string(i), "Test Serif"});
    }
    TaggedString text;
    for (int round = 0; round < 2; ++round) {
        for (const FontStack& stack : stacks) {
            text.appendText(u"a", 1.0, stack, 0, true, std::nullopt);
        }
    }
    ASSERT_EQ(text.getSections().size(), 2 * stacks.size());
    for (std::size_t i = 0; i < text.getSections().size(); ++i) {
        // The second round repeats the order of the first, so section 23 must hold stack 3.
        const FontStack& expected = stacks[i % stacks.size()];
        SCOPED_TRACE(i);
        // Contents are compared here, not addresses, since sharing is not expected for all of
        // these stacks.
        EXPECT_EQ(text.getSection(i).fontStack.get(), expected);
        EXPECT_EQ(text.getSection(i).fontStackHash, FontStackHasher()(expected));
    }
}
