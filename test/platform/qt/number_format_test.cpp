/*
 * Checks the text formatNumber returns for a locale name, a currency code, digit limits and a
 * number. Tables of cases cover plain numbers and currency amounts, and the last test shows that
 * the application's default locale has no influence on the result.
 */
#include <vlr/platform/number_format.hpp>

#include <gtest/gtest.h>

#include <QLocale>

namespace {

TEST(FormatNumber, FixedDecimalsByLocale) {
    struct Case {
        std::string locale;
        std::uint8_t maxDigits;
        double number;
        std::string expected;
    };
    // Decimals are padded up to the digit count, so 3 with two digits gives "3.00". Halves round
    // away from zero: 2.5 becomes "3" and -0.25 becomes "-0.3".
    const Case cases[] = {
        {"en", 2, 12.5, "12.50"},
        {"en", 2, 3, "3.00"},
        {"en", 0, 2.5, "3"},
        {"en", 3, 1234567.891, "1,234,567.891"},
        {"en", 1, -0.25, "-0.3"},
        {"de", 2, 12.5, "12,50"},
        {"de", 2, 1234567.891, "1.234.567,89"},
        {"", 2, 12.5, "12.50"},
        // No locale name: the C locale, without group separators.
        {"", 2, 1234.5, "1234.50"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::platform::formatNumber(c.locale, "", 0, c.maxDigits, c.number), c.expected)
            << '"' << c.locale << "\" " << c.number;
    }
}

TEST(FormatNumber, CurrencyTakesTheLocalesOwnForm) {
    struct Case {
        std::string locale;
        std::string currency;
        double number;
        std::string expected;
    };
    const Case cases[] = {
        {"en_US", "USD", 12.5, "$12.50"},
        // The currency code selects the form, not the symbol.
        {"en_US", "EUR", 12.5, "$12.50"},
        {"de_DE", "USD", 1234.5, "1.234,50\u00A0\u20AC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vlr::platform::formatNumber(c.locale, c.currency, 0, 3, c.number), c.expected) << c.locale;
    }
}

TEST(FormatNumber, DoesNotFollowTheDefaultLocale) {
    const QLocale saved;
    // Were this default used, the results would carry a decimal comma, as in "12,50".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string english = vlr::platform::formatNumber("en", "", 0, 2, 12.5);
    const std::string unnamed = vlr::platform::formatNumber("", "", 0, 2, 1234.5);
    // The default is shared by the whole process, so it is put back before later tests can see it.
    QLocale::setDefault(saved);
    EXPECT_EQ(english, "12.50");
    EXPECT_EQ(unnamed, "1234.50");
}

} // namespace
