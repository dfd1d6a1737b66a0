// Two doubles processed as one SSE2 register: the lanewise operations are the same IEEE
// operations as on scalars, so each lane gets exactly the value the scalar code would.
#pragma once

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Two double lanes; + - * / act lane by lane (and never contract, as the build forbids it).
typedef double DoublePair __attribute__((vector_size(16)));

#if defined(__SSE2__)
// Widens the two floats at p (exactly).
inline DoublePair loadPair(const float* p) noexcept {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Rounds both lanes to single precision and stores them at p.
inline void storePair(float* p, DoublePair d) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(d)));
}

// Both lanes rounded to single precision and widened back.
inline DoublePair roundPair(DoublePair d) noexcept {
    return _mm_cvtps_pd(_mm_cvtpd_ps(d));
}

// The correctly rounded square roots of both lanes.
inline DoublePair sqrtPair(DoublePair d) noexcept {
    return _mm_sqrt_pd(d);
}
#else
inline DoublePair loadPair(const float* p) noexcept {
    return DoublePair{p[0], p[1]};
}

inline void storePair(float* p, DoublePair d) noexcept {
    p[0] = static_cast<float>(d[0]);
    p[1] = static_cast<float>(d[1]);
}

inline DoublePair sqrtPair(DoublePair d) noexcept {
    return DoublePair{std::sqrt(d[0]), std::sqrt(d[1])};
}
#endif

// The two doubles at p.
inline DoublePair loadDoubles(const double* p) noexcept {
    DoublePair d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

// Stores both lanes at p.
inline void storeDoubles(double* p, DoublePair d) noexcept {
    std::memcpy(p, &d, sizeof d);
}

inline DoublePair broadcast(double x) noexcept {
    return DoublePair{x, x};
}

// The lanes exchanged.
inline DoublePair swapLanes(DoublePair d) noexcept {
    return __builtin_shufflevector(d, d, 1, 0);
}
