// Four frames side by side in AVX registers. Built into the baseline program with the AVX
// target attribute on every kernel; they run only where the processor has AVX.
#include "arithmetic_path.h"

#include <cstddef>

#if defined(MFCC39_X86_PATHS)
#include <immintrin.h>

#include "lanes_x86.h"

#define LANES_TARGET __attribute__((target("avx")))

namespace {
struct Avx {
    static constexpr int32_t kLanes = 4;
    typedef __m256d Doubles;
    typedef int32_t Ints __attribute__((vector_size(16)));
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
    typedef uint64_t Bits __attribute__((vector_size(32)));
    LANES_TARGET static Doubles splat(double x) noexcept { return _mm256_set1_pd(x); }
    LANES_TARGET static Doubles load(const float* p) noexcept {
        return _mm256_cvtps_pd(_mm_loadu_ps(p));
    }
    LANES_TARGET static void store(float* p, Doubles d) noexcept {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(d));
    }
    LANES_TARGET static Doubles rounded(Doubles d) noexcept {
        return _mm256_cvtps_pd(_mm256_cvtpd_ps(d));
    }
    LANES_TARGET static Doubles widen(Ints i) noexcept {
        return _mm256_cvtepi32_pd(reinterpret_cast<__m128i>(i));
    }
    static constexpr int32_t kSampleGroup = 4;
    // Four samples of the four frames: each frame's four converted (low byte to the top, then
    // arithmetically back), then transposed.
    LANES_TARGET static void sampleGroup(const int32_t* p, std::ptrdiff_t shift,
                                         Doubles (&group)[4]) noexcept {
        __m128i rows[4];
        for (int32_t l = 0; l < 4; ++l) {
            rows[l] = x86::samples16(p + l * shift);
        }
        x86::transpose(rows);
        for (int32_t j = 0; j < 4; ++j) {
            group[j] = _mm256_cvtepi32_pd(rows[j]);
        }
    }
    LANES_TARGET static Doubles sqrt(Doubles d) noexcept { return _mm256_sqrt_pd(d); }
    typedef float Floats __attribute__((vector_size(16)));
    LANES_TARGET static Floats splatFloats(float x) noexcept {
        return reinterpret_cast<Floats>(_mm_set1_ps(x));
    }
    LANES_TARGET static Doubles widenFloats(Floats f) noexcept {
        return _mm256_cvtps_pd(reinterpret_cast<__m128>(f));
    }
    LANES_TARGET static Floats narrow(Doubles d) noexcept {
        return reinterpret_cast<Floats>(_mm256_cvtpd_ps(d));
    }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kAvxLanes = lanes::kernelsOf<Avx>();
#endif
