#pragma once

#include <cmath>

namespace vlr::util {

// Zooms and scales within rounding of a whole number are taken as that number, so that zoom 3
// reached through log2 is exactly 3.
inline double snapToInteger(double value) {
    const double rounded = std::round(value);
    return std::abs(value - rounded) < 1e-9 ? rounded : value;
}

} // namespace vlr::util
