// Two frames side by side in SSE2 registers, x86's baseline.
#include "arithmetic_path.h"

#if defined(MFCC39_X86_LANES)
#include <emmintrin.h>

#include <cstring>

#define LANES_TARGET

namespace {
struct Sse2 {
    static constexpr int32_t kLanes = 2;
    typedef __m128d Doubles;
    typedef int32_t Ints __attribute__((vector_size(8)));
    typedef uint32_t Unsigned __attribute__((vector_size(8)));
    static Doubles splat(double x) noexcept { return _mm_set1_pd(x); }
    static Doubles load(const float* p) noexcept {
        return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    static void store(float* p, Doubles d) noexcept {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(d)));
    }
    static Doubles rounded(Doubles d) noexcept { return _mm_cvtps_pd(_mm_cvtpd_ps(d)); }
    static Doubles widen(Ints i) noexcept {
        __m128i wide;
        std::memcpy(&wide, &i, sizeof i);
        return _mm_cvtepi32_pd(wide);
    }
    static Doubles sqrt(Doubles d) noexcept { return _mm_sqrt_pd(d); }
};
}  // namespace

#include "lane_kernels.h"

const LaneKernels kSse2Lanes = lanes::kernelsOf<Sse2>();
#endif
