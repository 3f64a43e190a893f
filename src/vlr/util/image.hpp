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

} // namespace vlr
