/*
 * Checks the elevation grid that DEMData builds from a square image: the image's pixels surrounded
 * by a border one cell wide. The border first repeats the image's own edge, and copyBorderFrom
 * later replaces the part that faces a neighbouring tile. The test images store each pixel's
 * position and a tag in its colour, so comparing whole grids shows both where a cell came from and
 * that no other cell changed.
 */
#include <vlr/geometry/dem_data.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vlr;

namespace {

// Every pixel distinct: (x, y, tag, 255), so that a copied pixel names where it came from.
PremultipliedImage numbered(std::uint32_t side, std::uint8_t tag) {
    PremultipliedImage image({side, side});
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = image.data.get() + (y * side + x) * 4;
            // The cast keeps the low 8 bits, so in a 512 pixel image x = 511 is stored as 255 and
            // looks the same as x = 255.
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = tag;
            p[3] = 255;
        }
    }
    return image;
}

// Packs the four bytes by memcpy, in memory order, so the result depends on the machine's byte
// order in the same way as a pixel copied whole.
std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The whole bordered grid, row by row.
std::vector<std::uint32_t> grid(const DEMData& data) {
    std::vector<std::uint32_t> out;
    // Runs from -1 to dim inclusive to take in the border, giving (dim + 2) squared cells. Cell
    // (x, y) lands at index (y + 1) * (dim + 2) + x + 1.
    for (std::int32_t y = -1; y <= data.dim; ++y) {
        for (std::int32_t x = -1; x <= data.dim; ++x) {
            out.push_back(data.get(x, y));
        }
    }
    return out;
}

// Elevation in metres as the hillshade preparation computes it from a pixel.
double elevation(std::uint8_t r, std::uint8_t g, std::uint8_t b, Tileset::DEMEncoding encoding) {
    // The first three factors scale the colour channels; the fourth is an offset to subtract.
    const auto unpack = demUnpackVector(encoding);
    return double(r) * unpack[0] + double(g) * unpack[1] + double(b) * unpack[2] - unpack[3];
}

} // namespace

TEST(DEMData, ANonSquareImageIsRefused) {
    try {
        DEMData data(PremultipliedImage({256, 255}), Tileset::DEMEncoding::Caskel);
        // FAIL() records the failure and returns without throwing, so the handler below can't
        // mistake it for the expected error.
        FAIL() << "accepted a 256 x 255 image";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "raster-dem tiles must be square.");
    }
}

TEST(DEMData, TheBorderRepeatsTheNearestInteriorPixel) {
    // With a single pixel every border cell has the same nearest neighbour, so all nine cells are
    // equal. The stride is dim + 2 = 3.
    const DEMData one(numbered(1, 7), Tileset::DEMEncoding::Caskel);
    EXPECT_EQ(one.dim, 1);
    EXPECT_EQ(one.stride, 3);
    EXPECT_EQ(grid(one), std::vector<std::uint32_t>(9, word(0, 0, 7)));

    const DEMData data(numbered(512, 1), Tileset::DEMEncoding::Terrarium);
    EXPECT_EQ(data.stride, 514);
    EXPECT_EQ(data.encoding, Tileset::DEMEncoding::Terrarium);
    ASSERT_EQ(data.image->size, (Size{514, 514}));
    // The north-west corner is the image's first pixel, also read straight from the grid.
    EXPECT_EQ(data.get(-1, -1), word(0, 0, 1));
    std::uint32_t first = 0;
    std::memcpy(&first, data.image->data.get(), 4);
    EXPECT_EQ(first, word(0, 0, 1));
    EXPECT_EQ(data.get(512, 512), word(255, 255, 1)) << "the south-east corner: pixel (511, 511)";
    EXPECT_EQ(data.get(-1, 300), data.get(0, 300));
    EXPECT_EQ(data.get(512, 300), data.get(511, 300));
    EXPECT_EQ(data.get(300, -1), data.get(300, 0));
    EXPECT_EQ(data.get(300, 512), data.get(300, 511));
    EXPECT_EQ(data.get(17, 33), word(17, 33, 1));

    // An empty image counts as square, 0 by 0, and is therefore accepted rather than refused; it
    // yields no usable grid.
    const DEMData empty(PremultipliedImage(), Tileset::DEMEncoding::Caskel);
    EXPECT_EQ(empty.dim, 0);
    EXPECT_FALSE(empty.image->valid());
}

