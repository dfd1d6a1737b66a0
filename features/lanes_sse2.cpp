// Two frames side by side in SSE2 registers, x86's baseline.
#include "arithmetic_path.h"

#include <cstddef>

#if defined(MFCC39_X86_PATHS)
#include <emmintrin.h>

#include <cstring>

#include "lanes_x86.h"

#define LANES_TARGET

namespace {
// The lane policy handed to lanes::kernelsOf. Ints, Unsigned and Floats are 8-byte vectors, half a
// register, so they pass through memcpy on their way to and from the intrinsics.
struct Sse2 {
    static constexpr int32_t kLanes = 2;
    typedef __m128d Doubles;
    typedef int32_t Ints __attribute__((vector_size(8)));
    typedef uint32_t Unsigned __attribute__((vector_size(8)));
    typedef uint64_t Bits __attribute__((vector_size(16)));
    static Doubles splat(double x) noexcept { return _mm_set1_pd(x); }
    static Doubles load(const float* p) noexcept {
        // Reads exactly 8 bytes, so p needs two readable floats and no alignment; a full register
        // load would run on to p[3].
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void store(float* p, Doubles d) noexcept {
        // Writes the two low floats and leaves p[2] and p[3] as they were.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(d)));
    }
    static Doubles rounded(Doubles d) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(d)); }
    static Doubles widen(Ints i) noexcept {
        // The conversion reads the two low integers, which is where memcpy puts the lanes; the
        // zeroed upper half is ignored.
        __m128i wide = _mm_setzero_si128();
        std::memcpy(&wide, &i, sizeof i);
        return _mm_cvtepi32_pd(wide);
    }
    static constexpr int32_t kSampleGroup = 4;
    // Four samples of both frames: each frame's four converted (low byte to the top, then
    // arithmetically back), then interleaved.
    static void sampleGroup(const int32_t* p, std::ptrdiff_t shift, Doubles (&group)[4]) noexcept {
        const __m128i first = x86::samples16(p);
        const __m128i second = x86::samples16(p + shift);
        // With first = a0 a1 a2 a3 and second = b0 b1 b2 b3, low is a0 b0 a1 b1 and high is a2 b2
        // a3 b3.
        const __m128i low = _mm_unpacklo_epi32(first, second);
        const __m128i high = _mm_unpackhi_epi32(first, second);
        group[0] = _mm_cvtepi32_pd(low);
        // The conversion takes the low two integers of a register, so the upper pair, a1 b1, is
        // first shifted down by 8 bytes.
        group[1] = _mm_cvtepi32_pd(_mm_srli_si128(low, kHalfBytes));
        group[2] = _mm_cvtepi32_pd(high);
        group[3] = _mm_cvtepi32_pd(_mm_srli_si128(high, kHalfBytes));
    }
    static constexpr int kHalfBytes = 8;
    static Doubles sqrt(Doubles d) noexcept { return _mm_sqrt_pd(d); }
    typedef float Floats __attribute__((vector_size(8)));
    static Floats splatFloats(float x) noexcept { return Floats{x, x}; }
    static Doubles widenFloats(Floats f) noexcept {
        __m128 wide = _mm_setzero_ps();
        std::memcpy(&wide, &f, sizeof f);
        return _mm_cvtps_pd(wide);
    }
    static Floats narrow(Doubles d) noexcept {
        // The two results land in the low half, the 8 bytes that are copied out.
        const __m128 both = _mm_cvtpd_ps(d);
        Floats f;
        std::memcpy(&f, &both, sizeof f);
        return f;
    }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kSse2Lanes = lanes::kernelsOf<Sse2>();
#endif
