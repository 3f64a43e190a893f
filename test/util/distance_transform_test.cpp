/*
 * Checks a distance transform in three forms: over a single row with scratch buffers owned by the
 * caller, in place over a row-major grid, and from an alpha image to a field of bytes. The single
 * row yields squared distances, while the grid ends up with plain ones. The image tests then fix
 * how such distances scale and clamp to 0..255.
 */
#include <vlr/util/distance_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Marks a sample without a seed. It outweighs the squared distances in these small grids yet stays
// finite, so subtracting two of them gives 0 and not NaN.
constexpr double INF = 1e20;

TEST(DistanceTransform, OneDimensionalIsTheSquaredDistanceToTheNearestZero) {
    struct Case {
        std::vector<double> f;
        std::vector<double> expected;
    };
    // Each output is the minimum over q of (i - q)² + f[q]. A seed need not be zero: in the last
    // row index 0 gets 1 + 2 = 3 from its neighbour.
    const Case cases[] = {
        {{INF, 0, INF, INF}, {1, 0, 1, 4}},
        {{0, INF, INF, INF, 0}, {0, 1, 4, 1, 0}},
        {{0}, {0}},
        {{INF, 2, INF}, {3, 2, 3}},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::uint32_t>(c.f.size());
        std::vector<double> d(n);
        std::vector<std::int32_t> v(n);
        // One entry more than there are samples, since n intervals have n + 1 bounds.
        std::vector<double> z(n + 1);
        vlr::util::distanceTransform1D(c.f.data(), d.data(), v.data(), z.data(), n);
        EXPECT_EQ(d, c.expected);
    }
}

TEST(DistanceTransform, TwoDimensionalIsEuclidean) {
    std::vector<double> grid(5 * 4, INF);
    grid[1 * 5 + 1] = 0; // one seed at (1, 1)
    vlr::util::distanceTransform2D(grid.data(), 5, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // At (4, 3) the offsets 3 and 2 give sqrt(13), not 13.
            EXPECT_DOUBLE_EQ(grid[y * 5 + x], std::hypot(x - 1, y - 1)) << x << "," << y;
        }
    }
}

TEST(GlyphDistanceTransform, EmptyBlankAndSolidImages) {
    EXPECT_FALSE(vlr::util::glyphDistanceTransform(vlr::AlphaImage(), 8, 0.25).valid());

    const vlr::AlphaImage blank({10, 6});
    const auto blankField = vlr::util::glyphDistanceTransform(blank, 8, 0.25);
    ASSERT_EQ(blankField.size, (vlr::Size{10, 6}));
    for (std::size_t i = 0; i < blankField.bytes(); ++i) {
        EXPECT_EQ(blankField.data[i], 0) << i;
    }

    // A 12 x 12 block of ink in a 40 x 40 image.
    vlr::AlphaImage block({40, 40});
    for (int y = 14; y < 26; ++y) {
        for (int x = 14; x < 26; ++x) {
            block.data[y * 40 + x] = 255;
        }
    }
    // With radius 8 and cutoff 0.25 the value falls to 0 at distance 6. Pixel (5, 20) lies 9 from
    // the ink, so its negative result clamps to 0.
    const auto field = vlr::util::glyphDistanceTransform(block, 8, 0.25);
    const auto at = [&](int x, int y) { return static_cast<int>(field.data[y * 40 + x]); };
    EXPECT_EQ(at(20, 20), 255); // deep inside
    EXPECT_EQ(at(0, 0), 0);     // far outside
    EXPECT_EQ(at(5, 20), 0);
    // Just inside the edge: 255 - 255 * (-1/8 + 0.25) = 223.125; just outside: 255 - 255 * (1/8 + 0.25).
    EXPECT_EQ(at(14, 20), 223);
    EXPECT_EQ(at(13, 20), 159);
    EXPECT_EQ(at(12, 20), 128); // 255 - 255 * (2/8 + 0.25) = 127.5, halves away from zero
}

TEST(GlyphDistanceTransform, ZeroRadiusDoesNotOverflow) {
    vlr::AlphaImage image({3, 1});
    image.data[0] = 0;
    image.data[1] = 128;
    image.data[2] = 255;
    // Distance divided by a radius of 0 has no finite value, so only the size is checked, not the
    // bytes.
    const auto field = vlr::util::glyphDistanceTransform(image, 0, 0.25);
    EXPECT_EQ(field.size, image.size);
}

} // namespace
