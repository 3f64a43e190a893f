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

    // Copies a size-sized rectangle from pt of the source to dstPt of the destination, row by row.
    // Bounds are checked in 64 bits, so no sum of coordinates wraps into range.
    static void copy(const Image& src, Image& dst, const Point<std::uint32_t>& pt,
                     const Point<std::uint32_t>& dstPt, const Size& size) {
        if (size.isEmpty()) {
            return;
        }
        if (!src.valid()) {
            throw std::invalid_argument("invalid source for image copy");
        }
        if (!dst.valid()) {
            throw std::invalid_argument("invalid destination for image copy");
        }
        if (!fits(src.size, pt, size)) {
            throw std::out_of_range("out of range source coordinates for image copy");
        }
        if (!fits(dst.size, dstPt, size)) {
            throw std::out_of_range("out of range destination coordinates for image copy");
        }
        const std::size_t rowBytes = channels * std::size_t(size.width);
        for (std::uint32_t row = 0; row < size.height; ++row) {
            const std::size_t from = src.stride() * (std::size_t(pt.y) + row) + channels * std::size_t(pt.x);
            const std::size_t to =
                dst.stride() * (std::size_t(dstPt.y) + row) + channels * std::size_t(dstPt.x);
            std::memcpy(dst.data.get() + to, src.data.get() + from, rowBytes);
        }
    }

    bool valid() const { return !size.isEmpty() && data != nullptr; }

    // Zeroes the rectangle of `extent` at `at`, with the checks of copy.
    static void clear(Image& destination, Point<std::uint32_t> at, Size extent) {
        if (extent.isEmpty()) {
            return;
        }
        if (!destination.valid()) {
            throw std::invalid_argument("invalid destination for image clear");
        }
        if (!fits(destination.size, at, extent)) {
            throw std::out_of_range("out of range destination coordinates for image clear");
        }
        const std::size_t rowBytes = channels * std::size_t{extent.width};
        for (std::uint32_t row = 0; row < extent.height; ++row) {
            std::memset(destination.data.get() + destination.stride() * (std::size_t{at.y} + row) +
                            channels * std::size_t{at.x},
                        0, rowBytes);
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
    static bool fits(const Size& image, const Point<std::uint32_t>& pt, const Size& size) {
        return std::uint64_t(pt.x) + size.width <= image.width &&
               std::uint64_t(pt.y) + size.height <= image.height;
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
