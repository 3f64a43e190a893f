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
