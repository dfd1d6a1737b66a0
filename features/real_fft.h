// Real FFT: the half spectrum of N real values through a complex transform of N / 2 points.
//
// Both transforms use the positive exponent, exp(+2 pi i t k / N), and no scaling. Every stored
// value is single precision; all intermediate arithmetic is double precision. The twiddle factors
// come from a trigonometric recurrence; the plan runs that recurrence once per size, so a
// transform reproduces exactly the doubles that running it inside every transform would give.
#pragma once

#include <cstdint>

#include "work_buffer.h"

// Doubles of stage twiddle table per group of two point positions p, p + 1: (re, re) of p, of
// p + 1, then (-im, im) of p, of p + 1; position p's im at kTwiddleImaginary past its re.
constexpr int32_t kTwiddleGroupDoubles = 8;
constexpr int32_t kTwiddleImaginary = 5;
// The factor of the unpacking pass's half sums.
constexpr double kUnpackHalf = 0.5;

// Doubles of stage twiddle table for the stage of one span (span / 2 positions, at least one
// group).
inline int32_t stageTwiddleDoubles(int32_t span) noexcept {
    return span < 4 ? kTwiddleGroupDoubles : kTwiddleGroupDoubles * (span / 4);
}

// How a plan lists the bit reversal's exchanges.
enum class FftExchanges {
    // Element index pairs (i, j), i < j, of two points that trade places.
    kPointSwaps,
    // For a transform that fuses the reversal into its first stage, from kFusedFirstStageSize
    // values on: element index pairs (2 q, 2 r), q <= r, of two groups of four points that trade
    // places (see real_fft.cpp's fillFusedExchanges). Smaller plans take kPointSwaps.
    kFusedGroups,
};

// The smallest size whose plan can fuse the bit reversal into the first stage.
constexpr int32_t kFusedFirstStageSize = 8;

// The per-size tables of both transforms.
struct FftPlan {
    int32_t size = 0;  // n, single-precision values (n / 2 complex points)
    FftExchanges layout = FftExchanges::kPointSwaps;  // how `exchanges` lists them
    int32_t exchangeCount = 0;
    WorkBuffer<int32_t> exchanges;      // the bit reversal's exchanges
    WorkBuffer<double> stageTwiddles;   // per butterfly stage, per two positions p, p + 1:
                                        // (re, re) of p and p + 1, then (-im, im) of both
    WorkBuffer<double> unpackTwiddles;  // N / 4 - 1 pairs (re, im) of the unpacking pass
};

// Builds the plan for a power of two n >= 2, its exchanges listed as `layout` asks where the size
// allows; false when a table could not be allocated.
bool buildFftPlan(int32_t n, FftExchanges layout, FftPlan& plan) noexcept;

// Transforms v[0 ... n - 1], n = plan.size, as n / 2 complex points (point p: re in v[2 p], im
// in v[2 p + 1]), in place, into Z[0 ... n / 2 - 1] in natural order. The plan's exchanges are
// point swaps.
void complexFft(const FftPlan& plan, float* v) noexcept;

// Transforms v[0 ... N - 1], N = plan.size, real samples, in place into the half spectrum:
// v[0] = X[0], v[1] = 0, and v[2 k], v[2 k + 1] = re, im of X[k] for k = 1 ... N / 2 - 1.
// X[N / 2] is not formed. The plan's exchanges are point swaps.
void realFft(const FftPlan& plan, float* v) noexcept;

// realFft() after its complex transform and the unpacking of points 1 ... first - 1: the points
// from `first` (at most N / 4) on, then the DC term. For the kernels that unpack some points in
// their own way.
void finishRealFft(const FftPlan& plan, float* v, int32_t first) noexcept;
