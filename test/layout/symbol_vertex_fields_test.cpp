#include <vlr/layout/symbol_vertex_fields.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace vlr;

namespace {

struct Conversion {
    float value;
    std::int16_t truncated;
    std::int16_t rounded;
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Ties round away from zero; the largest float below one half does not; the bounds hold on both
// sides, also for values whose rounding would carry them past a bound.
const Conversion conversions[] = {
    {0.0f, 0, 0},
    {-0.0f, 0, 0},
    {0.49999997f, 0, 0},
    {-0.49999997f, 0, 0},
    {0.5f, 0, 1},
    {-0.5f, 0, -1},
    {1.5f, 1, 2},
    {2.5f, 2, 3},
    {-2.5f, -2, -3},
    {7.25f, 7, 7},
    {-7.75f, -7, -8},
    {32766.5f, 32766, 32767},
    {32767.0f, 32767, 32767},
    {32767.5f, 32767, 32767},
    {40000.0f, 32767, 32767},
    {1e30f, 32767, 32767},
    {inf, 32767, 32767},
    {-32767.5f, -32767, -32768},
    {-32768.0f, -32768, -32768},
    {-32768.5f, -32768, -32768},
    {-1e30f, -32768, -32768},
    {-inf, -32768, -32768},
    {nan, 0, 0},
    {-nan, 0, 0},
};

} // namespace

TEST(SymbolVertexFields, OneValueTruncatesOrRoundsWithinTheRange) {
    for (const Conversion& row : conversions) {
        EXPECT_EQ(detail::toInt16(row.value), row.truncated) << row.value;
        EXPECT_EQ(detail::roundedInt16(row.value), row.rounded) << row.value;
        if (std::isfinite(row.value) && std::abs(row.value) < 32767.0f) {
            EXPECT_EQ(detail::roundedInt16(row.value), static_cast<std::int16_t>(std::round(row.value)))
                << row.value;
        }
    }
}

// Each lane of the four-wide form gives what the one-value form gives, whatever its neighbours hold.
TEST(SymbolVertexFields, FourLanesConvertAsOneValueDoes) {
    constexpr std::size_t count = std::size(conversions);
    for (std::size_t i = 0; i < count; ++i) {
        const Conversion& a = conversions[i];
        const Conversion& b = conversions[(i + 5) % count];
        const Conversion& c = conversions[(i + 11) % count];
        const Conversion& d = conversions[(i + 17) % count];
        const detail::Int16x4 truncated = detail::int16x4<false>(a.value, b.value, c.value, d.value);
        const detail::Int16x4 rounded = detail::int16x4<true>(a.value, b.value, c.value, d.value);
        EXPECT_EQ(truncated, (detail::Int16x4{a.truncated, b.truncated, c.truncated, d.truncated}))
            << a.value;
        EXPECT_EQ(rounded, (detail::Int16x4{a.rounded, b.rounded, c.rounded, d.rounded})) << a.value;
    }
}

// The four corners of a quad hold, field by field, what their corner takes of the quad: each
// corner its own offset, its side of the texture box and of the pixel offsets, and all of them
// the anchor, the sizes and the scales. Every field has its own value, so that a field written
// into another's place or a corner given another's side shows.
TEST(SymbolVertexFields, QuadCornersTakeTheirOwnFields) {
    const detail::QuadCorners quads[] = {
        {1, 2, {3, 4, 5, 6}, {7, 8, 9, 10}, 11, 12, 13, 14, 15, 16, {17, 18, 19, 20}, 21, 22},
        // The extremes of both signs, which a sign extension between lanes would spoil.
        {-32768,
         32767,
         {-1, 32767, -32768, 0},
         {32767, -1, 0, -32768},
         0,
         65535,
         65535,
         0,
         65535,
         32640,
         {-32768, -1, 32767, 1},
         -1,
         -32768},
        {-5,
         -6,
         {-7, -8, -9, -10},
         {-11, -12, -13, -14},
         40000,
         50000,
         60000,
         65000,
         257,
         514,
         {-15, -16, -17, -18},
         256,
         -256},
    };
    for (const detail::QuadCorners& q : quads) {
        SymbolLayoutVertex out[4];
        detail::writeQuadCorners(q, out);
        const std::uint16_t tx[4] = {q.x0, q.x1, q.x0, q.x1};
        const std::uint16_t ty[4] = {q.y0, q.y0, q.y1, q.y1};
        const std::int16_t px[4] = {q.pixelOffsets[0], q.pixelOffsets[2], q.pixelOffsets[0],
                                    q.pixelOffsets[2]};
        const std::int16_t py[4] = {q.pixelOffsets[1], q.pixelOffsets[1], q.pixelOffsets[3],
                                    q.pixelOffsets[3]};
        for (int k = 0; k < 4; ++k) {
            const SymbolLayoutVertex& v = out[k];
            const std::int16_t position[4] = {q.anchorX, q.anchorY, q.xs[k], q.ys[k]};
            const std::uint16_t data[4] = {tx[k], ty[k], q.sizes, q.sizeMax};
            const std::int16_t pixels[4] = {px[k], py[k], q.scaleX, q.scaleY};
            for (int f = 0; f < 4; ++f) {
                EXPECT_EQ(v.a_pos_offset[f], position[f]) << "corner " << k << " field " << f;
                EXPECT_EQ(v.a_data[f], data[f]) << "corner " << k << " field " << f;
                EXPECT_EQ(v.a_pixeloffset[f], pixels[f]) << "corner " << k << " field " << f;
            }
        }
    }
}
