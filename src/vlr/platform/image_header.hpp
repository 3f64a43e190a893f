#pragma once

#include <vlr/util/size.hpp>

#include <optional>
#include <string>

namespace vlr::platform {

// The size an encoded image's header declares, read without decoding or allocating its pixels;
// nothing when the platform's image readers cannot tell it. Any thread.
std::optional<Size> readImageSize(const std::string& encoded);

} // namespace vlr::platform
