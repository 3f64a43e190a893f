#pragma once

#include <cstdint>
#include <string_view>

namespace vlr::util {

// 64-bit FNV-1a of the bytes: cheap for the short names of the built-in tables and usable at
// compile time.
constexpr std::uint64_t fnv1a64(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

} // namespace vlr::util
