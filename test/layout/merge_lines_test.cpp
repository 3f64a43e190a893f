/*
 * Checks the geometry and font helpers used in laying out text along lines: clipping lines to a
 * box, joining lines that carry the same text, and choosing a font face for a UTF-16 code unit.
 * Clipping returns a new collection, whereas merging edits the feature vector in place and leaves
 * an emptied line where a feature was absorbed. Expected values are whole coordinates, so the
 * results are compared exactly.
 */
#include <vlr/layout/merge_lines.hpp>

#include "support/stub_feature.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Builds a feature with a single line, which reaches the feature through the stub, so the stub has
// to be filled before it is moved in. The merge tests leave index at 0 and tell features apart by
// their place in the vector.
SymbolLayoutFeature lineFeature(const std::u16string& text, GeometryCoordinates line, std::size_t index = 0) {
    auto stub = std::make_unique<test::StubFeature>();
    stub->type = FeatureType::LineString;
    stub->geometries = {std::move(line)};
    SymbolLayoutFeature feature(std::move(stub), index);
    TaggedString tagged;
    // The text is the name that merging compares; font, scale and the other arguments are the same
    // for all features here.
    tagged.appendText(text, 1.0, {"Test Sans"}, 0, true, std::nullopt);
    feature.formattedText = std::move(tagged);
    return feature;
}

} // namespace

