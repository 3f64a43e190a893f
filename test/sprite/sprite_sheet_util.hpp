#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>

namespace vlr::test {

// An opaque sheet whose every pixel tells where it lies: red and green are x and y modulo 256,
// blue counts the 256-pixel blocks. A slice can be checked against this rule, not against the
// copy code under test.
inline QImage positionSheet(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            row[x] = qRgba(x % 256, y % 256, (x / 256 + 4 * (y / 256)) % 256, 255);
        }
    }
    return image;
}

// The RGBA bytes positionSheet puts at (x, y).
inline std::uint32_t positionPixel(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t r = x % 256;
    const std::uint32_t g = y % 256;
    const std::uint32_t b = (x / 256 + 4 * (y / 256)) % 256;
    return r | (g << 8) | (b << 16) | (255u << 24);
}

inline std::string encodePNG(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace vlr::test
