#pragma once

#include <cstddef>
#include <string>

namespace vlr::util {

// Inflating stops with an error beyond this many bytes, so that a small hostile
// stream cannot exhaust memory.
inline constexpr std::size_t kMaxDecompressedSize = 64 * 1024 * 1024;

// Whole-buffer deflate and inflate. Window bits follow zlib: 15 for the zlib
// format, 47 to accept zlib or gzip when inflating. Failures throw std::runtime_error.
std::string compress(const std::string& raw, int windowBits = 15);
std::string decompress(const std::string& compressed, int windowBits = 15);

// Whether the bytes begin like a gzip stream or a zlib stream of any level.
bool isCompressed(const std::string& data);

} // namespace vlr::util
