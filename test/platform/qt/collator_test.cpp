/*
 * Checks text comparison with and without case and diacritics, the removal of accents, and case
 * mapping against tables of UTF-8 strings. The comparison table runs through four collators, one
 * for each pair of flags, and a last test shares one collator between threads. Results are reduced
 * to their sign before they are compared.
 */
#include <vlr/platform/collator.hpp>
#include <vlr/platform/string.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using vlr::platform::Collator;

namespace {

// Each comparison gives 0 or 1, so the difference is -1, 0 or 1 whatever the magnitude of the
// input.
int sign(int value) {
    return (value > 0) - (value < 0);
}

TEST(Collator, CaseAndDiacriticFolding) {
    struct Case {
        std::string lhs, rhs;
        // Expected sign for (case-sensitive, diacritic-sensitive) = TT, FT, TF, FF.
        int tt, ft, tf, ff;
    };
    const Case cases[] = {
        {"e", "\u00E9", -1, -1, 0, 0},
        {"A", "a", 1, 0, 1, 0},
        {"\u00C9", "e", 1, 1, 1, 0},
        {"abc", "abc", 0, 0, 0, 0},
        {"abc", "abd", -1, -1, -1, -1},
        {"B", "a", 1, 1, 1, 1}, // not byte order: letters first, case second
        {"\u00E9t\u00E9", "ete", 1, 1, 0, 0},
        {"Ren\u00E9e", "renee", 1, 1, 1, 0},
        {"\u00F1", "n\u0303", 0, 0, 0, 0}, // composed and decomposed forms collate alike
        {"", "a", -1, -1, -1, -1},
    };
    const Collator tt(true, true), ft(false, true), tf(true, false), ff(false, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lhs + " / " + c.rhs);
        EXPECT_EQ(sign(tt.compare(c.lhs, c.rhs)), c.tt);
        EXPECT_EQ(sign(ft.compare(c.lhs, c.rhs)), c.ft);
        EXPECT_EQ(sign(tf.compare(c.lhs, c.rhs)), c.tf);
        EXPECT_EQ(sign(ff.compare(c.lhs, c.rhs)), c.ff);
        // Swapping the operands must flip the sign, as sorting relies on a consistent order.
        EXPECT_EQ(sign(tt.compare(c.rhs, c.lhs)), -c.tt);
    }
}

TEST(Collator, UnaccentDropsMarksAndKeepsEverythingElse) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII", "plain ASCII"},
        {"\u00E9\u00E8\u00EA\u00EB", "eeee"},
        {"\u00C0\u00C7\u00D1\u00DC\u00C5", "ACNUA"},
        {"Stra\u00DFe", "Stra\u00DFe"}, // no mark to drop
        {"\u00F8", "\u00F8"},
        {"e\u0301", "e"},                 // a lone combining mark goes
        {"\u1E09", "c"},                  // two marks at once
        {"\uD55C\uAD6D", "\uD55C\uAD6D"}, // Hangul decomposes but has no marks: bytes kept
        {"\u4E2D", "\u4E2D"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Broken and truncated sequences are copied, never read beyond the end.
        {"a\xC3", "a\xC3"},
        {"a\xE4\xB8", "a\xE4\xB8"},
        {"\xF0\x9F\x98", "\xF0\x9F\x98"},
        {"\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF"},
        {"\x80\x80z", "\x80\x80z"},
    };
    // The broken sequences are compared byte for byte, so replacing them with a substitute
    // character would fail too.
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::platform::unaccent(c.input), c.expected) << c.input;
    }
}

TEST(CaseMapping, IgnoresTheProcessLocale) {
    struct Case {
        std::string input, upper, lower;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Hello World", "HELLO WORLD", "hello world"},
        {"istanbul \u0130I", "ISTANBUL \u0130I", "istanbul i\u0307i"},
        {"\u00E9t\u00E9", "\u00C9T\u00C9", "\u00E9t\u00E9"},
        {"Stra\u00DFe", "STRASSE", "stra\u00DFe"},
        {"\u4E2D", "\u4E2D", "\u4E2D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::platform::uppercase(c.input), c.upper) << c.input;
        EXPECT_EQ(vlr::platform::lowercase(c.input), c.lower) << c.input;
    }
}

} // namespace

namespace {

TEST(Collator, ComparesFromManyThreadsAtOnce) {
    // Expression evaluation shares collators between tile workers.
    const Collator insensitive(false, false);
    std::vector<std::thread> threads;
    // Workers just count mismatches, and the assertion is made once on the main thread.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // One pair must fold to equal and the other must keep its order, so a collator
                // stuck on one answer is noticed.
                if (insensitive.compare("\u00C9cole", "ecole") != 0 || insensitive.compare("a", "b") >= 0) {
                    ++wrong;
                }
            }
        });
    }
    // The threads hold references to the locals above, so they must end before the count is read
    // and the function returns.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
