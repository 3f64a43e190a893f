#pragma once

#include <vlr/util/geometry.hpp>
#include <vlr/util/size.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vlr {

enum class ImageAlphaMode : std::uint8_t {
    Premultiplied, // four bytes per pixel, red, green, blue, alpha; colour multiplied by alpha
    Exclusive,     // one alpha byte per pixel
};

// A pixel buffer owned by the image, rows top to bottom without gaps. Move-only: copying pixels is
// always explicit.
template <ImageAlphaMode Mode> class Image {
public:
    static constexpr std::size_t channels = Mode == ImageAlphaMode::Exclusive ? 1 : 4;

    Image() = default;

    // Zero-filled.
    explicit Image(Size size_)
        : size(size_)
        , data(allocate(size_)) {}

    // A copy of the bytes, which must hold exactly one image of that size.
    Image(Size size_, const std::uint8_t* source, std::size_t length)
        : Image(size_) {
        if (length != bytes()) {
            throw std::invalid_argument("image data has the wrong length for its size");
        }
        if (length > 0) {
            std::memcpy(data.get(), source, length);
        }
    }

    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    Image clone() const {
        Image copy(size);
        if (bytes() > 0) {
            std::memcpy(copy.data.get(), data.get(), bytes());
        }
        return copy;
    }

    bool valid() const { return !size.isEmpty() && data != nullptr; }

    // Copies the rectangle of `extent` at `from` in the source to `to` in the destination, row by
    // row. An empty extent copies nothing; an image without pixels throws std::invalid_argument, a
    // rectangle that leaves either image std::out_of_range.
    static void copy(const Image& source, Image& destination, Point<std::uint32_t> from,
                     Point<std::uint32_t> to, Size extent) {
        if (extent.isEmpty()) {
            return;
        }
        if (!source.valid()) {
            throw std::invalid_argument("invalid source for image copy");
        }
        if (!destination.valid()) {
            throw std::invalid_argument("invalid destination for image copy");
        }
        if (!contains(source.size, from, extent)) {
            throw std::out_of_range("out of range source coordinates for image copy");
        }
        if (!contains(destination.size, to, extent)) {
            throw std::out_of_range("out of range destination coordinates for image copy");
        }
        const std::size_t rowBytes = channels * std::size_t{extent.width};
        for (std::uint32_t row = 0; row < extent.height; ++row) {
            std::memcpy(destination.data.get() + destination.offset(to.x, to.y + row),
                        source.data.get() + source.offset(from.x, from.y + row), rowBytes);
        }
    }

    // Zeroes the rectangle of `extent` at `at`, with the checks of copy.
    static void clear(Image& destination, Point<std::uint32_t> at, Size extent) {
        if (extent.isEmpty()) {
            return;
        }
        if (!destination.valid()) {
            throw std::invalid_argument("invalid destination for image clear");
        }
        if (!contains(destination.size, at, extent)) {
            throw std::out_of_range("out of range destination coordinates for image clear");
        }
        const std::size_t rowBytes = channels * std::size_t{extent.width};
        for (std::uint32_t row = 0; row < extent.height; ++row) {
            std::memset(destination.data.get() + destination.offset(at.x, at.y + row), 0, rowBytes);
        }
    }
    std::size_t stride() const { return channels * size.width; }
    std::size_t bytes() const { return stride() * size.height; }

    friend bool operator==(const Image& a, const Image& b) {
        return a.size == b.size &&
               (a.bytes() == 0 || std::memcmp(a.data.get(), b.data.get(), a.bytes()) == 0);
    }

    Size size;
    std::unique_ptr<std::uint8_t[]> data;

private:
    static bool contains(Size image, Point<std::uint32_t> at, Size extent) {
        return extent.width <= image.width && extent.height <= image.height &&
               at.x <= image.width - extent.width && at.y <= image.height - extent.height;
    }
    std::size_t offset(std::uint32_t x, std::uint32_t y) const {
        return (std::size_t{y} * size.width + x) * channels;
    }

    static std::unique_ptr<std::uint8_t[]> allocate(Size s) {
        const std::size_t length = channels * std::size_t(s.width) * std::size_t(s.height);
        return length > 0 ? std::make_unique<std::uint8_t[]>(length) : nullptr;
    }
};

using PremultipliedImage = Image<ImageAlphaMode::Premultiplied>;
using AlphaImage = Image<ImageAlphaMode::Exclusive>;

// Copies a pattern to `at` with a one-pixel border around it that repeats the opposite edge (its
// last row above it, its first row below, its last column to the left, its first column to the
// right), so that a sampler reading across the edge of the repeated pattern sees no seam. The
// corners are left as they are. `at` must leave the pixel of border inside the destination.
inline void copyPatternWithBorder(const PremultipliedImage& pattern, PremultipliedImage& destination,
                                  Point<std::uint32_t> at) {
    const std::uint32_t w = pattern.size.width;
    const std::uint32_t h = pattern.size.height;
    PremultipliedImage::copy(pattern, destination, {0, 0}, at, pattern.size);
    if (pattern.size.isEmpty()) {
        return;
    }
    PremultipliedImage::copy(pattern, destination, {0, h - 1}, {at.x, at.y - 1}, {w, 1});
    PremultipliedImage::copy(pattern, destination, {0, 0}, {at.x, at.y + h}, {w, 1});
    PremultipliedImage::copy(pattern, destination, {w - 1, 0}, {at.x - 1, at.y}, {1, h});
    PremultipliedImage::copy(pattern, destination, {0, 0}, {at.x + w, at.y}, {1, h});
}

} // namespace vlr
