#pragma once

#include <vlr/geometry/vertex_layouts.hpp>

#include <array>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlr::detail {

// Clamped to the 16-bit range, not a number to 0.
inline float clampedToInt16(float value) {
    if (!(value == value)) {
        return 0.0f;
    }
    return value < -32768.0f ? -32768.0f : (value > 32767.0f ? 32767.0f : value);
}

// Float to a signed 16-bit field, clamped before the conversion so that no value is undefined.
inline std::int16_t toInt16(float value) {
    return static_cast<std::int16_t>(clampedToInt16(value));
}

// toInt16(std::round(value)) without the library call: halves away from zero. Adding the largest
// float below one half carries a tie, and only a tie, past the next integer; truncation does the
// rest. The bounds are whole numbers, so clamping before the rounding gives what clamping after it
// would.
inline std::int16_t roundedInt16(float value) {
    const float clamped = clampedToInt16(value);
    return static_cast<std::int16_t>(static_cast<int>(clamped + std::copysign(0.49999997f, clamped)));
}

using Int16x4 = std::array<std::int16_t, 4>;

// Four values converted as toInt16 (rounded: as roundedInt16) converts one. A quad's corners make
// four of each kind, and the scalar forms branch on every bound.
template <bool Rounded> Int16x4 int16x4(float a, float b, float c, float d) {
#if defined(__SSE2__)
    const __m128 values = _mm_setr_ps(a, b, c, d);
    // Not a number to 0, then the bounds: min and max of numbers need no branch.
    const __m128 numbers = _mm_and_ps(values, _mm_cmpord_ps(values, values));
    __m128 clamped = _mm_min_ps(_mm_max_ps(numbers, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    if constexpr (Rounded) {
        const __m128 sign = _mm_and_ps(clamped, _mm_set1_ps(-0.0f));
        clamped = _mm_add_ps(clamped, _mm_or_ps(sign, _mm_set1_ps(0.49999997f)));
    }
    // Within the 16-bit range already: the saturating pack only narrows.
    const __m128i narrowed = _mm_packs_epi32(_mm_cvttps_epi32(clamped), _mm_setzero_si128());
    Int16x4 out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data()), narrowed);
    return out;
#else
    if constexpr (Rounded) {
        return {roundedInt16(a), roundedInt16(b), roundedInt16(c), roundedInt16(d)};
    } else {
        return {toInt16(a), toInt16(b), toInt16(c), toInt16(d)};
    }
#endif
}

// What the four corners of a glyph or icon quad share, and what each corner takes of the quad:
// corner k (top left, top right, bottom left, bottom right) has the offset (xs[k], ys[k]), the
// texture corner of its side of the box (x0 or x1, y0 or y1) and the pixel offset of its sides out
// of (left, top, right, bottom).
struct QuadCorners {
    std::int16_t anchorX;
    std::int16_t anchorY;
    Int16x4 xs;
    Int16x4 ys;
    std::uint16_t x0;
    std::uint16_t y0;
    std::uint16_t x1;
    std::uint16_t y1;
    std::uint16_t sizes;
    std::uint16_t sizeMax;
    Int16x4 pixelOffsets;
    std::int16_t scaleX;
    std::int16_t scaleY;
};

// The four vertices of the quad. Every vertex is six pairs of 16-bit fields; the SSE2 form puts
// the pairs of all four together in registers and stores whole rows, where field by field the
// compiler moves each lane through a general register.
inline void writeQuadCorners(const QuadCorners& q, SymbolLayoutVertex (&out)[4]) {
#if defined(__SSE2__)
    static_assert(sizeof(out) == 96);
    const auto pair = [](std::uint16_t low, std::uint16_t high) {
        return static_cast<int>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
    };
    const auto u16 = [](std::int16_t value) { return static_cast<std::uint16_t>(value); };
    const __m128i anchor = _mm_set1_epi32(pair(u16(q.anchorX), u16(q.anchorY)));
    const __m128i sizes = _mm_set1_epi32(pair(q.sizes, q.sizeMax));
    const __m128i scales = _mm_set1_epi32(pair(u16(q.scaleX), u16(q.scaleY)));
    // (x, y) of each corner.
    const __m128i positions =
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.xs.data())),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.ys.data())));
    const __m128i texture =
        _mm_setr_epi32(pair(q.x0, q.y0), pair(q.x1, q.y0), pair(q.x0, q.y1), pair(q.x1, q.y1));
    // (left, top), (right, top), (left, bottom), (right, bottom) out of (left, top, right, bottom).
    const __m128i sides = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q.pixelOffsets.data()));
    const __m128i both = _mm_unpacklo_epi64(sides, sides);
    const __m128i pixels =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 2, 1, 0)), _MM_SHUFFLE(3, 2, 3, 0));
    // Each 64-bit lane one third of a vertex: (anchor, position), (texture, sizes), (pixels, scales).
    const __m128i first01 = _mm_unpacklo_epi32(anchor, positions);
    const __m128i first23 = _mm_unpackhi_epi32(anchor, positions);
    const __m128i second01 = _mm_unpacklo_epi32(texture, sizes);
    const __m128i second23 = _mm_unpackhi_epi32(texture, sizes);
    const __m128i third01 = _mm_unpacklo_epi32(pixels, scales);
    const __m128i third23 = _mm_unpackhi_epi32(pixels, scales);
    const auto firstOfSecond = [](__m128i a, __m128i b) {
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 2));
    };
    auto* rows = reinterpret_cast<__m128i*>(&out[0]);
    _mm_storeu_si128(rows + 0, _mm_unpacklo_epi64(first01, second01));
    _mm_storeu_si128(rows + 1, firstOfSecond(third01, first01));
    _mm_storeu_si128(rows + 2, _mm_unpackhi_epi64(second01, third01));
    _mm_storeu_si128(rows + 3, _mm_unpacklo_epi64(first23, second23));
    _mm_storeu_si128(rows + 4, firstOfSecond(third23, first23));
    _mm_storeu_si128(rows + 5, _mm_unpackhi_epi64(second23, third23));
#else
    const std::uint16_t tx[4] = {q.x0, q.x1, q.x0, q.x1};
    const std::uint16_t ty[4] = {q.y0, q.y0, q.y1, q.y1};
    const std::int16_t px[4] = {q.pixelOffsets[0], q.pixelOffsets[2], q.pixelOffsets[0], q.pixelOffsets[2]};
    const std::int16_t py[4] = {q.pixelOffsets[1], q.pixelOffsets[1], q.pixelOffsets[3], q.pixelOffsets[3]};
    for (int k = 0; k < 4; ++k) {
        out[k] = SymbolLayoutVertex{{q.anchorX, q.anchorY, q.xs[k], q.ys[k]},
                                    {tx[k], ty[k], q.sizes, q.sizeMax},
                                    {px[k], py[k], q.scaleX, q.scaleY}};
    }
#endif
}

} // namespace vlr::detail
