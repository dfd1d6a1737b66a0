// Real FFT: the half spectrum of N real values through a complex transform of N / 2 points.
//
// Both transforms use the positive exponent, exp(+2 pi i t k / N), and no scaling. Every stored
// value is single precision; all intermediate arithmetic is double precision. The twiddle factors
// come from a trigonometric recurrence; the plan runs that recurrence once per size, so a
// transform reproduces exactly the doubles that running it inside every transform would give.
#pragma once

#include <cstdint>

#include "work_buffer.h"

// The per-size tables of both transforms: bit-reversal exchanges and recurrence twiddles.
struct FftPlan {
    int32_t size = 0;                   // n, single-precision values (n / 2 complex points)
    int32_t swapCount = 0;              // number of point exchanges of the bit reversal
    WorkBuffer<int32_t> swaps;          // element index pairs (i, j), j > i, in exchange order
    WorkBuffer<double> stageTwiddles;   // per butterfly stage, per two positions p, p + 1:
                                        // (re, re) of p and p + 1, then (-im, im) of both
    bool wideButterflies = false;       // the bit reversal, the first stage and the unpacking
                                        // run with AVX (chosen when the processor has AVX)
    int32_t quadCount = 0;              // number of quads of the fused bit reversal
    WorkBuffer<int32_t> quads;          // element index pairs (q, r), q <= r: see complexFft
    WorkBuffer<double> unpackTwiddles;  // N / 4 - 1 pairs (re, im) of the unpacking pass
};

// Builds the plan for a power of two n >= 2; false when a table could not be allocated.
bool buildFftPlan(int32_t n, FftPlan& plan) noexcept;

// Transforms v[1 ... n], n = plan.size, as n / 2 complex points (re in odd, im in even
// elements), in place, into Z[0 ... n / 2 - 1] in natural order.
void complexFft(const FftPlan& plan, float* v) noexcept;

// Transforms v[1 ... N], N = plan.size, real samples, in place into the half spectrum:
// v[1] = X[0], v[2] = 0, and v[2k - 1], v[2k] = re, im of X[k - 1] for k = 2 ... N / 2.
// X[N / 2] is not formed.
void realFft(const FftPlan& plan, float* v) noexcept;
