/*
 * Turns CSS colour text into three bytes and an alpha. The text is lowered and stripped of spaces
 * first, into a stack buffer or a string, and the later steps depend on that form. It is then
 * tried as a keyword through a slot table built at compile time, next as # and digits, and last as
 * a function name with arguments in parentheses. Arguments travel as views into the compacted
 * text, so they must not outlive it. Numbers out of range are clamped and unreadable ones count as
 * 0, so a function call fails only on its name, its argument count or its parentheses.
 */
#include <vlr/util/css_color_parser.hpp>

#include <vlr/util/fnv1a.hpp>
#include <vlr/util/hash_slots.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vlr::util {
namespace {

// The name is a view of a string literal, so an entry owns nothing and can be built at compile
// time.
struct NamedColor {
    std::string_view name;
    CSSColor color;
};

// Names must be lower case and free of spaces, because they are compared with text already brought
// to that form. Spellings such as gray and grey are separate rows with equal values. The slot
// table takes its size and content from this array, so a new row needs no second edit.
constexpr NamedColor namedColors[] = {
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

// Every text that reaches the parser is looked up here first, most of them no name at all: a
// miss costs one hash and a probe or two.
constexpr auto namedColorSlots = [] {
    // The slots receive a hash and a row index but no name, which is why the lookup has to compare
    // the name itself.
    HashSlots<std::size(namedColors)> slots;
    for (std::size_t i = 0; i < std::size(namedColors); ++i) {
        slots.insert(fnv1a64(namedColors[i].name), i);
    }
    return slots;
}();

// Rounds to the nearest byte and saturates at both ends, so 300 gives 255 and -5 gives 0. The
// range checks come before the cast because converting a float outside the byte range is
// undefined.
std::uint8_t clampByte(float value) {
    // Rounded first so that 254.6 reads as 255; NaN cannot arrive (the number reader never yields it).
    const float rounded = std::round(value);
    // The comparison is negated so that NaN, which fails every ordering, would also take this
    // branch instead of reaching the cast.
    if (!(rounded > 0.0f)) {
        return 0;
    }
    if (rounded >= 255.0f) {
        return 255;
    }
    return static_cast<std::uint8_t>(rounded);
}

// Limits the value to 0 through 1; an infinite number from an oversized exponent becomes 1 or 0 by
// its sign.
float clampUnit(float value) {
    if (!(value > 0.0f)) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

// Accepts lower-case letters only, since the text was lowered before it got here. Any other
// character gives -1, which the caller takes as the end of the digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The leading hexadecimal digits as a number; reading stops at the first other character.
std::uint32_t leadingHex(std::string_view digits) {
    // The caller reads the digits before it checks their count, so a long run may wrap here.
    // Unsigned wrapping is well defined, and the result is dropped for lengths other than three
    // and six.
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// The leading decimal integer (optional sign, digits); trailing text such as ".7" is ignored. Saturates
// far outside the byte range instead of overflowing.
float leadingInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The cap is applied after each digit, not once at the end. The value thus stays at or
        // below 1048576 before it is multiplied, and ten times that plus 9 fits even a 32-bit
        // long.
        value = std::min(value * 10 + (text[i] - '0'), 1L << 20);
    }
    return static_cast<float>(negative ? -value : value);
}

// The leading decimal number (optional sign, digits, fraction and exponent); 0 when there is none.
// Words such as "inf" or "nan" and hexadecimal forms are not numbers here.
float leadingFloat(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::string_view rest = text.substr(i);
    // std::from_chars would read "inf" and "nan", so the first character must be a digit or a
    // point. This also refuses a second sign, as in "+-5". A lone "." passes here and fails in the
    // conversion below, which returns 0 as well.
    if (rest.empty() || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.')) {
        return 0.0f;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // On this error from_chars leaves value untouched but still sets end past the whole number, so
    // the matched text can be inspected. For example, 1e999 becomes infinity, which clamps to the
    // top of the range, and 1e-999 becomes 0.
    if (error == std::errc::result_out_of_range) {
        // Either far too large or far too small; tell them apart by the exponent's sign.
        const std::string_view parsed(rest.data(), static_cast<std::size_t>(end - rest.data()));
        // Looking for a small e is enough because the text is already lower case.
        const auto e = parsed.find('e');
        const bool tiny = e != std::string_view::npos && e + 1 < parsed.size() && parsed[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return 0.0f;
    }
    const auto result = static_cast<float>(value);
    return negative ? -result : result;
}

// Only the last character counts, and an empty field is not a percentage.
bool endsWithPercent(std::string_view text) {
    return !text.empty() && text.back() == '%';
}

// A percentage keeps its fraction while a plain number loses it: "50%" is 127.5 and rounds to 128,
// but "12.9" is read as 12.
std::uint8_t parseByte(std::string_view text) {
    if (endsWithPercent(text)) {
        return clampByte(leadingFloat(text) / 100.0f * 255.0f);
    }
    return clampByte(leadingInteger(text));
}

// Serves alpha as well as saturation and lightness. "50%" and "0.5" both give 0.5, whereas "50"
// without the sign is clamped to 1.
float parseUnit(std::string_view text) {
    if (endsWithPercent(text)) {
        return clampUnit(leadingFloat(text) / 100.0f);
    }
    return clampUnit(leadingFloat(text));
}

// Gives the level of one channel, where m1 is the lowest level, m2 the highest and h the channel's
// position as a fraction of a turn. The level climbs from m1 to m2 in the first sixth, stays there
// up to one half, falls back until two thirds and rests at m1. With m1 = 0 and m2 = 1, an h of
// 1/12 gives 0.5.
float hueToRGB(float m1, float m2, float h) {
    // The caller shifts the hue by a third either way, which can carry a hue between 0 and 1 past
    // an end of that range; one turn brings it back.
    if (h < 0.0f) {
        h += 1.0f;
    } else if (h > 1.0f) {
        h -= 1.0f;
    }
    if (h * 6.0f < 1.0f) {
        return m1 + (m2 - m1) * h * 6.0f;
    }
    if (h * 2.0f < 1.0f) {
        return m2;
    }
    if (h * 3.0f < 2.0f) {
        return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    }
    return m1;
}

// At most four arguments are ever read; a fifth field can only be the empty one a trailing comma leaves.
struct Arguments {
    // Views into the text being split, meaningful only below size.
    std::array<std::string_view, 5> fields;
    std::size_t size = 0;
    // Set when a sixth field would be needed. The size is then 5 and not the true count, so this
    // flag has to be checked first.
    bool tooMany = false;
};

// Splits at commas without trimming or checking the fields. "1,2,3,4," yields four arguments,
// "1,2,3,4,5" yields five and is refused later by the count, and "1,2,3,4,5,6" sets tooMany.
Arguments splitArguments(std::string_view text) {
    Arguments args;
    std::size_t start = 0;
    while (true) {
        // Tested before a field is stored, so the array cannot be overrun.
        if (args.size == args.fields.size()) {
            args.tooMany = true;
            return args;
        }
        const auto comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            args.fields[args.size++] = text.substr(start);
            break;
        }
        args.fields[args.size++] = text.substr(start, comma - start);
        start = comma + 1;
    }
    // "1,2," has two arguments, and "" none.
    if (args.fields[args.size - 1].empty()) {
        // The loop ends here only after storing a field, so size is at least 1 and cannot drop
        // below zero. Just one empty field is removed: "1,," still counts as two arguments.
        --args.size;
    }
    return args;
}

// The name fixes the argument count exactly: three without alpha, four with it. The fields
// themselves cannot cause a failure, because the readers return 0 where they find no number.
std::optional<CSSColor> parseFunction(std::string_view name, const Arguments& split) {
    if (split.tooMany) {
        return std::nullopt;
    }
    const auto& args = split.fields;
    if (name == "rgba" || name == "rgb") {
        const bool withAlpha = name == "rgba";
        if (split.size != (withAlpha ? 4u : 3u)) {
            return std::nullopt;
        }
        return CSSColor{parseByte(args[0]), parseByte(args[1]), parseByte(args[2]),
                        withAlpha ? parseUnit(args[3]) : 1.0f};
    }
    if (name == "hsla" || name == "hsl") {
        const bool withAlpha = name == "hsla";
        if (split.size != (withAlpha ? 4u : 3u)) {
            return std::nullopt;
        }
        float whole = 0.0f;
        // Keeps only the fraction of a turn, so 480 degrees becomes 1/3 and means the same as 120.
        // The whole turns go to a variable that modf requires but nothing reads.
        const float h = std::modf(leadingFloat(args[0]) / 360.0f, &whole);
        const float s = parseUnit(args[1]);
        const float l = parseUnit(args[2]);
        // m2 is the highest channel level and m1 its mirror image about the lightness, so their
        // mean is l. With s = 1 and l = 0.5 they are 1 and 0; with s = 0 both equal l and the
        // result is grey.
        const float m2 = l <= 0.5f ? l * (s + 1.0f) : l + s - l * s;
        const float m1 = l * 2.0f - m2;
        // Red is sampled a third of a turn ahead of the hue and blue a third behind. For
        // hsl(0,100%,50%) red falls on the plateau at 1/3, while green at 0 and blue at 2/3 are at
        // the bottom, which gives 255, 0, 0.
        return CSSColor{
            clampByte(hueToRGB(m1, m2, h + 1.0f / 3.0f) * 255.0f), clampByte(hueToRGB(m1, m2, h) * 255.0f),
            clampByte(hueToRGB(m1, m2, h - 1.0f / 3.0f) * 255.0f), withAlpha ? parseUnit(args[3]) : 1.0f};
    }
    return std::nullopt;
}

// Reads text already lowered and stripped of spaces.
std::optional<CSSColor> parseCompact(std::string_view str) {
    // The name is compared as well because different texts can share a hash. A result that is not
    // a valid row index means there was no match.
    const std::size_t named =
        namedColorSlots.find(fnv1a64(str), [&](std::size_t i) { return namedColors[i].name == str; });
    if (named < std::size(namedColors)) {
        return namedColors[named].color;
    }

    if (!str.empty() && str[0] == '#') {
        const std::string_view digits = str.substr(1);
        const std::uint32_t v = leadingHex(digits);
        if (digits.size() == 3) {
            // Multiplying by 17 repeats the digit, as the short form requires: a is 10, and 10 *
            // 17 = 170 = 0xaa.
            const auto expand = [](std::uint32_t nibble) { return static_cast<std::uint8_t>(nibble * 17); };
            return CSSColor{expand((v >> 8) & 0xf), expand((v >> 4) & 0xf), expand(v & 0xf), 1.0f};
        }
        if (digits.size() == 6) {
            return CSSColor{static_cast<std::uint8_t>((v >> 16) & 0xff),
                            static_cast<std::uint8_t>((v >> 8) & 0xff), static_cast<std::uint8_t>(v & 0xff),
                            1.0f};
        }
        // Every other length is refused, including the four and eight digit forms that carry an
        // alpha.
        return std::nullopt;
    }

    const auto open = str.find('(');
    const auto close = str.find(')');
    // The first closing parenthesis must also be the last character, so "rgb(1,2,3)x" is refused.
    // Requiring open < close keeps the length computed below from wrapping under zero.
    if (open != std::string_view::npos && close != std::string_view::npos && close + 1 == str.size() &&
        open < close) {
        return parseFunction(str.substr(0, open), splitArguments(str.substr(open + 1, close - open - 1)));
    }
    return std::nullopt;
}

// Drops plain spaces only; tabs and line breaks pass through. Spaces inside a word or number
// vanish too, so "1 2" becomes 12. Letters are lowered by ASCII arithmetic, which ignores the
// locale. At most one character goes out for each one read, and the stack buffer relies on that.
template <class Out> void compact(std::string_view text, Out out) {
    for (const char c : text) {
        if (c != ' ') {
            out(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
}

} // namespace

std::optional<CSSColor> parseCSSColor(std::string_view text) {
    // Style colours are short: read them on the stack, and only longer text through a string.
    std::array<char, 64> buffer;
    // Compacting never lengthens text, so checking the raw length is enough to keep the writes
    // inside the buffer. The buffer starts uninitialised, and only its first length characters are
    // read.
    if (text.size() <= buffer.size()) {
        std::size_t length = 0;
        compact(text, [&](char c) { buffer[length++] = c; });
        return parseCompact(std::string_view(buffer.data(), length));
    }
    std::string str;
    str.reserve(text.size());
    compact(text, [&](char c) { str.push_back(c); });
    return parseCompact(str);
}

} // namespace vlr::util
