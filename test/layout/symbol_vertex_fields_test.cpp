/*
 * Pins down how symbol quads turn into 16-bit vertex fields, in three steps that build on each
 * other. A shared table lists floats with their expected truncated and rounded results, and the
 * one-value conversions are checked against it first. The four-lane form then has to match the
 * same table in every lane. Last, whole quads are written out and compared field by field, with
 * the one-value conversions as the reference, so a failure there is only meaningful once the first
 * case passes.
 */
#include <vlr/layout/symbol_vertex_fields.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace vlr;

namespace {

// One input with both expected results: truncation cuts towards zero, so -7.75 gives -7, while
// rounding goes to the nearest and gives -8.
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
        // std::round also takes ties away from zero, so it serves as a second reference. The guard
        // keeps out not-a-number, infinities and large values, for which the cast to 16 bits would
        // not be defined; 32766.5 still passes and rounds to 32767.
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
        // The shifts 0, 5, 11 and 17 pick four different rows of the 24, and over the loop every
        // row visits every lane once. At i = 5 the lanes hold -0.5, -7.75, infinity and
        // not-a-number, so ordinary, clamped and invalid values sit side by side; rounded they
        // must give -1, -8, 32767 and 0.
        const Conversion& a = conversions[i];
        const Conversion& b = conversions[(i + 5) % count];
        const Conversion& c = conversions[(i + 11) % count];
        const Conversion& d = conversions[(i + 17) % count];
        const detail::Int16x4 truncated = detail::int16x4<false>(a.value, b.value, c.value, d.value);
        const detail::Int16x4 rounded = detail::int16x4<true>(a.value, b.value, c.value, d.value);
        // The extra parentheses keep the macro from taking the commas inside the braces as
        // argument separators.
        EXPECT_EQ(truncated, (detail::Int16x4{a.truncated, b.truncated, c.truncated, d.truncated}))
            << a.value;
        EXPECT_EQ(rounded, (detail::Int16x4{a.rounded, b.rounded, c.rounded, d.rounded})) << a.value;
    }
}

namespace {

// Corners come as x, y pairs in the order top left, top right, bottom left, bottom right, which is
// also the order of the written vertices.
SymbolQuad quadOf(std::array<float, 8> corners, AtlasRect tex, std::array<float, 4> pixelOffsets,
                  Point<float> glyphOffset, float scaleX, float scaleY) {
    SymbolQuad quad;
    quad.tl = {corners[0], corners[1]};
    quad.tr = {corners[2], corners[3]};
    quad.bl = {corners[4], corners[5]};
    quad.br = {corners[6], corners[7]};
    quad.tex = tex;
    quad.pixelOffsetTL = {pixelOffsets[0], pixelOffsets[1]};
    quad.pixelOffsetBR = {pixelOffsets[2], pixelOffsets[3]};
    quad.glyphOffset = glyphOffset;
    quad.minFontScaleX = scaleX;
    quad.minFontScaleY = scaleY;
    return quad;
}

} // namespace

// Every field of the four vertices, against the one-value conversions: each corner its own
// offset, its side of the texture box and of the pixel offsets, all of them the anchor, the sizes
// and the scales. The fields differ from each other, so that one written into another's place
// shows; the values reach both bounds, ties, not-a-number and a texture box past 16 bits.
TEST(SymbolVertexFields, QuadVerticesHoldEachCornersFields) {
    // Outside the unnamed namespace a plain `nan` could also find the C library function of that
    // name.
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    const SymbolQuad quads[] = {
        quadOf({-3.1f, -4.2f, 5.3f, -6.4f, -7.5f, 8.6f, 9.7f, 10.8f}, {11, 12, 13, 14},
               {-1.5f, -2.5f, 3.5f, 4.5f}, {0.0f, 0.5f}, 1.0f, 2.0f),
        quadOf({1e9f, -1e9f, inf, -inf, notANumber, 0.5f / 32, -0.5f / 32, 1023.98f},
               {65000, 60000, 1000, 6000}, {notANumber, 1e9f, -1e9f, -0.99f}, {0.0f, -2.0f}, notANumber,
               -200.0f),
        quadOf({0, 0, 24, 0, 0, 24, 24, 24}, {0, 65535, 65535, 1}, {0, 0, 0, 0}, {7.0f, 1e30f}, 127.9f,
               128.0f),
    };
    const struct {
        std::int16_t anchorX;
        std::int16_t anchorY;
        std::uint16_t sizes;
        std::uint16_t sizeMax;
    } symbols[] = {{100, -200, 2049, 2048}, {-32768, 32767, 65535, 32640}, {0, 0, 0, 0}};
    for (std::size_t i = 0; i < std::size(quads); ++i) {
        const SymbolQuad& q = quads[i];
        const auto& symbol = symbols[i];
        SymbolLayoutVertex out[4];
        detail::writeQuadVertices(q, symbol.anchorX, symbol.anchorY, symbol.sizes, symbol.sizeMax, out);
        const Point<float> corners[4] = {q.tl, q.tr, q.bl, q.br};
        // The cast keeps the low 16 bits: in the second quad 65000 + 1000 = 66000 becomes 464.
        const std::uint16_t x1 = static_cast<std::uint16_t>(q.tex.x + q.tex.w);
        const std::uint16_t y1 = static_cast<std::uint16_t>(q.tex.y + q.tex.h);
        const std::uint16_t tx[4] = {q.tex.x, x1, q.tex.x, x1};
        const std::uint16_t ty[4] = {q.tex.y, q.tex.y, y1, y1};
        const float px[4] = {q.pixelOffsetTL.x, q.pixelOffsetBR.x, q.pixelOffsetTL.x, q.pixelOffsetBR.x};
        const float py[4] = {q.pixelOffsetTL.y, q.pixelOffsetTL.y, q.pixelOffsetBR.y, q.pixelOffsetBR.y};
        for (int k = 0; k < 4; ++k) {
            const SymbolLayoutVertex& v = out[k];
            // Positions count in 1/32 units, and only the y part of the glyph offset is added. In
            // the second quad the bottom left y is (0.5 / 32 - 2) * 32 = -63.5, a tie that rounds
            // to -64.
            const std::int16_t position[4] = {symbol.anchorX, symbol.anchorY,
                                              detail::roundedInt16(corners[k].x * 32.0f),
                                              detail::roundedInt16((corners[k].y + q.glyphOffset.y) * 32.0f)};
            const std::uint16_t data[4] = {tx[k], ty[k], symbol.sizes, symbol.sizeMax};
            // These fields truncate where the positions round: a pixel offset of -0.99 gives
            // -15.84 and is stored as -15. A scale of 128 would be 32768 and is held at 32767.
            const std::int16_t pixels[4] = {detail::toInt16(px[k] * 16.0f), detail::toInt16(py[k] * 16.0f),
                                            detail::toInt16(q.minFontScaleX * 256.0f),
                                            detail::toInt16(q.minFontScaleY * 256.0f)};
            for (int f = 0; f < 4; ++f) {
                EXPECT_EQ(v.a_pos_offset[f], position[f])
                    << "quad " << i << " corner " << k << " field " << f;
                EXPECT_EQ(v.a_data[f], data[f]) << "quad " << i << " corner " << k << " field " << f;
                EXPECT_EQ(v.a_pixeloffset[f], pixels[f]) << "quad " << i << " corner " << k << " field " << f;
            }
        }
    }
}
