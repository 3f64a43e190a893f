#pragma once

#include <cstdint>

namespace vlr::util {

// Where in the code a check was asked for, for the message of a failed one.
struct SourceLocation {
    const char* file = "";
    // The signature of the calling function.
    const char* function = "";
    std::uint32_t line = 0;
};

} // namespace vlr::util

// The source location of the code where it is written.
#define VLR_SOURCE_LOCATION (::vlr::util::SourceLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__})
