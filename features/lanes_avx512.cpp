// Eight frames side by side in AVX-512F registers. Built into the baseline program with the
// AVX-512F target attribute on every kernel; they run only where the processor has AVX-512F.
#include "arithmetic_path.h"

#include <cstddef>

#if defined(MFCC39_X86_PATHS)
// GCC 12's AVX-512 intrinsics start from an undefined register (`__m512d __Y = __Y;`) that it
// then warns of as uninitialised where they are inlined; the warning is for that idiom alone.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "lanes_x86.h"

#define LANES_TARGET __attribute__((target("avx512f")))

namespace {
struct Avx512 {
    static constexpr int32_t kLanes = 8;
    typedef __m512d Doubles;
    typedef int32_t Ints __attribute__((vector_size(32)));
    typedef uint32_t Unsigned __attribute__((vector_size(32)));
    typedef uint64_t Bits __attribute__((vector_size(64)));
    LANES_TARGET static Doubles splat(double x) noexcept { return _mm512_set1_pd(x); }
    LANES_TARGET static Doubles load(const float* p) noexcept {
        return _mm512_cvtps_pd(_mm256_loadu_ps(p));
    }
    LANES_TARGET static void store(float* p, Doubles d) noexcept {
        _mm256_storeu_ps(p, _mm512_cvtpd_ps(d));
    }
    LANES_TARGET static Doubles rounded(Doubles d) noexcept {
        return _mm512_cvtps_pd(_mm512_cvtpd_ps(d));
    }
    LANES_TARGET static Doubles widen(Ints i) noexcept {
        return _mm512_cvtepi32_pd(reinterpret_cast<__m256i>(i));
    }
    static constexpr int32_t kSampleGroup = 4;
    // Four samples of the eight frames: each frame's four converted (low byte to the top, then
    // arithmetically back), then transposed four frames at a time.
    LANES_TARGET static void sampleGroup(const int32_t* p, std::ptrdiff_t shift,
                                         Doubles (&group)[4]) noexcept {
        __m128i low[4], high[4];
        for (int32_t l = 0; l < 4; ++l) {
            low[l] = x86::samples16(p + l * shift);
            high[l] = x86::samples16(p + (l + 4) * shift);
        }
        x86::transpose(low);
        x86::transpose(high);
        for (int32_t j = 0; j < 4; ++j) {
            group[j] = _mm512_cvtepi32_pd(_mm256_set_m128i(high[j], low[j]));
        }
    }
    LANES_TARGET static Doubles sqrt(Doubles d) noexcept { return _mm512_sqrt_pd(d); }
    typedef float Floats __attribute__((vector_size(32)));
    LANES_TARGET static Floats splatFloats(float x) noexcept {
        return reinterpret_cast<Floats>(_mm256_set1_ps(x));
    }
    LANES_TARGET static Doubles widenFloats(Floats f) noexcept {
        return _mm512_cvtps_pd(reinterpret_cast<__m256>(f));
    }
    LANES_TARGET static Floats narrow(Doubles d) noexcept {
        return reinterpret_cast<Floats>(_mm512_cvtpd_ps(d));
    }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kAvx512Lanes = lanes::kernelsOf<Avx512>();
#endif
