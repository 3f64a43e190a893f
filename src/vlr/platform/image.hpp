#pragma once

#include <vlr/util/image.hpp>

#include <string>

namespace vlr::platform {

// PNG, JPEG and whatever else the platform's image readers take, into premultiplied RGBA.
// Throws std::runtime_error "Unsupported image type" for data that does not decode. Any thread.
PremultipliedImage decodeImage(const std::string& encoded);

} // namespace vlr::platform
