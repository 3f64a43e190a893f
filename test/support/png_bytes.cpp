/*
 * Makes PNG files in memory, either real ones through Qt or a stub assembled by hand from a
 * signature and three chunks. The stub's chunks carry correct lengths and checksums, so a reader
 * gets past those checks and meets the declared size before it finds that the image data is no
 * picture.
 */
#include "support/png_bytes.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <array>
#include <stdexcept>

namespace vlr::test {

namespace {

std::uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        // Each entry is the remainder of one byte value after eight shifts, so the loop below can
        // take a whole byte at a time.
        std::array<std::uint32_t, 256> result{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            }
            result[n] = c;
        }
        return result;
    }();
    std::uint32_t c = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended.
        c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xff] ^ (c >> 8);
    }
    return c ^ 0xffffffffu;
}

std::string bigEndian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    // The length counts the data alone, while the checksum covers type and data. An empty chunk
    // thus takes 12 bytes.
    return bigEndian(static_cast<std::uint32_t>(data.size())) + body + bigEndian(crc32(body));
}

} // namespace

std::string encodePNG(Size size, const std::vector<std::uint8_t>& rgba) {
    // A 2 by 2 image needs exactly 16 bytes; QImage would read past a shorter buffer.
    if (rgba.size() != std::size_t(size.width) * size.height * 4) {
        throw std::invalid_argument("encodePNG: the pixels do not fill the size");
    }
    const QImage image(rgba.data(), static_cast<int>(size.width), static_cast<int>(size.height),
                       static_cast<qsizetype>(size.width) * 4, QImage::Format_RGBA8888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw std::runtime_error("encodePNG: Qt wrote no PNG");
    }
    return bytes.toStdString();
}

std::string pngHeaderOnly(Size declared) {
    // 8-bit RGB, no interlacing.
    const std::string header =
        bigEndian(declared.width) + bigEndian(declared.height) + std::string("\x08\x02\x00\x00\x00", 5);
    // Explicit lengths keep the zero bytes that would otherwise end the literals. The result is 60
    // bytes for any declared size: 8 + 25 + 15 + 12.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", std::string("\x78\x9c\x00", 3)) + chunk("IEND", "");
}

} // namespace vlr::test
