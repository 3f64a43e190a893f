/*
 * Checks the decisions taken for a symbol's text and icon from plain values, with no map or
 * collision index. Two tests cover which halves show, given what fits or may overlap, and two
 * cover which anchors a label tries and how far its box moves for one. The functions are called
 * independently, and the tests share no state.
 */
#include <vlr/text/placement_rules.hpp>

#include <gtest/gtest.h>

#include <numbers>

using namespace vlr;
using style::TextVariableAnchorType;

TEST(PlacementRules, TextAndIconShowTogetherUnlessOneIsOptional) {
    const struct {
        const char* name;
        TextAndIcon placed;
        bool textOptional;
        bool iconOptional;
        TextAndIcon shown;
    } rows[] = {
        {"both fit", {true, true}, false, false, {true, true}},
        {"text collides", {false, true}, false, false, {false, false}},
        {"icon collides", {true, false}, false, false, {false, false}},
        {"optional text collides", {false, true}, true, false, {false, true}},
        {"icon of optional text collides", {true, false}, true, false, {false, false}},
        {"optional icon collides", {true, false}, false, true, {true, false}},
        {"text of optional icon collides", {false, true}, false, true, {false, false}},
        {"both optional", {true, false}, true, true, {true, false}},
    };
    // With neither half optional, one collision hides both. If only the text is optional, the icon
    // may stand alone but the text still needs the icon, and the reverse holds for an optional
    // icon. With both optional, each half keeps its own result.
    for (const auto& r : rows) {
        EXPECT_EQ(applyOptionalRules(r.placed, true, r.textOptional, true, r.iconOptional), r.shown)
            << r.name;
    }
    // A symbol without an icon, or without text, shows what it has.
    EXPECT_EQ(applyOptionalRules({true, false}, true, false, false, false), (TextAndIcon{true, false}));
    EXPECT_EQ(applyOptionalRules({false, true}, false, false, true, false), (TextAndIcon{false, true}));
}

TEST(PlacementRules, WhatMayOverlapShowsWhateverItCollidesWith) {
    const struct {
        const char* name;
        bool textAllowOverlap;
        bool iconAllowOverlap;
        bool hasText;
        bool hasIcon;
        bool textOptional;
        bool iconOptional;
        TextAndIcon shown;
    } rows[] = {
        {"both may overlap", true, true, true, true, false, false, {true, true}},
        {"neither", false, false, true, true, true, true, {false, false}},
        {"text over an icon that may not", true, false, true, true, false, false, {false, false}},
        {"text over an optional icon", true, false, true, true, false, true, {true, false}},
        {"text of a bucket without icons", true, false, true, false, false, false, {true, false}},
        {"icon under text that may not", false, true, true, true, false, false, {false, false}},
        {"icon under optional text", false, true, true, true, true, false, {false, true}},
        {"icon of a bucket without text", false, true, false, true, false, false, {false, true}},
    };
    // Each row matches what applyOptionalRules gives when the overlap flags are taken as the
    // placed pair. The argument order differs, though: here both has-flags come before both
    // optional flags, and swapped bools would still compile.
    for (const auto& r : rows) {
        EXPECT_EQ(alwaysShown(r.textAllowOverlap, r.iconAllowOverlap, r.hasText, r.hasIcon, r.textOptional,
                              r.iconOptional),
                  r.shown)
            << r.name;
    }
}

TEST(PlacementRules, ThePreviousAnchorIsTriedFirst) {
    using A = TextVariableAnchorType;
    const std::vector<A> anchors{A::Top, A::Bottom, A::Left};
    EXPECT_EQ(anchorsToTry(anchors, std::nullopt, false), anchors);
    // Top already leads the list, so even a pitched label keeps all three anchors.
    EXPECT_EQ(anchorsToTry(anchors, A::Top, true), anchors);
    // Right is not in the list, so it is ignored instead of being tried.
    EXPECT_EQ(anchorsToTry(anchors, A::Right, true), anchors);
    // Bottom moves to the front and the others keep their order.
    EXPECT_EQ(anchorsToTry(anchors, A::Bottom, false), (std::vector<A>{A::Bottom, A::Top, A::Left}));
    // Pitched: only there.
    EXPECT_EQ(anchorsToTry(anchors, A::Left, true), (std::vector<A>{A::Left}));
}

TEST(PlacementRules, ShiftsTheTextBoxToItsAnchor) {
    // A box 100 × 20: anchored at its top, it moves down by half its height; at its bottom-left,
    // up and right; an offset in ems is scaled by the box scale.
    const auto shift = [](std::array<float, 2> offset, std::pair<float, float> alignment,
                          float rotation = 0) {
        return variableAnchorShift(offset, 2, 100, 20, alignment, rotation);
    };
    // Alignment runs from 0 to 1 with 0.5 as the centre, so the vertical shift is (0.5 - 0) * 20 =
    // 10.
    EXPECT_EQ(shift({0, 0}, {0.5f, 0}), (std::array<float, 2>{0, 10}));
    EXPECT_EQ(shift({0, 0}, {0.5f, 1}), (std::array<float, 2>{0, -10}));
    EXPECT_EQ(shift({0, 0}, {0, 1}), (std::array<float, 2>{50, -10}));
    EXPECT_EQ(shift({0, 0}, {0.5f, 0.5f}), (std::array<float, 2>{0, 0}));
    EXPECT_EQ(shift({1, -1}, {0.5f, 0.5f}), (std::array<float, 2>{2, -2}));
    // Rotation comes after the alignment shift: (0, 10) turned by a quarter becomes (-10, 0),
    // within float rounding.
    const auto turned = shift({0, 0}, {0.5f, 0}, std::numbers::pi_v<float> / 2);
    EXPECT_NEAR(turned[0], -10, 1e-5);
    EXPECT_NEAR(turned[1], 0, 1e-5);
}