// The left edge at 0 belongs to the box and the right edge at 100 does not, so a line running
// along x = 100 disappears. A cut point may still lie on 100, as where a line leaves the box.
TEST(ClipLinesToBox, KeepsWhatLiesInsideTheHalfOpenBox) {
    struct Case {
        const char* name;
        GeometryCollection lines;
        GeometryCollection expected;
    };
    // A line that leaves and returns gives two pieces, while an input line starting where the last
    // output piece ended extends that piece without repeating the point. From {-10, 0} to {10, 20}
    // the edge x = 0 is met halfway, at {0, 10}. Lines with fewer than two points give nothing.
    const Case cases[] = {
        {"one point", {{{10, 10}}}, {}},
        {"empty", {{}}, {}},
        {"inside", {{{10, 10}, {20, 20}, {30, 10}}}, {{{10, 10}, {20, 20}, {30, 10}}}},
        {"on the right edge", {{{100, 10}, {100, 50}}}, {}},
        {"on the left edge", {{{0, 10}, {0, 50}}}, {{{0, 10}, {0, 50}}}},
        {"crossing the left edge", {{{-10, 0}, {10, 20}}}, {{{0, 10}, {10, 20}}}},
        {"crossing the bottom edge", {{{50, 90}, {50, 110}}}, {{{50, 90}, {50, 100}}}},
        {"leaving and coming back",
         {{{10, 50}, {150, 50}, {150, 60}, {10, 60}}},
         {{{10, 50}, {100, 50}}, {{100, 60}, {10, 60}}}},
        {"outside", {{{-10, -10}, {-20, -30}}}, {}},
        {"entering, then on inside",
         {{{-10, 50}, {10, 50}, {20, 50}, {30, 60}}},
         {{{0, 50}, {10, 50}, {20, 50}, {30, 60}}}},
        {"inside, then leaving",
         {{{10, 10}, {20, 10}, {30, 10}, {30, 120}}},
         {{{10, 10}, {20, 10}, {30, 10}, {30, 100}}}},
        {"inside on both sides of a trip out",
         {{{10, 10}, {20, 10}, {150, 10}, {150, 20}, {20, 20}, {10, 20}}},
         {{{10, 10}, {20, 10}, {100, 10}}, {{100, 20}, {20, 20}, {10, 20}}}},
        {"a repeated point", {{{10, 10}, {10, 10}, {20, 20}}}, {{{10, 10}, {10, 10}, {20, 20}}}},
        {"a line going on from where the last ended",
         {{{10, 10}, {20, 20}}, {{20, 20}, {30, 10}, {40, 20}}},
         {{{10, 10}, {20, 20}, {30, 10}, {40, 20}}}},
        {"a line starting elsewhere",
         {{{10, 10}, {20, 20}}, {{30, 30}, {40, 40}}},
         {{{10, 10}, {20, 20}}, {{30, 30}, {40, 40}}}},
        {"a line going on from the last one's cut",
         {{{50, 50}, {-50, 50}}, {{0, 50}, {10, 50}, {20, 60}}},
         {{{50, 50}, {0, 50}, {10, 50}, {20, 60}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clipLinesToBox(c.lines, 0, 0, 100, 100), c.expected) << c.name;
    }
}

// The box starts at y = -100 so that the negative cut point stays inside and x = 0 is the one edge
// crossed.
TEST(ClipLinesToBox, RoundsTheCutPointHalfAwayFromZero) {
    // y at x = 0 is 0.5 exactly, rounded to 1; at x = 0 on the other side -0.5 to -1.
    EXPECT_EQ(clipLinesToBox({{{-1, 0}, {1, 1}}}, 0, -100, 100, 100), (GeometryCollection{{{0, 1}, {1, 1}}}));
    // The negative case tells this rounding from adding a half and taking the floor, which would
    // turn -0.5 into 0.
    EXPECT_EQ(clipLinesToBox({{{-1, 0}, {1, -1}}}, 0, -100, 100, 100),
              (GeometryCollection{{{0, -1}, {1, -1}}}));
}

// The first feature holds q to r. The second ends at q and is put in front, the third starts at r
// and is added behind, and each shared point is kept once.
TEST(MergeConnectedLines, JoinsThreePiecesOfOneNameIntoTheMiddleOne) {
    const GeometryCoordinate p{0, 0}, q{10, 0}, r{20, 5}, s{30, 0};
    std::vector<SymbolLayoutFeature> features;
    features.push_back(lineFeature(u"Main", {q, r}));
    features.push_back(lineFeature(u"Main", {p, q}));
    features.push_back(lineFeature(u"Main", {r, s}));
    mergeConnectedLines(features);
    EXPECT_EQ(features[0].geometry[0], (GeometryCoordinates{p, q, r, s}));
    EXPECT_TRUE(features[1].geometry[0].empty());
    EXPECT_TRUE(features[2].geometry[0].empty());
}

// The third piece meets the end of feature 0 and the start of feature 1, so feature 1 is emptied
// into feature 0 as well. The end at s then belongs to feature 0, where the fourth piece must find
// it.
TEST(MergeConnectedLines, ALineBetweenTwoOthersJoinsBothIntoTheFirst) {
    const GeometryCoordinate p{0, 0}, q{10, 0}, r{20, 5}, s{30, 0};
    std::vector<SymbolLayoutFeature> features;
    features.push_back(lineFeature(u"Main", {p, q}));
    features.push_back(lineFeature(u"Main", {r, s}));
    features.push_back(lineFeature(u"Main", {q, r}));
    // A fourth piece meeting the joined line's end still finds it.
    features.push_back(lineFeature(u"Main", {s, {40, 0}}));
    mergeConnectedLines(features);
    EXPECT_EQ(features[0].geometry[0], (GeometryCoordinates{p, q, r, s, {40, 0}}));
    for (std::size_t i = 1; i < features.size(); ++i) {
        EXPECT_TRUE(features[i].geometry[0].empty()) << i;
    }
}

// A ring starts and ends at the same point and must not be joined to itself. Main and Side meet at
// {30, 0} but differ in text, so they stay apart.
TEST(MergeConnectedLines, KeepsRingsAndLinesOfOtherNames) {
    const GeometryCoordinates ring{{0, 0}, {10, 0}, {10, 10}, {0, 0}};
    std::vector<SymbolLayoutFeature> features;
    features.push_back(lineFeature(u"Ring", ring));
    features.push_back(lineFeature(u"Main", {{20, 0}, {30, 0}}));
    features.push_back(lineFeature(u"Side", {{30, 0}, {40, 0}}));
    mergeConnectedLines(features);
    EXPECT_EQ(features[0].geometry[0], ring);
    EXPECT_EQ(features[1].geometry[0], (GeometryCoordinates{{20, 0}, {30, 0}}));
    EXPECT_EQ(features[2].geometry[0], (GeometryCoordinates{{30, 0}, {40, 0}}));
}

TEST(FontFaceForCodeUnit, FindsTheFirstFaceOfTheStackThatHoldsTheUnit) {
    // The faces are listed in the opposite order to the stack below, and both hold U+0605. Getting
    // 5 for it shows that the order of the stack decides.
    auto faces = std::make_shared<const FontFaces>(FontFaces{
        {3, "Arabic", {{0x0600, 0x06FF}}},
        {5, "Test Sans", {{0x0600, 0x0610}, {0x0900, 0x097F}}},
    });
    const FontStack stack{"Test Sans", "Arabic"};
    EXPECT_EQ(fontFaceForCodeUnit(u'\u0605', stack, faces, 0), 5);
    EXPECT_EQ(fontFaceForCodeUnit(u'\u0620', stack, faces, 0), 3);
    EXPECT_EQ(fontFaceForCodeUnit(u'a', stack, faces, 0), 0);
    // U+FE00, a variation selector, lies in none of the ranges, yet the face passed as the last
    // argument is kept.
    EXPECT_EQ(fontFaceForCodeUnit(u'\uFE00', stack, faces, 3), 3);
    // Without a face list, or with a stack naming no listed face, the result is 0.
    EXPECT_EQ(fontFaceForCodeUnit(u'\u0620', stack, nullptr, 0), 0);
    EXPECT_EQ(fontFaceForCodeUnit(u'\u0620', {"Other"}, faces, 0), 0);
}
