// Two doubles processed as one SSE2 register: the lanewise operations are the same IEEE
// operations as on scalars, so each lane gets exactly the value the scalar code would.
//
// Compilers with GNU vector extensions get a vector type; others (or a build that defines
// MFCC39_PORTABLE_PAIRS, which the sanitizer build does to test it) get a plain two-lane struct
// with the same operations, one lane at a time.
#pragma once

#include <cmath>
#include <cstring>

#if defined(__GNUC__) && !defined(MFCC39_PORTABLE_PAIRS)
#define MFCC39_VECTOR_PAIRS 1
#endif

#if defined(MFCC39_VECTOR_PAIRS)

// Two double lanes; + - * / act lane by lane (and never contract, as the build forbids it).
typedef double DoublePair __attribute__((vector_size(16)));

// Lanes I and J of the four lanes a[0], a[1], b[0], b[1].
template <int I, int J>
inline DoublePair pickLanes(DoublePair a, DoublePair b) noexcept {
    return __builtin_shufflevector(a, b, I, J);
}

#else

// Two double lanes; + - * act lane by lane.
struct DoublePair {
    double lane[2];
    double operator[](int i) const noexcept { return lane[i]; }
};

inline DoublePair operator+(DoublePair a, DoublePair b) noexcept {
    return DoublePair{{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}};
}
inline DoublePair operator-(DoublePair a, DoublePair b) noexcept {
    return DoublePair{{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}};
}
inline DoublePair operator*(DoublePair a, DoublePair b) noexcept {
    return DoublePair{{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}};
}
inline DoublePair& operator+=(DoublePair& a, DoublePair b) noexcept {
    return a = a + b;
}

template <int I, int J>
inline DoublePair pickLanes(DoublePair a, DoublePair b) noexcept {
    const double all[4] = {a.lane[0], a.lane[1], b.lane[0], b.lane[1]};
    return DoublePair{{all[I], all[J]}};
}

#endif

#if defined(MFCC39_VECTOR_PAIRS) && defined(__SSE2__)
#include <emmintrin.h>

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
    return DoublePair{static_cast<double>(p[0]), static_cast<double>(p[1])};
}

inline void storePair(float* p, DoublePair d) noexcept {
    p[0] = static_cast<float>(d[0]);
    p[1] = static_cast<float>(d[1]);
}

// Through memory the optimiser may not look into: GCC 12's vectoriser folds the narrowing and
// widening of two adjacent lanes into nothing, which drops the rounding.
inline DoublePair roundPair(DoublePair d) noexcept {
    volatile float narrow[2] = {static_cast<float>(d[0]), static_cast<float>(d[1])};
    return DoublePair{static_cast<double>(narrow[0]), static_cast<double>(narrow[1])};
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
    return pickLanes<1, 0>(d, d);
}
