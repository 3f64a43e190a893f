#pragma once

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

} // namespace vlr::detail
