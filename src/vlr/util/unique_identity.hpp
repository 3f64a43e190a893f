#pragma once

#include <cstdint>

namespace vlr::util {

// Identifies schedulers, owners of pool work, renderer backends, drawables and
// layer groups. 0 is never drawn and means "none".
using UniqueIdentity = std::uint64_t;

inline constexpr UniqueIdentity noIdentity = 0;

// Draws the next identity from the process-wide counter; thread-safe.
UniqueIdentity makeUniqueIdentity();

} // namespace vlr::util
