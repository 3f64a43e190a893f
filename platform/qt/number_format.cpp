/*
 * Turns a number into text by the rules of the given locale, with a non-empty currency selecting
 * the currency form.
 */
#include <vlr/platform/number_format.hpp>

#include <QLocale>
#include <QString>

namespace vlr::platform {

std::string formatNumber(const std::string& locale, const std::string& currency,
                         unsigned /*minFractionDigits*/, std::uint8_t maxFractionDigits, double number) {
    const QLocale qlocale(QString::fromUtf8(locale.data(), static_cast<qsizetype>(locale.size())));
    if (!currency.empty()) {
        return qlocale.toCurrencyString(number, QString(), -1).toStdString();
    }
    // 'f' rules out exponents; 1234.567 with two digits becomes 1,234.57 in en_US.
    return qlocale.toString(number, 'f', maxFractionDigits).toStdString();
}

} // namespace vlr::platform
