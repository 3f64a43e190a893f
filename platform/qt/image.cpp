#include <vlr/platform/image.hpp>

#include <vlr/util/string.hpp>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vlr::platform {

namespace {

// One pass to the bytes R, G, B, A premultiplied in memory, whatever the machine's byte order.
void copyRows(QImage image, const ImageRows& rows) {
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        throw std::runtime_error("Unsupported image type");
    }
    const std::size_t rowBytes = std::size_t(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(rows.data + std::size_t(y) * rows.stride, image.constScanLine(y), rowBytes);
    }
}

// Opaque pixels as Qt holds them (0xffRRGGBB words) into the bytes R, G, B, 255, in place.
void orderOpaqueRows(const ImageRows& rows, const QSize& size) {
    for (int y = 0; y < size.height(); ++y) {
        std::uint8_t* pixel = rows.data + std::size_t(y) * rows.stride;
        for (int x = 0; x < size.width(); ++x, pixel += 4) {
            QRgb word;
            std::memcpy(&word, pixel, 4);
            const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(qRed(word)),
                                           static_cast<std::uint8_t>(qGreen(word)),
                                           static_cast<std::uint8_t>(qBlue(word)), 255};
            std::memcpy(pixel, bytes, 4);
        }
    }
}

} // namespace

void decodeImageInto(const std::string& encoded, const DeclaredSizeCheck& check, const ImageTarget& target) {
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
    if (declared.isValid() && check) {
        check({static_cast<std::uint32_t>(declared.width()), static_cast<std::uint32_t>(declared.height())});
    }
    // Opaque images (PNG without alpha, JPEG) are decoded straight into the caller's rows when Qt
    // takes them as its target, and only have their bytes put in order there.
    if (declared.isValid() && !declared.isEmpty() && reader.imageFormat() == QImage::Format_RGB32) {
        const ImageRows rows = target(
            {static_cast<std::uint32_t>(declared.width()), static_cast<std::uint32_t>(declared.height())});
        QImage image(rows.data, declared.width(), declared.height(), static_cast<qsizetype>(rows.stride),
                     QImage::Format_RGB32);
        if (!reader.read(&image) || image.size() != declared) {
            throw std::runtime_error("Unsupported image type");
        }
        if (image.constBits() == rows.data) {
            orderOpaqueRows(rows, declared);
        } else {
            copyRows(std::move(image), rows);
        }
        return;
    }
    QImage image;
    if (!reader.read(&image)) {
        throw std::runtime_error("Unsupported image type");
    }
    const Size size{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};
    copyRows(std::move(image), target(size));
}

PremultipliedImage decodeImage(const std::string& encoded, const DeclaredSizeCheck& check) {
    PremultipliedImage result;
    decodeImageInto(encoded, check, [&](const Size& size) {
        // Every byte is written: no zeroing first.
        result.size = size;
        result.data = std::make_unique_for_overwrite<std::uint8_t[]>(result.bytes());
        return ImageRows{result.data.get(), result.stride()};
    });
    return result;
}

} // namespace vlr::platform
