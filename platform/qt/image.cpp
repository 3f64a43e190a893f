#include <vlr/platform/image.hpp>

#include <vlr/util/string.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <stdexcept>

namespace vlr::platform {

PremultipliedImage decodeImage(const std::string& encoded) {
    QByteArray bytes = QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size a header declares costs nothing to read: a few bytes that claim a huge image are
    // refused before anything is allocated. Qt's own limit stays the measure.
    const QSize declared = reader.size();
    const auto limitMiB = static_cast<std::uint64_t>(QImageReader::allocationLimit());
    if (declared.isValid() && limitMiB > 0 &&
        std::uint64_t(declared.width()) * std::uint64_t(declared.height()) * 4 > limitMiB * 1024 * 1024) {
        throw std::runtime_error("Image of " + util::toString(static_cast<std::int32_t>(declared.width())) +
                                 "x" + util::toString(static_cast<std::int32_t>(declared.height())) +
                                 " pixels exceeds the decoding limit of " + util::toString(limitMiB) +
                                 " MiB");
    }
    QImage image;
    if (!reader.read(&image)) {
        throw std::runtime_error("Unsupported image type");
    }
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
