// What the x86 across-frames paths share: the 16-bit samples of four consecutive inputs, and a
// transposition of four frames' four. SSE2 only, so that every x86 path can take them in.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "frame_geometry.h"

namespace {
namespace x86 {

// toSample16 of p[0 ... 3].
inline __attribute__((always_inline)) __m128i samples16(const int32_t* p) noexcept {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi32(_mm_slli_epi32(raw, kLowByteToTop), kTopByteToSample);
}

// rows[l][j] to rows[j][l].
inline __attribute__((always_inline)) void transpose(__m128i (&rows)[4]) noexcept {
    const __m128i t0 = _mm_unpacklo_epi32(rows[0], rows[1]);
    const __m128i t1 = _mm_unpackhi_epi32(rows[0], rows[1]);
    const __m128i t2 = _mm_unpacklo_epi32(rows[2], rows[3]);
    const __m128i t3 = _mm_unpackhi_epi32(rows[2], rows[3]);
    rows[0] = _mm_unpacklo_epi64(t0, t2);
    rows[1] = _mm_unpackhi_epi64(t0, t2);
    rows[2] = _mm_unpacklo_epi64(t1, t3);
    rows[3] = _mm_unpackhi_epi64(t1, t3);
}

}  // namespace x86
}  // namespace
