#pragma once

#include <vlr/util/image.hpp>
#include <vlr/util/size.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vlr::platform {

// Sees the size an image's header declares before any pixel is decoded or allocated; throws to
// refuse the image.
using DeclaredSizeCheck = std::function<void(const Size&)>;

// Where decoded pixels go: the first row and the bytes from one row to the next (at least
// 4 bytes a pixel).
struct ImageRows {
    std::uint8_t* data;
    std::size_t stride;
};
// Given the decoded image's size, the rows to write it into; throws to refuse the image.
using ImageTarget = std::function<ImageRows(const Size&)>;

// PNG, JPEG and whatever else the platform's image readers take, into premultiplied RGBA.
// Throws std::runtime_error "Unsupported image type" for data that does not decode, and before
// decoding anything for an image whose declared size exceeds the image readers' allocation limit
// or that the check refuses (readers that cannot tell the size beforehand skip the check). Any
// thread.
PremultipliedImage decodeImage(const std::string& encoded, const DeclaredSizeCheck& check = {});
// The same into rows of the caller's, which spares a copy of the pixels.
void decodeImageInto(const std::string& encoded, const DeclaredSizeCheck& check, const ImageTarget& target);

} // namespace vlr::platform
