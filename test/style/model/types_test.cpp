/*
 * Checks the tables that turn style enumeration values into their names and back. One test runs
 * names through both directions, one fixes the numbers behind some values, and the others cover
 * input that is in no table. The two lookups fail differently: an unknown name gives an empty
 * optional, an unknown value an empty string.
 */
#include <vlr/style/types.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vlr::style;

namespace {

// Checks each pair in both directions, so a name moved to the wrong value fails even if one lookup
// agrees. T has to be named at the call, as it can't be deduced from nested braces.
template <typename T> void expectRoundTrip(std::initializer_list<std::pair<T, const char*>> names) {
    for (const auto& [value, name] : names) {
        EXPECT_EQ(Enum<T>::fromName(name), std::optional<T>(value)) << name;
        EXPECT_STREQ(Enum<T>::toString(value), name);
    }
}

TEST(StyleEnum, NamesMapToTheirValues) {
    expectRoundTrip<VisibilityType>({{VisibilityType::Visible, "visible"}, {VisibilityType::None, "none"}});
    expectRoundTrip<LineCapType>(
        {{LineCapType::Round, "round"}, {LineCapType::Butt, "butt"}, {LineCapType::Square, "square"}});
    expectRoundTrip<LineJoinType>({{LineJoinType::Miter, "miter"},
                                   {LineJoinType::Bevel, "bevel"},
                                   {LineJoinType::Round, "round"},
                                   {LineJoinType::FakeRound, "fakeround"},
                                   {LineJoinType::FlipBevel, "flipbevel"}});
    expectRoundTrip<SymbolPlacementType>({{SymbolPlacementType::Point, "point"},
                                          {SymbolPlacementType::Line, "line"},
                                          {SymbolPlacementType::LineCenter, "line-center"}});
    expectRoundTrip<TextVariableAnchorType>({{TextVariableAnchorType::Center, "center"},
                                             {TextVariableAnchorType::Left, "left"},
                                             {TextVariableAnchorType::Right, "right"},
                                             {TextVariableAnchorType::Top, "top"},
                                             {TextVariableAnchorType::Bottom, "bottom"},
                                             {TextVariableAnchorType::TopLeft, "top-left"},
                                             {TextVariableAnchorType::TopRight, "top-right"},
                                             {TextVariableAnchorType::BottomLeft, "bottom-left"},
                                             {TextVariableAnchorType::BottomRight, "bottom-right"}});
    expectRoundTrip<SymbolZOrderType>({{SymbolZOrderType::Auto, "auto"},
                                       {SymbolZOrderType::ViewportY, "viewport-y"},
                                       {SymbolZOrderType::Source, "source"}});
    expectRoundTrip<TextWritingModeType>(
        {{TextWritingModeType::Horizontal, "horizontal"}, {TextWritingModeType::Vertical, "vertical"}});
    expectRoundTrip<IconTextFitType>({{IconTextFitType::None, "none"},
                                      {IconTextFitType::Both, "both"},
                                      {IconTextFitType::Width, "width"},
                                      {IconTextFitType::Height, "height"}});
}

TEST(StyleEnum, ValuesAreTheStoredNumbers) {
    // Reordering an enumeration would leave the round trips passing but fail here, as for
    // fakeround, fixed at 3, and bottom-right, fixed at 8.
    EXPECT_EQ(static_cast<int>(*Enum<LineJoinType>::fromName("fakeround")), 3);
    EXPECT_EQ(static_cast<int>(*Enum<SymbolPlacementType>::fromName("line-center")), 2);
    EXPECT_EQ(static_cast<int>(*Enum<SymbolZOrderType>::fromName("viewport-y")), 1);
    EXPECT_EQ(static_cast<int>(*Enum<LineCapType>::fromName("round")), 0);
    EXPECT_EQ(static_cast<int>(*Enum<TextVariableAnchorType>::fromName("bottom-right")), 8);
    // A name means different values in different tables.
    EXPECT_EQ(static_cast<int>(*Enum<AlignmentType>::fromName("auto")), 2);
    EXPECT_EQ(static_cast<int>(*Enum<SymbolZOrderType>::fromName("auto")), 0);
    EXPECT_EQ(static_cast<int>(*Enum<TextJustifyType>::fromName("auto")), 0);
    EXPECT_EQ(static_cast<int>(*Enum<VisibilityType>::fromName("none")), 1);
    EXPECT_EQ(static_cast<int>(*Enum<TextTransformType>::fromName("none")), 0);
}

TEST(StyleEnum, OnlyExactNamesMatch) {
    // Near misses of map: other case, spaces around it, a prefix, a longer name and the empty
    // string. The last is built with an explicit length of 4, so the zero byte belongs to the
    // name; a lookup that stopped at it would see map.
    const std::string names[] = {"Map", "MAP", " map", "map ", "", "ma", "mapx", std::string("map\0", 4)};
    for (const auto& name : names) {
        EXPECT_FALSE(Enum<AlignmentType>::fromName(name)) << '"' << name << '"';
    }
    // miter is a name of LineJoinType, so a hit here would mean the tables are mixed; vertical-lr
    // begins with the valid name vertical.
    EXPECT_FALSE(Enum<LineCapType>::fromName("miter"));
    EXPECT_FALSE(Enum<TextWritingModeType>::fromName("vertical-lr"));
}

TEST(StyleEnum, UnknownValueHasEmptyName) {
    // 7 lies outside the three line caps. The result must be an empty string and not null, which
    // EXPECT_STREQ tells apart.
    EXPECT_STREQ(Enum<LineCapType>::toString(static_cast<LineCapType>(7)), "");
}

} // namespace
