/*
 * Checks the text form, the equality and the value form of a collection of anchors with offsets.
 * Both forms are one flat array in which a name and its pair of numbers take turns, and the
 * entries keep the order they were given in.
 */
#include <vlr/style/variable_anchor_offset_collection.hpp>
#include <vlr/util/feature.hpp>

#include <gtest/gtest.h>

using vlr::AnchorOffsetPair;
using vlr::VariableAnchorOffsetCollection;
using vlr::style::TextVariableAnchorType;

TEST(VariableAnchorOffsetCollection, TextAlternatesNamesAndOffsets) {
    struct Case {
        VariableAnchorOffsetCollection collection;
        const char* text;
    };
    // Duplicates are kept: two bottom-right entries stay two. Whole numbers are written with a
    // decimal, as in 4.0, and an empty collection gives an empty array, not an empty text.
    const Case cases[] = {
        {VariableAnchorOffsetCollection(), "[]"},
        {VariableAnchorOffsetCollection(
             {{TextVariableAnchorType::Top, {0.0f, 1.5f}}, {TextVariableAnchorType::Left, {-2.0f, 0.0f}}}),
         R"(["top",[0.0,1.5],"left",[-2.0,0.0]])"},
        {VariableAnchorOffsetCollection({{TextVariableAnchorType::BottomRight, {0.5f, -0.25f}},
                                         {TextVariableAnchorType::BottomRight, {3.0f, 4.0f}}}),
         R"(["bottom-right",[0.5,-0.25],"bottom-right",[3.0,4.0]])"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.collection.toString(), c.text);
    }
}

TEST(VariableAnchorOffsetCollection, EqualityComparesEntriesInOrder) {
    const AnchorOffsetPair top{TextVariableAnchorType::Top, {0.0f, 1.0f}};
    const AnchorOffsetPair left{TextVariableAnchorType::Left, {0.0f, 1.0f}};
    const AnchorOffsetPair topMoved{TextVariableAnchorType::Top, {0.0f, 2.0f}};
    EXPECT_EQ(VariableAnchorOffsetCollection({top, left}), VariableAnchorOffsetCollection({top, left}));
    // The same entries in another order are a different collection, and below so is one with an
    // entry repeated.
    EXPECT_NE(VariableAnchorOffsetCollection({top, left}), VariableAnchorOffsetCollection({left, top}));
    EXPECT_NE(VariableAnchorOffsetCollection({top}), VariableAnchorOffsetCollection({topMoved}));
    EXPECT_NE(VariableAnchorOffsetCollection({top}), VariableAnchorOffsetCollection({top, top}));
}

TEST(VariableAnchorOffsetCollection, ValueFormIsTheSameFlatArray) {
    using vlr::Value;
    using vlr::ValueArray;
    const VariableAnchorOffsetCollection collection(
        {{TextVariableAnchorType::Top, {0.0f, 1.5f}}, {TextVariableAnchorType::Left, {-2.0f, 0.0f}}});
    // The offsets come back as doubles; 1.5 and -2.0 are exact in both float and double, so the
    // comparison needs no tolerance.
    const Value expected =
        ValueArray{std::string("top"), ValueArray{0.0, 1.5}, std::string("left"), ValueArray{-2.0, 0.0}};
    EXPECT_EQ(collection.serialize(), expected);
    EXPECT_EQ(VariableAnchorOffsetCollection().serialize(), Value(ValueArray{}));
}
