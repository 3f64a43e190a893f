/*
 * Checks how a symbol instance derives its quad counts, orientations and flags from the shaped
 * text it is given, how copies share their quads, and how it notices that its memory was
 * overwritten. The helpers build a one-glyph shaping and a whole instance around it. The tests
 * then change a guard, the key or a placed index directly and call check() or checkIndexes(). A
 * failed check logs a line naming the place and the value found, so the tests that read the log
 * create their LogLines before the check that should write to it.
 */
#include <vlr/layout/symbol_instance.hpp>

#include <vlr/tile/indexed_subfeature.hpp>

#include "support/log_lines.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace vlr;

namespace {

// A shaping with one glyph on one line.
ShapedText oneGlyph() {
    ShapedText shaped;
    shaped.lines.emplace_back();
    PlacedGlyph glyph;
    glyph.glyph = u'a';
    glyph.rect = {0, 0, 10, 10};
    glyph.metrics = GlyphMetrics{4, 4, 0, -6, 5};
    shaped.lines.back().glyphs.push_back(glyph);
    shaped.left = -5;
    shaped.right = 5;
    shaped.top = -10;
    shaped.bottom = 10;
    shaped.writingMode = WritingModeType::Horizontal;
    return shaped;
}

// Passes the same text, icon type and vertical flag to the quads and to the instance, because the
// instance's counts and flags have to agree with its quads. No icon is shaped and the image map is
// empty, so iconType changes flags but yields no icon quads.
SymbolInstance makeInstance(const ShapedLabelText& text, std::u16string key = u"label",
                            SymbolContent iconType = SymbolContent::None, bool allowVertical = false) {
    const ImageMap images;
    auto quads = std::make_shared<SymbolInstanceQuads>(GeometryCoordinates{{100, 100}}, text, std::nullopt,
                                                       std::nullopt, 0.0f, style::AlignmentType::Viewport,
                                                       false, std::array<float, 2>{0, 0}, images, 0.0f,
                                                       iconType, false, allowVertical);
    const auto feature = std::make_shared<const IndexedSubfeature>(0, "places", "labels", 0);
    return SymbolInstance(Anchor{{100, 100}, 0, 0}, std::move(quads), text, std::nullopt, std::nullopt, 1.0f,
                          2.0f, style::SymbolPlacementType::Point, {0, 0}, 1.0f, Padding(2.0f), {0, 0},
                          feature, 0, 7, std::move(key), 1.0f, 0.0f, 0.0f, std::nullopt, allowVertical,
                          iconType);
}

// A fixed location instead of the real one, so that whole log messages can be compared: they end
// in "from void check() (test/layout/symbol_instance_test.cpp:12)".
const util::SourceLocation here{"test/layout/symbol_instance_test.cpp", "void check()", 12};

} // namespace

TEST(SymbolInstance, ALabelWithoutGlyphsOrIconHasNoQuadsAndKeepsItsFlags) {
    // The icon type is given although there is no icon: the flags come from what the caller
    // states, not from the quads found.
    const SymbolInstance instance = makeInstance(ShapedLabelText{}, u"", SymbolContent::IconRGBA);
    EXPECT_EQ(instance.rightQuadCount + instance.centerQuadCount + instance.leftQuadCount +
                  instance.verticalQuadCount + instance.iconQuadCount,
              0u);
    EXPECT_EQ(instance.orientations, WritingModeType::None);
    EXPECT_EQ(instance.contentFlags, SymbolContent::IconRGBA);
    EXPECT_TRUE(instance.check(here));
}

TEST(SymbolInstance, ASingleLineLabelFillsOnlyTheRightQuads) {
    ShapedLabelText text;
    text.center = oneGlyph();
    text.left = oneGlyph();
    // The right shaping stays empty here, and yet the right quads are the ones filled: a
    // single-line label looks the same under each justification, so one set of quads serves all
    // three.
    text.singleLine = true;
    const SymbolInstance instance = makeInstance(text);
    EXPECT_EQ(instance.rightQuadCount, 1u);
    EXPECT_EQ(instance.centerQuadCount, 0u);
    EXPECT_EQ(instance.leftQuadCount, 0u);
    EXPECT_TRUE(instance.hasText());
    EXPECT_EQ(instance.orientations, WritingModeType::Horizontal);
    EXPECT_TRUE(instance.singleLineText);
}

