#pragma once

#include <vlr/util/image.hpp>

#include <string>

namespace vlr::platform {

// PNG, JPEG and whatever else the platform's image readers take, into premultiplied RGBA.
// Throws std::runtime_error "Unsupported image type" for data that does not decode, and before
// decoding anything for an image whose declared size exceeds the image readers' allocation limit.
// Any thread.
PremultipliedImage decodeImage(const std::string& encoded);

} // namespace vlr::platform
