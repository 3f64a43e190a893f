/*
 * Encodes small images in memory with Qt, decodes them with the platform's decoder and compares
 * the bytes that come out. The expected layout is four bytes a pixel in the order red, green,
 * blue, alpha, with colours multiplied by alpha. Later tests decode into rows supplied by the
 * caller, where a callback receives the size and returns the destination. They check that padding
 * is left alone and that an exception from the size check stops the work before a destination is
 * asked for.
 */
#include <vlr/platform/image.hpp>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The buffer writes into bytes and has to be open before save is called. A quality of -1 leaves
// the choice to Qt, and the conversion to std::string keeps embedded zero bytes.
std::string encode(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return bytes.toStdString();
}

QImage filled(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(color);
    return image;
}

struct Pixel {
    int r, g, b, a;
};

TEST(DecodeImage, PNGBecomesPremultipliedRGBA) {
    struct Case {
        const char* name;
        QImage image;
        Pixel expected;
    };
    // Colours are scaled by alpha / 255. For the orange, 200 * 64 / 255 is about 50.2 and 100 * 64
    // / 255 about 25.1, giving 50 and 25; an alpha of 0 wipes the colour out.
    const Case cases[] = {
        {"opaque red", filled(1, 1, QColor(255, 0, 0, 255)), {255, 0, 0, 255}},
        {"opaque blue", filled(1, 1, QColor(0, 0, 255, 255)), {0, 0, 255, 255}},
        {"half-transparent white", filled(1, 1, QColor(255, 255, 255, 128)), {128, 128, 128, 128}},
        {"transparent green", filled(1, 1, QColor(0, 255, 0, 0)), {0, 0, 0, 0}},
        {"quarter-opaque orange", filled(1, 1, QColor(200, 100, 0, 64)), {50, 25, 0, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = vlr::platform::decodeImage(encode(c.image, "PNG"));
        ASSERT_EQ(decoded.size, (vlr::Size{1, 1}));
        ASSERT_TRUE(decoded.data);
        // Rounding in the multiplication may differ by one, but alpha is passed through and must
        // match exactly.
        EXPECT_NEAR(decoded.data[0], c.expected.r, 1);
        EXPECT_NEAR(decoded.data[1], c.expected.g, 1);
        EXPECT_NEAR(decoded.data[2], c.expected.b, 1);
        EXPECT_EQ(decoded.data[3], c.expected.a);
    }
}

TEST(DecodeImage, KeepsRowsAndColumnsInPlace) {
    // Rows three pixels wide (not a multiple of four bytes) top to bottom.
    QImage image(3, 2, QImage::Format_ARGB32);
    // Every pixel differs from the others, so swapped channels, mirrored columns or exchanged rows
    // all show up.
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(2, 0, QColor(0, 0, 255));
    image.setPixelColor(0, 1, QColor(10, 20, 30));
    image.setPixelColor(1, 1, QColor(40, 50, 60));
    // White with alpha 0 comes out as four zero bytes.
    image.setPixelColor(2, 1, QColor(255, 255, 255, 0));
    const auto decoded = vlr::platform::decodeImage(encode(image, "PNG"));
    ASSERT_EQ(decoded.size, (vlr::Size{3, 2}));
    const std::uint8_t expected[] = {255, 0,  0,  255, 0,  255, 0,  255, 0, 0, 255, 255,
                                     10,  20, 30, 255, 40, 50,  60, 255, 0, 0, 0,   0};
    // 3 * 2 pixels of 4 bytes make 24 bytes. The test stops here on a mismatch, since the loop
    // below indexes by the expected length.
    ASSERT_EQ(decoded.bytes(), sizeof(expected));
    for (std::size_t i = 0; i < sizeof(expected); ++i) {
        EXPECT_EQ(decoded.data[i], expected[i]) << "byte " << i;
    }
}

TEST(DecodeImage, JPEGDecodesOpaque) {
    const auto decoded = vlr::platform::decodeImage(encode(filled(16, 8, QColor(200, 40, 90)), "JPEG", 100));
    ASSERT_EQ(decoded.size, (vlr::Size{16, 8}));
    for (std::size_t i = 0; i < decoded.bytes(); i += 4) {
        // JPEG is lossy even at quality 100, so a small difference is allowed; a single flat
        // colour keeps it small. The format has no alpha, hence exactly 255 below.
        EXPECT_NEAR(decoded.data[i], 200, 3);
        EXPECT_NEAR(decoded.data[i + 1], 40, 3);
        EXPECT_NEAR(decoded.data[i + 2], 90, 3);
        EXPECT_EQ(decoded.data[i + 3], 255);
    }
}

TEST(DecodeImage, UndecodableDataFails) {
    const std::string png = encode(filled(4, 4, QColor(1, 2, 3)), "PNG");
    // A PNG signature takes 8 bytes and the header chunk the next 25, so a cut at 30 leaves the
    // header incomplete.
    const std::string inputs[] = {
        "",
        "not an image",
        png.substr(0, 8),  // the signature alone
        png.substr(0, 30), // cut inside the header
        std::string(64, '\0'),
    };
    for (const auto& input : inputs) {
        try {
            vlr::platform::decodeImage(input);
            ADD_FAILURE() << "decoded " << input.size() << " bytes";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported image type");
        }
    }
}

} // namespace

namespace {

// Rows of 3 pixels in a buffer of 5 a row, the spare bytes marked.
struct PaddedRows {
    // Two rows of 5 pixels with 4 bytes each, 40 bytes in all, start out as 0xAB so that a stray
    // write can be seen.
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(5 * 4 * 2, 0xAB);
    vlr::Size size;
    // Notes the size the decoder announced and returns the start of the buffer with a stride of 20
    // bytes. The pointer stays valid as long as this object lives and its vector is not resized.
    vlr::platform::ImageRows rows(const vlr::Size& declared) {
        size = declared;
        return {bytes.data(), 5 * 4};
    }
};

} // namespace

TEST(DecodeImage, IntoTheCallersRowsWithOrWithoutAlpha) {
    // RGB32 has no alpha channel and ARGB32 has one; either way the decoded alpha must be 255.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(format);
        QImage image(3, 2, format);
        image.setPixelColor(0, 0, QColor(255, 0, 0));
        image.setPixelColor(1, 0, QColor(0, 255, 0));
        image.setPixelColor(2, 0, QColor(0, 0, 255));
        image.setPixelColor(0, 1, QColor(10, 20, 30));
        image.setPixelColor(1, 1, QColor(40, 50, 60));
        image.setPixelColor(2, 1, QColor(70, 80, 90));
        PaddedRows padded;
        // The size check is left empty here, so decoding must work without one.
        vlr::platform::decodeImageInto(encode(image, "PNG"), {},
                                       [&](const vlr::Size& size) { return padded.rows(size); });
        EXPECT_EQ(padded.size, (vlr::Size{3, 2}));
        const std::uint8_t expected[2][12] = {{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255},
                                              {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}};
        for (std::size_t y = 0; y < 2; ++y) {
            for (std::size_t i = 0; i < 20; ++i) {
                const std::uint8_t byte = padded.bytes[y * 20 + i];
                // The first 12 bytes of a row are its 3 pixels and the other 8 are spare. They
                // must still hold 0xAB, which fails if the decoder packs rows tightly or writes a
                // full stride.
                EXPECT_EQ(byte, i < 12 ? expected[y][i] : 0xAB) << "row " << y << " byte " << i;
            }
        }
    }
}

TEST(DecodeImage, TheCheckSeesTheDeclaredSizeBeforeAnyPixel) {
    const std::string png = encode(filled(7, 5, QColor(1, 2, 3)), "PNG");
    bool targeted = false;
    try {
        vlr::platform::decodeImageInto(
            png,
            [](const vlr::Size& size) {
                EXPECT_EQ(size, (vlr::Size{7, 5}));
                // The exception must reach the caller unchanged, as the message is compared below.
                throw std::runtime_error("refused");
            },
            [&](const vlr::Size&) {
                // Setting a flag shows whether a destination was requested after the refusal,
                // which would mean memory could be allocated for a rejected size.
                targeted = true;
                return vlr::platform::ImageRows{nullptr, 0};
            });
        ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "refused");
    }
    EXPECT_FALSE(targeted);
}
