#pragma once

#include <vlr/util/image.hpp>
#include <vlr/util/tileset.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace vlr {

// The elevation samples of one raster-DEM tile: the tile's image inside a one-pixel border, which
// repeats the nearest edge pixel until the facing edge of a neighbour is copied into it, so that
// slopes at the tile's edges have neighbours. Pixels move as whole 4-byte words and are never
// decoded here. Built on a pool worker inside the hillshade bucket; afterwards read and changed
// on the render thread only.
class DEMData {
public:
    // Throws std::runtime_error "raster-dem tiles must be square." for an image whose width
    // differs from its height, before anything is allocated. An empty image gives an empty grid.
    DEMData(const PremultipliedImage& image, Tileset::DEMEncoding encoding);
    // The grid of a square image of the side that the caller writes in place: every pixel of
    // interior() first, then fillBorder(). Spares decoding into an image of its own first.
    DEMData(std::int32_t side, Tileset::DEMEncoding encoding);

    // The first interior row; rows lie stride pixels apart.
    std::uint8_t* interior() { return dim > 0 ? pixel(0, 0) : nullptr; }
    // Repeats the nearest interior pixel all round, corners included.
    void fillBorder();

    // Copies the neighbour's facing edge into this grid's border; the interior never changes. dx
    // and dy give the neighbour's place in tiles (-1 west or north, rows grow southwards), each
    // -1, 0 or 1 and not both 0. A neighbour of another size, or other offsets, change nothing.
    void copyBorderFrom(const DEMData& other, std::int8_t dx, std::int8_t dy);

    // The sample at grid position (x, y), each from -1 to dim inclusive, as the 4 bytes R, G, B, A
    // of its pixel in memory order.
    std::uint32_t get(std::int32_t x, std::int32_t y) const;

    // Side of the source image.
    const std::int32_t dim;
    // Side of the bordered grid: dim + 2.
    const std::int32_t stride;
    const Tileset::DEMEncoding encoding;
    // stride x stride pixels, row by row; shared so that the render side uploads it without a copy.
    const std::shared_ptr<PremultipliedImage> image;

private:
    std::uint8_t* pixel(std::int32_t x, std::int32_t y) const;
};

// The weights of a texel's channels (each 0 to 255, the fourth replaced by -1) whose dot product
// is the elevation in metres: -10000 + (R * 65536 + G * 256 + B) * 0.1 for "caskel",
// R * 256 + G + B / 256 - 32768 for "terrarium".
std::array<float, 4> demUnpackVector(Tileset::DEMEncoding encoding);

} // namespace vlr
