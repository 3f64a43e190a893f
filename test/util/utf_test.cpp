#include <vlr/util/utf.hpp>

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

std::u16string viaQt(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return std::u16string(reinterpret_cast<const char16_t*>(decoded.utf16()),
                          static_cast<std::size_t>(decoded.size()));
}

// The decoder is to give Qt's answer for every input, well formed or not.
TEST(Utf, DecodesAsQtDoes) {
    const std::string cases[] = {
        "",
        "Ouagadougou",
        "C\xC3\xB4te d'Ivoire",
        "\xE4\xB8\xAD\xE6\x96\x87",
        "\xF0\x9F\x98\x80 smile",
        std::string("a\0b", 3),
        "\xEF\xBB\xBF"
        "bom",
        "mid\xEF\xBB\xBF"
        "bom",
        "\xEF\xBF\xBE\xEF\xBF\xBF",
        "\xEF\xB7\x90\xEF\xB7\xAF",
        "\xF4\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xED\xA0\x80\xED\xB0\x80",
        "\xED\x9F\xBF",
        "\xC0\xAF\xC1\xBF",
        "\xE0\x80\xAF",
        "\xE0\xA0\x80",
        "\xF0\x80\x80\xAF",
        "\xF0\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\x80\xBF",
        "truncated \xE4\xB8",
        "truncated \xF0\x9F\x98",
        "\xC3",
        "\xC3\x28",
        "\xE4\x28\xAD",
        "\xF0\x9F\x28\x80",
        "a\xFF"
        "b",
        "\xFE\xFE\xFF\xFF",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(vlr::util::convertUTF8ToUTF16(text), viaQt(text)) << text;
    }
}

// Every lead byte with every second byte, and the longer forms with their later bytes at the edges
// of the continuation range, framed by ASCII so that a misread length shows.
TEST(Utf, SweepOfLeadAndContinuationBytesMatchesQt) {
    const std::string edges = {'\x00', '\x41', '\x7F', '\x80', '\x8F', '\x90',
                               '\x9F', '\xA0', '\xBF', '\xC0', '\xFF'};
    const std::string none(1, '\0');
    for (unsigned lead = 0; lead < 256; ++lead) {
        // A byte past the form's length would only be read as the next character.
        const std::string& thirds = lead >= 0xE0 ? edges : none;
        const std::string& fourths = lead >= 0xF0 ? edges : none;
        for (unsigned second = 0; second < 256; ++second) {
            for (const char third : thirds) {
                for (const char fourth : fourths) {
                    std::string text = {'x', static_cast<char>(lead), static_cast<char>(second)};
                    if (lead >= 0xE0) {
                        text += third;
                    }
                    if (lead >= 0xF0) {
                        text += fourth;
                    }
                    text += 'y';
                    ASSERT_EQ(vlr::util::convertUTF8ToUTF16(text), viaQt(text))
                        << std::hex << lead << " " << second << " "
                        << unsigned{static_cast<unsigned char>(third)} << " "
                        << unsigned{static_cast<unsigned char>(fourth)};
                }
            }
        }
    }
}

} // namespace