TEST(SymbolInstance, VerticalCollisionOnlyWhenVerticalPlacementIsAllowed) {
    ShapedLabelText text;
    text.right = oneGlyph();
    text.vertical = oneGlyph();
    const SymbolInstance refused = makeInstance(text, u"label", SymbolContent::None, false);
    EXPECT_FALSE(refused.verticalTextCollision);
    EXPECT_EQ(refused.verticalQuadCount, 1u);
    // 3 is the horizontal and the vertical orientation together. Both shapings carry the
    // Horizontal mode from oneGlyph(), so it is the filled vertical slot that adds the second
    // orientation. It does so even when vertical placement is refused.
    EXPECT_EQ(static_cast<int>(refused.orientations), 3);
    const SymbolInstance allowed = makeInstance(text, u"label", SymbolContent::None, true);
    EXPECT_TRUE(allowed.verticalTextCollision);
}

TEST(SymbolInstance, AnOverwrittenGuardIsReportedOnceAndTheInstanceStaysCorrupted) {
    test::LogLines log;
    SymbolInstance instance = makeInstance(ShapedLabelText{});
    // The guards are plain members, so a test can overwrite one as a stray write would.
    instance.guard1 = 42;
    EXPECT_FALSE(instance.check(here));
    EXPECT_TRUE(instance.corrupted);
    // check() is const but records the failure in `corrupted`. This second failure comes back
    // without a second log line, which the count at the end confirms.
    EXPECT_FALSE(instance.check(here));
    // Nothing else is wrong, yet every later check fails, the index check too.
    instance.guard1 = SymbolInstance::guardValue;
    EXPECT_FALSE(instance.check(here));
    EXPECT_FALSE(instance.checkIndexes(10, 10, 10, here));
    const std::string message = "SymbolInstance corrupted at 1 with value 42 from void check() "
                                "(test/layout/symbol_instance_test.cpp:12)";
    // The wait comes before the count, so that the line has arrived when the lines are counted.
    ASSERT_TRUE(log.waitFor(message));
    EXPECT_EQ(log.with("SymbolInstance").size(), 1u);
}

TEST(SymbolInstance, EveryGuardIsCheckedInMemberOrder) {
    test::LogLines log;
    SymbolInstance instance = makeInstance(ShapedLabelText{});
    // The later guard is overwritten first, so the 17 in the message shows that the order of the
    // members decides, not the order of the writes.
    instance.guard28 = 1;
    instance.guard17 = 2;
    EXPECT_FALSE(instance.check({}));
    EXPECT_TRUE(log.waitFor("SymbolInstance corrupted at 17 with value 2 from  (:0)"));
}

