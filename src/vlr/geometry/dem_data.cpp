/*
 * Builds a square grid of raw elevation pixels with a one-pixel border and fills that border,
 * first from the grid's own edges and later from neighbouring tiles. Coordinates count from the
 * interior, so the border lies at -1 and dim, and pixel() turns them into addresses. Nothing is
 * decoded; demUnpackVector only supplies the weights for doing so.
 */
#include <vlr/geometry/dem_data.hpp>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace vlr {

namespace {

constexpr std::size_t pixelBytes = 4;

std::int32_t sideOf(const PremultipliedImage& image) {
    if (image.size.width != image.size.height) {
        throw std::runtime_error("raster-dem tiles must be square.");
    }
    // Leaves room for the border: side + 2 must still fit a signed 32-bit stride.
    if (image.size.height > std::uint32_t(std::numeric_limits<std::int32_t>::max() - 2)) {
        throw std::length_error("raster-dem tile too large");
    }
    return static_cast<std::int32_t>(image.size.height);
}

// Every pixel of the grid is written before it is read, so the buffer is not zeroed first.
std::shared_ptr<PremultipliedImage> allocateGrid(std::int32_t dim) {
    auto grid = std::make_shared<PremultipliedImage>();
    if (dim <= 0) {
        return grid;
    }
    // Widened to 64 bits because a side of 65534 already gives a stride of 65536, whose square no
    // longer fits in 32 bits.
    const auto stride = std::uint64_t(dim) + 2;
    grid->size = {static_cast<std::uint32_t>(stride), static_cast<std::uint32_t>(stride)};
    grid->data = std::make_unique_for_overwrite<std::uint8_t[]>(stride * stride * pixelBytes);
    return grid;
}

} // namespace

DEMData::DEMData(const PremultipliedImage& source, Tileset::DEMEncoding encoding_)
    : DEMData(sideOf(source), encoding_) {
    if (dim == 0) {
        return;
    }
    // An image with a size but no pixels gives an all-zero grid, border included, as the buffer
    // starts uninitialised.
    if (!source.data) {
        std::memset(image->data.get(), 0, image->bytes());
        return;
    }
    const std::size_t rowBytes = std::size_t(dim) * pixelBytes;
    for (std::int32_t y = 0; y < dim; ++y) {
        // Copied row by row because source rows lie dim pixels apart and grid rows stride pixels
        // apart.
        std::memcpy(pixel(0, y), source.data.get() + std::size_t(y) * rowBytes, rowBytes);
    }
    fillBorder();
}

DEMData::DEMData(std::int32_t side, Tileset::DEMEncoding encoding_)
    : dim(side)
    , stride(side + 2)
    , encoding(encoding_)
    , image(allocateGrid(side)) {}

void DEMData::fillBorder() {
    if (dim == 0) {
        return;
    }
    const std::size_t rowBytes = std::size_t(dim) * pixelBytes;
    const std::size_t gridRowBytes = std::size_t(stride) * pixelBytes;
    // The side columns must come first, since the top and bottom rows take their corners from
    // them.
    for (std::int32_t y = 0; y < dim; ++y) {
        std::uint8_t* row = pixel(0, y);
        std::memcpy(row - pixelBytes, row, pixelBytes);
        std::memcpy(row + rowBytes, row + rowBytes - pixelBytes, pixelBytes);
    }
    // The top and bottom rows repeat their neighbours whole, corners included.
    std::memcpy(pixel(-1, -1), pixel(-1, 0), gridRowBytes);
    std::memcpy(pixel(-1, dim), pixel(-1, dim - 1), gridRowBytes);
}

// Does no range check, so callers keep x and y within -1 to dim. With dim 4 the stride is 6, and
// (0, 0) is pixel 7, at byte 28.
std::uint8_t* DEMData::pixel(std::int32_t x, std::int32_t y) const {
    return image->data.get() + (std::size_t(y + 1) * std::size_t(stride) + std::size_t(x + 1)) * pixelBytes;
}

// Positions outside the bordered grid, and any position in an empty one, read as 0.
std::uint32_t DEMData::get(std::int32_t x, std::int32_t y) const {
    std::uint32_t value = 0;
    if (dim > 0 && x >= -1 && x <= dim && y >= -1 && y <= dim) {
        std::memcpy(&value, pixel(x, y), pixelBytes);
    }
    return value;
}

void DEMData::copyBorderFrom(const DEMData& other, std::int8_t dx, std::int8_t dy) {
    // Tiles of one source may still differ in size: a neighbour of another size has no edge that
    // fits, and reading it with this grid's size would run past its pixels.
    if (other.dim != dim || dim == 0 || dx < -1 || dx > 1 || dy < -1 || dy > 1 || (dx == 0 && dy == 0)) {
        return;
    }
    // Gives the half-open strip to fill along one axis. With dim 4, d = -1 gives -1 to 0, d = 0
    // gives 0 to 4 and d = 1 gives 4 to 5, so a diagonal neighbour supplies a single corner pixel.
    const auto range = [&](std::int8_t d) {
        std::int32_t min = d * dim;
        std::int32_t max = d * dim + dim;
        if (d == -1) {
            min = max - 1;
        } else if (d == 1) {
            max = min + 1;
        }
        return std::pair{min, max};
    };
    const auto [xMin, xMax] = range(dx);
    const auto [yMin, yMax] = range(dy);
    const std::size_t bytes = std::size_t(xMax - xMin) * pixelBytes;
    for (std::int32_t y = yMin; y < yMax; ++y) {
        // Shifts into the neighbour's coordinates: with dim 4 and dx = -1, column -1 here is
        // column 3 there, its last interior one.
        std::memcpy(pixel(xMin, y), other.pixel(xMin - dx * dim, y - dy * dim), bytes);
    }
}

std::array<float, 4> demUnpackVector(Tileset::DEMEncoding encoding) {
    if (encoding == Tileset::DEMEncoding::Caskel) {
        // The first three are 0.1 times 65536, 256 and 1; the offset is positive because it gets
        // multiplied by -1.
        return {6553.6f, 25.6f, 0.1f, 10000.0f};
    }
    return {256.0f, 1.0f, 1.0f / 256.0f, 32768.0f};
}

} // namespace vlr
