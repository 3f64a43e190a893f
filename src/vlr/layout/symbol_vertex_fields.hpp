#pragma once

#include <vlr/geometry/vertex_layouts.hpp>
#include <vlr/text/quads.hpp>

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

#if defined(__SSE2__)
// Four values converted as toInt16 (rounded: as roundedInt16) converts one, as 32-bit lanes.
template <bool Rounded> __m128i int16Lanes(__m128 values) {
    // Not a number to 0, then the bounds: min and max of numbers need no branch.
    const __m128 numbers = _mm_and_ps(values, _mm_cmpord_ps(values, values));
    __m128 clamped = _mm_min_ps(_mm_max_ps(numbers, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    if constexpr (Rounded) {
        const __m128 sign = _mm_and_ps(clamped, _mm_set1_ps(-0.0f));
        clamped = _mm_add_ps(clamped, _mm_or_ps(sign, _mm_set1_ps(0.49999997f)));
    }
    return _mm_cvttps_epi32(clamped);
}
#endif

// Four values converted as toInt16 (rounded: as roundedInt16) converts one. A quad's corners make
// four of each kind, and the scalar forms branch on every bound.
template <bool Rounded> Int16x4 int16x4(float a, float b, float c, float d) {
#if defined(__SSE2__)
    // Within the 16-bit range already: the saturating pack only narrows.
    const __m128i narrowed =
        _mm_packs_epi32(int16Lanes<Rounded>(_mm_setr_ps(a, b, c, d)), _mm_setzero_si128());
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

// The four vertices of a glyph or icon quad written from `out` on, in the order top left, top right, bottom
// left, bottom right. Each holds the anchor, its corner's offset (x 32, rounded, the glyph's offset along the
// line added to y), its corner of the texture box, the sizes (the encoded lower size, the SDF bit in its
// lowest bit, and the encoded upper size), the pixel offsets of its sides (x 16) and the quad's smallest font
// scales (x 256).
inline void writeQuadVertices(const SymbolQuad& quad, std::int16_t anchorX, std::int16_t anchorY,
                              std::uint16_t sizes, std::uint16_t sizeMax, SymbolLayoutVertex* out) {
    const float glyphOffsetY = quad.glyphOffset.y;
#if defined(__SSE2__)
    // Every vertex is six pairs of 16-bit fields: the pairs of all four corners are put together in
    // registers and stored as whole rows, where field by field each lane would pass through a
    // general register.
    static_assert(sizeof(SymbolLayoutVertex) == 24 && sizeof(AtlasRect) == 8);
    const auto pair = [](std::int32_t low, std::int32_t high) {
        return static_cast<int>((static_cast<std::uint32_t>(low) & 0xffff) |
                                (static_cast<std::uint32_t>(high) << 16));
    };
    const __m128i anchor = _mm_set1_epi32(pair(anchorX, anchorY));
    const __m128i sizePair = _mm_set1_epi32(pair(sizes, sizeMax));
    // (x0 .. x3, y0 .. y3), then (x, y) of each corner.
    const __m128i xy = _mm_packs_epi32(
        int16Lanes<true>(
            _mm_mul_ps(_mm_setr_ps(quad.tl.x, quad.tr.x, quad.bl.x, quad.br.x), _mm_set1_ps(32.0f))),
        int16Lanes<true>(_mm_mul_ps(
            _mm_add_ps(_mm_setr_ps(quad.tl.y, quad.tr.y, quad.bl.y, quad.br.y), _mm_set1_ps(glyphOffsetY)),
            _mm_set1_ps(32.0f))));
    const __m128i positions = _mm_unpacklo_epi16(xy, _mm_unpackhi_epi64(xy, xy));
    // (left, top, right, bottom, scale x, scale y, 0, 0).
    const __m128i sides = _mm_packs_epi32(
        int16Lanes<false>(_mm_mul_ps(_mm_setr_ps(quad.pixelOffsetTL.x, quad.pixelOffsetTL.y,
                                                 quad.pixelOffsetBR.x, quad.pixelOffsetBR.y),
                                     _mm_set1_ps(16.0f))),
        int16Lanes<false>(_mm_mul_ps(_mm_setr_ps(quad.minFontScaleX, quad.minFontScaleY, 0.0f, 0.0f),
                                     _mm_set1_ps(256.0f))));
    const __m128i scales = _mm_shuffle_epi32(sides, _MM_SHUFFLE(2, 2, 2, 2));
    // (x, y, x + w, y + h) of the texture box, 16-bit sums as the fields hold them.
    const __m128i box = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&quad.tex));
    const __m128i texCorners = _mm_add_epi16(box, _mm_slli_epi64(box, 32));
    // Of (a, b, c, d) the four corners' pairs (a, b), (c, b), (a, d), (c, d).
    const auto cornerPairs = [](__m128i v) {
        const __m128i both = _mm_unpacklo_epi64(v, v);
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, _MM_SHUFFLE(1, 2, 1, 0)),
                                   _MM_SHUFFLE(3, 2, 3, 0));
    };
    const __m128i texture = cornerPairs(texCorners);
    const __m128i pixels = cornerPairs(sides);
    // Each 64-bit lane one third of a vertex: (anchor, position), (texture, sizes), (pixels, scales).
    const __m128i first01 = _mm_unpacklo_epi32(anchor, positions);
    const __m128i first23 = _mm_unpackhi_epi32(anchor, positions);
    const __m128i second01 = _mm_unpacklo_epi32(texture, sizePair);
    const __m128i second23 = _mm_unpackhi_epi32(texture, sizePair);
    const __m128i third01 = _mm_unpacklo_epi32(pixels, scales);
    const __m128i third23 = _mm_unpackhi_epi32(pixels, scales);
    const auto lowOfFirstHighOfSecond = [](__m128i a, __m128i b) {
        return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 2));
    };
    auto* rows = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(rows + 0, _mm_unpacklo_epi64(first01, second01));
    _mm_storeu_si128(rows + 1, lowOfFirstHighOfSecond(third01, first01));
    _mm_storeu_si128(rows + 2, _mm_unpackhi_epi64(second01, third01));
    _mm_storeu_si128(rows + 3, _mm_unpacklo_epi64(first23, second23));
    _mm_storeu_si128(rows + 4, lowOfFirstHighOfSecond(third23, first23));
    _mm_storeu_si128(rows + 5, _mm_unpackhi_epi64(second23, third23));