TEST(SymbolInstance, EachGuardAloneFailsTheCheckUnderItsNumber) {
    using Guard = SymbolInstance::Guard SymbolInstance::*;
    // Listed in the order of their numbers, because the loop takes i + 1 as the number the message
    // must name. A guard added to the class has to be added here too, or it goes untested.
    const Guard guards[] = {&SymbolInstance::guard1,  &SymbolInstance::guard2,  &SymbolInstance::guard3,
                            &SymbolInstance::guard4,  &SymbolInstance::guard5,  &SymbolInstance::guard6,
                            &SymbolInstance::guard7,  &SymbolInstance::guard8,  &SymbolInstance::guard9,
                            &SymbolInstance::guard10, &SymbolInstance::guard11, &SymbolInstance::guard12,
                            &SymbolInstance::guard13, &SymbolInstance::guard14, &SymbolInstance::guard15,
                            &SymbolInstance::guard16, &SymbolInstance::guard17, &SymbolInstance::guard18,
                            &SymbolInstance::guard19, &SymbolInstance::guard20, &SymbolInstance::guard21,
                            &SymbolInstance::guard22, &SymbolInstance::guard23, &SymbolInstance::guard24,
                            &SymbolInstance::guard25, &SymbolInstance::guard26, &SymbolInstance::guard27,
                            &SymbolInstance::guard28};
    test::LogLines log;
    const SymbolInstance intact = makeInstance(ShapedLabelText{});
    EXPECT_TRUE(intact.check({}));
    for (std::size_t i = 0; i < std::size(guards); ++i) {
        // A fresh instance for each guard: one failed check marks an instance for good, and a used
        // one would fail whatever its guards hold.
        SymbolInstance instance = makeInstance(ShapedLabelText{});
        // One bit off is enough.
        const SymbolInstance::Guard bit = SymbolInstance::Guard{1} << i;
        instance.*guards[i] ^= bit;
        EXPECT_FALSE(instance.check({})) << "guard " << i + 1;
        EXPECT_TRUE(log.waitFor("SymbolInstance corrupted at " + std::to_string(i + 1) + " with value " +
                                std::to_string(SymbolInstance::guardValue ^ bit) + " from  (:0)"))
            << "guard " << i + 1;
    }
}

TEST(SymbolInstance, KeysOfTenThousandCodeUnitsPassAndLongerOnesFail) {
    test::LogLines log;
    // The limit is inclusive: 10,000 code units pass and 10,001 fail.
    EXPECT_TRUE(makeInstance(ShapedLabelText{}, std::u16string(10000, u'x')).check(here));
    const SymbolInstance tooLong = makeInstance(ShapedLabelText{}, std::u16string(10001, u'x'));
    EXPECT_FALSE(tooLong.check(here));
    EXPECT_TRUE(log.waitFor("SymbolInstance key corrupted with size=10001 from void check()"));
}

TEST(SymbolInstance, IconIndexesAreCheckedAgainstTheBufferTheirFlagsName) {
    struct Case {
        SymbolContent icon;
        std::size_t iconCount;
        std::size_t sdfCount;
        bool passes;
    };
    // The placed index is 3 in each case, so a buffer of 3 symbols is one too small and a buffer
    // of 5 is enough. The other buffer has the opposite size, so checking the wrong one would turn
    // each result around.
    const Case cases[] = {
        {SymbolContent::IconSDF, 5, 3, false},
        {SymbolContent::IconSDF, 3, 5, true},
        {SymbolContent::IconRGBA, 3, 5, false},
        {SymbolContent::IconRGBA, 5, 3, true},
    };
    for (const Case& c : cases) {
        SymbolInstance instance = makeInstance(ShapedLabelText{}, u"", c.icon);
        instance.iconPlacedIndex = 3;
        EXPECT_EQ(instance.checkIndexes(0, c.iconCount, c.sdfCount, here), c.passes)
            << static_cast<int>(c.icon) << " " << c.iconCount << " " << c.sdfCount;
    }
    test::LogLines log;
    SymbolInstance text = makeInstance(ShapedLabelText{});
    // 4 is the first index past a buffer of 4, which catches a comparison that lets the size
    // itself through.
    text.leftTextPlacedIndex = 4;
    EXPECT_FALSE(text.checkIndexes(4, 0, 0, here));
    EXPECT_TRUE(log.waitFor("SymbolInstance index corrupted with value=4 size=4 from void check()"));
}

TEST(SymbolInstance, CopiesShareTheQuadsAndReleaseOnlyTheirOwnReference) {
    ShapedLabelText text;
    text.right = oneGlyph();
    SymbolInstance original = makeInstance(text);
    SymbolInstance copy = original;
    EXPECT_EQ(copy.quads, original.quads);
    // Drops the copy's reference alone. The original still holds the quads, and the copy goes on
    // passing its check without them.
    copy.releaseQuads();
    EXPECT_FALSE(copy.quads);
    ASSERT_TRUE(original.quads);
    EXPECT_EQ(original.quads->rightGlyphQuads.size(), 1u);
    EXPECT_TRUE(copy.check(here));
}
