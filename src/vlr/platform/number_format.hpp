#pragma once

#include <cstdint>
#include <string>

namespace vlr::platform {

// The number as the locale writes it: in the locale's currency form when a currency is given
// (the currency's code itself does not choose the symbol), else fixed-point with the maximum
// number of fraction digits.
std::string formatNumber(const std::string& locale, const std::string& currency, unsigned minFractionDigits,
                         std::uint8_t maxFractionDigits, double number);

} // namespace vlr::platform