#else
    const Int16x4 xs =
        int16x4<true>(quad.tl.x * 32.0f, quad.tr.x * 32.0f, quad.bl.x * 32.0f, quad.br.x * 32.0f);
    const Int16x4 ys = int16x4<true>((quad.tl.y + glyphOffsetY) * 32.0f, (quad.tr.y + glyphOffsetY) * 32.0f,
                                     (quad.bl.y + glyphOffsetY) * 32.0f, (quad.br.y + glyphOffsetY) * 32.0f);
    const Int16x4 sides = int16x4<false>(quad.pixelOffsetTL.x * 16.0f, quad.pixelOffsetTL.y * 16.0f,
                                         quad.pixelOffsetBR.x * 16.0f, quad.pixelOffsetBR.y * 16.0f);
    const std::int16_t scaleX = toInt16(quad.minFontScaleX * 256.0f);
    const std::int16_t scaleY = toInt16(quad.minFontScaleY * 256.0f);
    const std::uint16_t x1 = static_cast<std::uint16_t>(quad.tex.x + quad.tex.w);
    const std::uint16_t y1 = static_cast<std::uint16_t>(quad.tex.y + quad.tex.h);
    const std::uint16_t tx[4] = {quad.tex.x, x1, quad.tex.x, x1};
    const std::uint16_t ty[4] = {quad.tex.y, quad.tex.y, y1, y1};
    const std::int16_t px[4] = {sides[0], sides[2], sides[0], sides[2]};
    const std::int16_t py[4] = {sides[1], sides[1], sides[3], sides[3]};
    for (int k = 0; k < 4; ++k) {
        out[k] = SymbolLayoutVertex{
            {anchorX, anchorY, xs[k], ys[k]}, {tx[k], ty[k], sizes, sizeMax}, {px[k], py[k], scaleX, scaleY}};
    }
#endif
}

} // namespace vlr::detail
