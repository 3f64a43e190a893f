#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vlr::util {

// First and last byte, both inclusive.
using ByteRange = std::pair<uint64_t, uint64_t>;

// The file's bytes, or nothing when it cannot be read. A range answers exactly
// the bytes it names: a reversed range, or one that runs past the end of the
// file, gives nothing rather than a padded buffer.
std::optional<std::string> readFile(const std::string& path, const std::optional<ByteRange>& range = {});

// Removes the file; a missing file is not an error. Throws IOException otherwise.
void deleteFile(const std::string& path);

bool isAbsolutePath(const std::string& path);

} // namespace vlr::util
