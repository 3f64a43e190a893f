/*
 * Asks Qt for the pixel dimensions of an encoded image without decoding it into a QImage, and
 * gives nullopt when no valid size comes back.
 */
#include <vlr/platform/image_header.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QSize>

namespace vlr::platform {

std::optional<Size> readImageSize(const std::string& encoded) {
    // Wraps the string's bytes without copying them, so encoded must stay unchanged while the
    // reader works.
    QByteArray bytes = QByteArray::fromRawData(encoded.data(), static_cast<qsizetype>(encoded.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) {
        return std::nullopt;
    }
    return Size{static_cast<std::uint32_t>(size.width()), static_cast<std::uint32_t>(size.height())};
}

} // namespace vlr::platform