TEST(DEMData, CopiesExactlyTheNeighboursFacingEdge) {
    constexpr std::int32_t dim = 4;
    const DEMData neighbour(numbered(dim, 9), Tileset::DEMEncoding::Caskel);
    // Offsets say where the neighbour lies. With dx = -1 it is to the west, so column -1 here
    // takes the neighbour's last column, 3. A side fills four cells and leaves the corners alone;
    // a diagonal neighbour fills one corner.
    const struct {
        std::int8_t dx, dy;
        // The cells of this grid that change, with the neighbour's cell each takes.
        std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> changed;
    } cases[] = {
        {-1, 0, {{{-1, 0}, {3, 0}}, {{-1, 1}, {3, 1}}, {{-1, 2}, {3, 2}}, {{-1, 3}, {3, 3}}}},
        {1, 0, {{{4, 0}, {0, 0}}, {{4, 1}, {0, 1}}, {{4, 2}, {0, 2}}, {{4, 3}, {0, 3}}}},
        {0, -1, {{{0, -1}, {0, 3}}, {{1, -1}, {1, 3}}, {{2, -1}, {2, 3}}, {{3, -1}, {3, 3}}}},
        {0, 1, {{{0, 4}, {0, 0}}, {{1, 4}, {1, 0}}, {{2, 4}, {2, 0}}, {{3, 4}, {3, 0}}}},
        {1, -1, {{{4, -1}, {0, 3}}}},
        {-1, -1, {{{-1, -1}, {3, 3}}}},
        {1, 1, {{{4, 4}, {0, 0}}}},
        {-1, 1, {{{-1, 4}, {3, 0}}}},
    };
    for (const auto& c : cases) {
        // Fresh data for each case, so that a border copied earlier can't hide a wrong copy.
        DEMData data(numbered(dim, 1), Tileset::DEMEncoding::Caskel);
        std::vector<std::uint32_t> expected = grid(data);
        for (const auto& [at, from] : c.changed) {
            // Same index as in grid(): for dim 4, cell (4, -1) is 0 * 6 + 4 + 1 = 5, the end of
            // the top row.
            expected[(at.second + 1) * (dim + 2) + at.first + 1] = neighbour.get(from.first, from.second);
        }
        data.copyBorderFrom(neighbour, c.dx, c.dy);
        EXPECT_EQ(grid(data), expected) << "dx " << int(c.dx) << ", dy " << int(c.dy);
    }
}

TEST(DEMData, OffsetsOutsideTheNeighbourhoodAndOtherSizesChangeNothing) {
    const DEMData neighbour(numbered(4, 9), Tileset::DEMEncoding::Caskel);
    const DEMData larger(numbered(8, 9), Tileset::DEMEncoding::Caskel);
    DEMData data(numbered(4, 1), Tileset::DEMEncoding::Caskel);
    const auto before = grid(data);
    // Offset (0, 0) would be the tile itself and 2 or -2 is beyond the adjacent tiles. The larger
    // grid has a valid offset but a different dim, so its edge cells don't line up with these.
    data.copyBorderFrom(neighbour, 0, 0);
    data.copyBorderFrom(neighbour, 2, 0);
    data.copyBorderFrom(neighbour, 0, -2);
    data.copyBorderFrom(larger, -1, 0);
    EXPECT_EQ(grid(data), before);
}

TEST(DEMData, TheTwoEncodings) {
    EXPECT_NEAR(elevation(1, 134, 160, Tileset::DEMEncoding::Caskel), 0.0, 1e-3);
    EXPECT_NEAR(elevation(128, 0, 0, Tileset::DEMEncoding::Terrarium), 0.0, 1e-9);
    // With all channels zero only the offset remains, which makes this the lowest elevation the
    // encoding can express.
    EXPECT_NEAR(elevation(0, 0, 0, Tileset::DEMEncoding::Caskel), -10000.0, 1e-9);
    // 129 * 256 + 2 + 128 / 256 - 32768 = 258.5. The Terrarium factors are powers of two and exact
    // in a float, so the tolerance can be tight.
    EXPECT_NEAR(elevation(129, 2, 128, Tileset::DEMEncoding::Terrarium), 258.5, 1e-9);
    const auto terrarium = demUnpackVector(Tileset::DEMEncoding::Terrarium);
    EXPECT_EQ(terrarium, (std::array<float, 4>{256.0f, 1.0f, 0.00390625f, 32768.0f}));
}
