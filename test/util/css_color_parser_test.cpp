#include <vlr/util/css_color_parser.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using vlr::util::CSSColor;
using vlr::util::parseCSSColor;

namespace {

struct Case {
    std::string input;
    std::optional<CSSColor> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

class CSSColorParse : public ::testing::TestWithParam<Case> {};

TEST_P(CSSColorParse, GivesExpectedColor) {
    const auto& c = GetParam();
    const auto result = parseCSSColor(c.input);
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
        EXPECT_EQ(result->r, c.expected->r);
        EXPECT_EQ(result->g, c.expected->g);
        EXPECT_EQ(result->b, c.expected->b);
        EXPECT_FLOAT_EQ(result->a, c.expected->a);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, CSSColorParse,
    ::testing::Values(
        Case{"red", CSSColor{255, 0, 0, 1}}, Case{"RED", CSSColor{255, 0, 0, 1}},
        Case{" r e d ", CSSColor{255, 0, 0, 1}}, Case{"transparent", CSSColor{0, 0, 0, 0}},
        Case{"aliceblue", CSSColor{240, 248, 255, 1}}, Case{"yellowgreen", CSSColor{154, 205, 50, 1}},
        Case{"gray", CSSColor{128, 128, 128, 1}}, Case{"grey", CSSColor{128, 128, 128, 1}},
        Case{"lightslategrey", CSSColor{119, 136, 153, 1}}, Case{"DarkSlateGray", CSSColor{47, 79, 79, 1}},
        // Only spaces are ignored, not other white space.
        Case{"\tred", std::nullopt}, Case{"red\n", std::nullopt}, Case{"rebeccapurple", std::nullopt},
        Case{"reddish", std::nullopt}, Case{"", std::nullopt}, Case{"currentcolor", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    Hex, CSSColorParse,
    ::testing::Values(Case{"#fff", CSSColor{255, 255, 255, 1}}, Case{"#F0a", CSSColor{255, 0, 170, 1}},
                      Case{"#123456", CSSColor{0x12, 0x34, 0x56, 1}},
                      Case{"#ABCDEF", CSSColor{0xab, 0xcd, 0xef, 1}},
                      Case{"# 1 2 3", CSSColor{0x11, 0x22, 0x33, 1}},
                      // Digits are read up to the first character that is not one.
                      Case{"#12g", CSSColor{0x00, 0x11, 0x22, 1}}, Case{"#ggg", CSSColor{0, 0, 0, 1}},
                      Case{"#12345z", CSSColor{0x01, 0x23, 0x45, 1}}, Case{"#-12", CSSColor{0, 0, 0, 1}},
                      Case{"#", std::nullopt}, Case{"#ff", std::nullopt}, Case{"#ffff", std::nullopt},
                      Case{"#fffff", std::nullopt}, Case{"#ff00ff80", std::nullopt},
                      Case{"#1234567", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    RGB, CSSColorParse,
    ::testing::Values(
        Case{"rgb(255, 0, 0)", CSSColor{255, 0, 0, 1}},
        Case{"rgba(255, 0, 0, 0.5)", CSSColor{255, 0, 0, 0.5f}}, Case{"RGBA(1,2,3,1)", CSSColor{1, 2, 3, 1}},
        Case{"rgb(100%, 50%, 0%)", CSSColor{255, 128, 0, 1}},
        Case{"rgb(12.7, 300, -5)", CSSColor{12, 255, 0, 1}}, Case{"rgb(1e3,0x10,abc)", CSSColor{1, 0, 0, 1}},
        Case{"rgba(0,0,0,150%)", CSSColor{0, 0, 0, 1}}, Case{"rgba(0,0,0,-1)", CSSColor{0, 0, 0, 0}},
        Case{"rgba(0,0,0,50%)", CSSColor{0, 0, 0, 0.5f}}, Case{"rgba(0,0,0,.25)", CSSColor{0, 0, 0, 0.25f}},
        Case{"rgba(0,0,0,2.5e-1)", CSSColor{0, 0, 0, 0.25f}}, Case{"rgba(0,0,0,nan)", CSSColor{0, 0, 0, 0}},
        Case{"rgba(0,0,0,inf)", CSSColor{0, 0, 0, 0}}, Case{"rgba(0,0,0,1e999)", CSSColor{0, 0, 0, 1}},
        Case{"rgb(99999999999999999999,0,0)", CSSColor{255, 0, 0, 1}},
        // A trailing comma leaves one empty argument, which is dropped.
        Case{"rgb(1,2,3,)", CSSColor{1, 2, 3, 1}}, Case{"rgb(1,,3)", CSSColor{1, 0, 3, 1}},
        Case{"rgb(1,2,3,,)", std::nullopt}, Case{"rgb(1,2)", std::nullopt},
        Case{"rgb(1,2,3,4)", std::nullopt}, Case{"rgba(1,2,3)", std::nullopt}, Case{"rgb()", std::nullopt},
        Case{"rgb(1,2,3", std::nullopt}, Case{"rgb(1,2,3))", std::nullopt}, Case{"rgb(1,2,3)x", std::nullopt},
        Case{"rgb)1,2,3(", std::nullopt}, Case{"rgbx(1,2,3)", std::nullopt}, Case{"(1,2,3)", std::nullopt},
        Case{"rgba(1,2,3,1,)", CSSColor{1, 2, 3, 1}}, Case{"rgba(1,2,3,1,,)", std::nullopt},
        Case{"rgba(1,2,3,4,5,6,7,8)", std::nullopt},
        // Text longer than any colour needs reads the same.
        Case{"rgba(" + std::string(70, ' ') + "1, 2, 3, 0.5)", CSSColor{1, 2, 3, 0.5f}},
        Case{"rgb(1, 2, 3." + std::string(80, '0') + "1)", CSSColor{1, 2, 3, 1}},
        Case{"RGB(" + std::string(70, '1') + ",2,3)", CSSColor{255, 2, 3, 1}},
        Case{std::string(100, ' ') + "Red", CSSColor{255, 0, 0, 1}}));

INSTANTIATE_TEST_SUITE_P(HSL, CSSColorParse,
                         ::testing::Values(Case{"hsl(0, 100%, 50%)", CSSColor{255, 0, 0, 1}},
                                           Case{"hsl(120, 100%, 50%)", CSSColor{0, 255, 0, 1}},
                                           Case{"hsl(240, 100%, 50%)", CSSColor{0, 0, 255, 1}},
                                           Case{"hsl(480, 100%, 50%)", CSSColor{0, 255, 0, 1}},
                                           Case{"hsl(-120, 100%, 50%)", CSSColor{0, 0, 255, 1}},
                                           Case{"hsl(0, 0%, 100%)", CSSColor{255, 255, 255, 1}},
                                           Case{"hsl(0, 0, 0.5)", CSSColor{128, 128, 128, 1}},
                                           Case{"hsl(30, 100%, 75%)", CSSColor{255, 191, 128, 1}},
                                           Case{"hsla(0, 100%, 50%, 0.25)", CSSColor{255, 0, 0, 0.25f}},
                                           Case{"hsl(0, 200%, 150%)", CSSColor{255, 255, 255, 1}},
                                           Case{"hsl(0, 100%)", std::nullopt},
                                           Case{"hsla(0, 100%, 50%)", std::nullopt},
                                           Case{"hsl(0, 100%, 50%, 1)", std::nullopt}));

} // namespace
