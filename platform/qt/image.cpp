#include <vlr/platform/image.hpp>

#include <QImage>

#include <cstring>
#include <stdexcept>

namespace vlr::platform {

PremultipliedImage decodeImage(const std::string& encoded) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(encoded.data()),
                                    static_cast<int>(std::min<std::size_t>(encoded.size(), INT32_MAX)));
    // ARGB32 keeps each pixel as one 32-bit word, blue in the lowest byte on little-endian
    // machines; swapping red and blue first leaves the bytes in memory as R, G, B, A.
    image = std::move(image).rgbSwapped();
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        throw std::runtime_error("Unsupported image type");
    }

    const Size size{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
    PremultipliedImage result(size);
    const std::size_t rowBytes = result.stride();
    for (std::uint32_t y = 0; y < size.height; ++y) {
        std::memcpy(result.data.get() + y * rowBytes, image.constScanLine(static_cast<int>(y)), rowBytes);
    }
    return result;
}

} // namespace vlr::platform
