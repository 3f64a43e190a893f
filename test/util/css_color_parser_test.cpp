/*
 * Checks the CSS colour parser against tables of text and result, where an empty optional means
 * the text is no colour. Parameterised cases cover keywords, hex, rgb and hsl forms, including odd
 * input that still gives a colour. Two further tests walk a table of keywords: one tries the names
 * in both cases and between spaces, the other derives near misses and expects them to be refused
 * unless they are names too. Channels are compared exactly, alpha with float tolerance.
 */
#include <vlr/util/css_color_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

using vlr::util::CSSColor;
using vlr::util::parseCSSColor;

namespace {

// The input owns its text because some cases are joined at run time from long runs of characters.
struct Case {
    std::string input;
    std::optional<CSSColor> expected;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

// Carries no state of its own; it ties the one test body below to the groups of cases that follow
// it.
class CSSColorParse : public ::testing::TestWithParam<Case> {};

TEST_P(CSSColorParse, GivesExpectedColor) {
    const auto& c = GetParam();
    const auto result = parseCSSColor(c.input);
    // Both sides must agree on whether there is a colour before either is read. An accepted text
    // that should have been refused stops here, before the empty expectation is dereferenced.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (result) {
        EXPECT_EQ(result->r, c.expected->r);
        EXPECT_EQ(result->g, c.expected->g);
        EXPECT_EQ(result->b, c.expected->b);
        EXPECT_FLOAT_EQ(result->a, c.expected->a);
    }
}

// Spaces drop out even inside a word, which is why " r e d " is red. Letter case does not matter.
// The keywords rebeccapurple and currentcolor exist in CSS but are not taken here.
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

// The count of characters after the # picks the form, three or six once spaces are gone, and the
// digits are then read as one number. "#12g" has three characters but reads as 0x012, so the
// channels are 0, 1 and 2 doubled to 0x00, 0x11 and 0x22. "#12345z" reads as 0x012345. With no
// leading digit the number is 0, hence black for "#ggg". Forms with alpha digits are refused.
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

// Plain channels lose their fraction and are clamped: 12.7 gives 12, 300 gives 255, -5 gives 0.
// Reading stops where the whole number ends, so 1e3 is 1 and 0x10 is 0. Percentages round instead:
// 50% of 255 is 127.5 and gives 128. Alpha does take exponents and is clamped to 0..1; the words
// nan and inf count as 0, while the overflowing 1e999 ends at 1. An empty argument in the middle
// counts as 0, but the number of arguments must fit the function name.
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

// Hue wraps at 360, so 480 acts as 120 and -120 as 240. Saturation and lightness are clamped, and
// may be plain fractions: 0.5 gives 127.5, rounded to 128. For hsl(30, 100%, 75%) the channels
// span 0.5 to 1 with green halfway at 0.75, which makes 255, 191 and 128.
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

// A view in place of an owned string lets the table be constexpr; the literals it points to
// outlive it.
struct Named {
    std::string_view name;
    CSSColor color;
};

// Every colour keyword the parser knows.
constexpr Named everyName[] = {
    {"aliceblue", {240, 248, 255, 1}},
    {"antiquewhite", {250, 235, 215, 1}},
    {"aqua", {0, 255, 255, 1}},
    {"aquamarine", {127, 255, 212, 1}},
    {"azure", {240, 255, 255, 1}},
    {"beige", {245, 245, 220, 1}},
    {"bisque", {255, 228, 196, 1}},
    {"black", {0, 0, 0, 1}},
    {"blanchedalmond", {255, 235, 205, 1}},
    {"blue", {0, 0, 255, 1}},
    {"blueviolet", {138, 43, 226, 1}},
    {"brown", {165, 42, 42, 1}},
    {"burlywood", {222, 184, 135, 1}},
    {"cadetblue", {95, 158, 160, 1}},
    {"chartreuse", {127, 255, 0, 1}},
    {"chocolate", {210, 105, 30, 1}},
    {"coral", {255, 127, 80, 1}},
    {"cornflowerblue", {100, 149, 237, 1}},
    {"cornsilk", {255, 248, 220, 1}},
    {"crimson", {220, 20, 60, 1}},
    {"cyan", {0, 255, 255, 1}},
    {"darkblue", {0, 0, 139, 1}},
    {"darkcyan", {0, 139, 139, 1}},
    {"darkgoldenrod", {184, 134, 11, 1}},
    {"darkgray", {169, 169, 169, 1}},
    {"darkgreen", {0, 100, 0, 1}},
    {"darkgrey", {169, 169, 169, 1}},
    {"darkkhaki", {189, 183, 107, 1}},
    {"darkmagenta", {139, 0, 139, 1}},
    {"darkolivegreen", {85, 107, 47, 1}},
    {"darkorange", {255, 140, 0, 1}},
    {"darkorchid", {153, 50, 204, 1}},
    {"darkred", {139, 0, 0, 1}},
    {"darksalmon", {233, 150, 122, 1}},
    {"darkseagreen", {143, 188, 143, 1}},
    {"darkslateblue", {72, 61, 139, 1}},
    {"darkslategray", {47, 79, 79, 1}},
    {"darkslategrey", {47, 79, 79, 1}},
    {"darkturquoise", {0, 206, 209, 1}},
    {"darkviolet", {148, 0, 211, 1}},
    {"deeppink", {255, 20, 147, 1}},
    {"deepskyblue", {0, 191, 255, 1}},
    {"dimgray", {105, 105, 105, 1}},
    {"dimgrey", {105, 105, 105, 1}},
    {"dodgerblue", {30, 144, 255, 1}},
    {"firebrick", {178, 34, 34, 1}},
    {"floralwhite", {255, 250, 240, 1}},
    {"forestgreen", {34, 139, 34, 1}},
    {"fuchsia", {255, 0, 255, 1}},
    {"gainsboro", {220, 220, 220, 1}},
    {"ghostwhite", {248, 248, 255, 1}},
    {"gold", {255, 215, 0, 1}},
    {"goldenrod", {218, 165, 32, 1}},
    {"gray", {128, 128, 128, 1}},
    {"green", {0, 128, 0, 1}},
    {"greenyellow", {173, 255, 47, 1}},
    {"grey", {128, 128, 128, 1}},
    {"honeydew", {240, 255, 240, 1}},
    {"hotpink", {255, 105, 180, 1}},
    {"indianred", {205, 92, 92, 1}},
    {"indigo", {75, 0, 130, 1}},
    {"ivory", {255, 255, 240, 1}},
    {"khaki", {240, 230, 140, 1}},
    {"lavender", {230, 230, 250, 1}},
    {"lavenderblush", {255, 240, 245, 1}},
    {"lawngreen", {124, 252, 0, 1}},
    {"lemonchiffon", {255, 250, 205, 1}},
    {"lightblue", {173, 216, 230, 1}},
    {"lightcoral", {240, 128, 128, 1}},
    {"lightcyan", {224, 255, 255, 1}},
    {"lightgoldenrodyellow", {250, 250, 210, 1}},
    {"lightgray", {211, 211, 211, 1}},
    {"lightgreen", {144, 238, 144, 1}},
    {"lightgrey", {211, 211, 211, 1}},
    {"lightpink", {255, 182, 193, 1}},
    {"lightsalmon", {255, 160, 122, 1}},
    {"lightseagreen", {32, 178, 170, 1}},
    {"lightskyblue", {135, 206, 250, 1}},
    {"lightslategray", {119, 136, 153, 1}},
    {"lightslategrey", {119, 136, 153, 1}},
    {"lightsteelblue", {176, 196, 222, 1}},
    {"lightyellow", {255, 255, 224, 1}},
    {"lime", {0, 255, 0, 1}},
    {"limegreen", {50, 205, 50, 1}},
    {"linen", {250, 240, 230, 1}},
    {"magenta", {255, 0, 255, 1}},
    {"maroon", {128, 0, 0, 1}},
    {"mediumaquamarine", {102, 205, 170, 1}},
    {"mediumblue", {0, 0, 205, 1}},
    {"mediumorchid", {186, 85, 211, 1}},
    {"mediumpurple", {147, 112, 219, 1}},
    {"mediumseagreen", {60, 179, 113, 1}},
    {"mediumslateblue", {123, 104, 238, 1}},
    {"mediumspringgreen", {0, 250, 154, 1}},
    {"mediumturquoise", {72, 209, 204, 1}},
    {"mediumvioletred", {199, 21, 133, 1}},
    {"midnightblue", {25, 25, 112, 1}},
    {"mintcream", {245, 255, 250, 1}},
    {"mistyrose", {255, 228, 225, 1}},
    {"moccasin", {255, 228, 181, 1}},
    {"navajowhite", {255, 222, 173, 1}},
    {"navy", {0, 0, 128, 1}},
    {"oldlace", {253, 245, 230, 1}},
    {"olive", {128, 128, 0, 1}},
    {"olivedrab", {107, 142, 35, 1}},
    {"orange", {255, 165, 0, 1}},
    {"orangered", {255, 69, 0, 1}},
    {"orchid", {218, 112, 214, 1}},
    {"palegoldenrod", {238, 232, 170, 1}},
    {"palegreen", {152, 251, 152, 1}},
    {"paleturquoise", {175, 238, 238, 1}},
    {"palevioletred", {219, 112, 147, 1}},
    {"papayawhip", {255, 239, 213, 1}},
    {"peachpuff", {255, 218, 185, 1}},
    {"peru", {205, 133, 63, 1}},
    {"pink", {255, 192, 203, 1}},
    {"plum", {221, 160, 221, 1}},
    {"powderblue", {176, 224, 230, 1}},
    {"purple", {128, 0, 128, 1}},
    {"red", {255, 0, 0, 1}},
    {"rosybrown", {188, 143, 143, 1}},
    {"royalblue", {65, 105, 225, 1}},
    {"saddlebrown", {139, 69, 19, 1}},
    {"salmon", {250, 128, 114, 1}},
    {"sandybrown", {244, 164, 96, 1}},
    {"seagreen", {46, 139, 87, 1}},
    {"seashell", {255, 245, 238, 1}},
    {"sienna", {160, 82, 45, 1}},
    {"silver", {192, 192, 192, 1}},
    {"skyblue", {135, 206, 235, 1}},
    {"slateblue", {106, 90, 205, 1}},
    {"slategray", {112, 128, 144, 1}},
    {"slategrey", {112, 128, 144, 1}},
    {"snow", {255, 250, 250, 1}},
    {"springgreen", {0, 255, 127, 1}},
    {"steelblue", {70, 130, 180, 1}},
    {"tan", {210, 180, 140, 1}},
    {"teal", {0, 128, 128, 1}},
    {"thistle", {216, 191, 216, 1}},
    {"tomato", {255, 99, 71, 1}},
    {"transparent", {0, 0, 0, 0}},
    {"turquoise", {64, 224, 208, 1}},
    {"violet", {238, 130, 238, 1}},
    {"wheat", {245, 222, 179, 1}},
    {"white", {255, 255, 255, 1}},
    {"whitesmoke", {245, 245, 245, 1}},
    {"yellow", {255, 255, 0, 1}},
    {"yellowgreen", {154, 205, 50, 1}},
};

// An exact match, so the text must be in lower case like the table.
bool isName(std::string_view text) {
    return std::any_of(std::begin(everyName), std::end(everyName),
                       [&](const Named& entry) { return entry.name == text; });
}

// Makes the same comparison as the parameterised test, for callers that loop over many texts; the
// trace tells which text failed. The fatal check leaves just this function, so the caller's loop
// carries on with the next text.
void expectColor(std::string_view text, const std::optional<CSSColor>& expected) {
    SCOPED_TRACE(std::string(text));
    const auto result = parseCSSColor(text);
    ASSERT_EQ(result.has_value(), expected.has_value());
    if (result) {
        EXPECT_EQ(result->r, expected->r);
        EXPECT_EQ(result->g, expected->g);
        EXPECT_EQ(result->b, expected->b);
        EXPECT_FLOAT_EQ(result->a, expected->a);
    }
}

TEST(CSSColorNames, EveryNameInAnyCaseGivesItsColor) {
    for (const auto& entry : everyName) {
        std::string upper(entry.name);
        // This shift is right for lower-case letters alone, and the names in the table contain
        // nothing else.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c - 'a' + 'A'; });
        expectColor(entry.name, entry.color);
        expectColor(upper, entry.color);
        expectColor(" " + std::string(entry.name) + " ", entry.color);
    }
}

TEST(CSSColorNames, NearMissesAreNoColor) {
    for (const auto& entry : everyName) {
        // For "red" the variants are re, ed, reds, red-, -red, red with a nul, xed and rqd. The
        // nul is a real character in a std::string, so a parser that stopped at it would see the
        // plain name and fail here. The shortest names have three letters, which keeps the substr
        // calls in range.
        const std::string name(entry.name);
        // Cut, lengthened, or with one letter changed: a colour only where that is a name too.
        for (const std::string& miss :
             {name.substr(0, name.size() - 1), name.substr(1), name + "s", name + "-", "-" + name,
              name + '\0', "x" + name.substr(1), name.substr(0, 1) + "q" + name.substr(2)}) {
            // Putting q in second place leaves "aqua" and "aquamarine" as they were, so those
            // variants still have a colour and are passed over.
            if (isName(miss)) {
                continue;
            }
            expectColor(miss, std::nullopt);
        }
    }
}

} // namespace
