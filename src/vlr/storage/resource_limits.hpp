#pragma once

#include <cstddef>
#include <string>

namespace vlr {

// The most bytes one resource may hold once decoded, whether it comes from
// the network or from a file. Generous enough for the GeoJSON documents
// applications load by URL; an endless or bombing body stops here.
inline constexpr std::size_t maxResourceSize = std::size_t(256) * 1024 * 1024;

inline std::string resourceTooLargeMessage() {
    return "Resource exceeds " + std::to_string(maxResourceSize) + " bytes";
}

} // namespace vlr
