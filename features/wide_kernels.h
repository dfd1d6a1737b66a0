// The wide path's kernels, per frame: a frame's doubles four to an AVX register, each lane
// taking the operations of the pairs' scalar formulas in their order, so that both per-frame
// paths give the same values. Built into x86 builds (MFCC39_WIDE_PATHS) alone; they run only
// where wideAvailable(). The stages call them for ArithmeticPath::kWide.
#pragma once

#include <cstdint>

#include "arithmetic_path.h"
#include "cepstrum.h"
#include "mel_filterbank.h"
#include "real_fft.h"

// conditionFrame() from sample 1 on (see frame_conditioning.cpp's pairCondition), four samples
// at a time: fft[1 ... n - 1]; returns the energy of all n samples.
double wideCondition(const int32_t* samples, int32_t n, const float* window, float* fft) noexcept;

// complexFft() for a plan built for kWide with n >= 8: the bit reversal fused into the first
// stage, then two butterflies to a register.
void wideComplexFft(const FftPlan& plan, float* v) noexcept;

// realFft()'s unpacking pass from point 1 with twiddle pairs w, two points to a register; returns
// the first point left to the pairs.
int32_t wideUnpack(float* v, int32_t n, const double* w) noexcept;

// The filterbank's magnitudes and shares from bin 1 into a plane, four bins at a time; returns
// the first bin left to the pairs.
int32_t wideFillShares(const FilterBank& bank, const float* spectrum, double* shares) noexcept;

// The channel sums of `frames` (1 or 2) frames, plane f at shares + f bank.planeSlots, into
// sums[f], four sums to a register.
void wideChannelSums(const FilterBank& bank, const double* shares, int32_t frames,
                     float (*sums)[kShareStride]) noexcept;

// The twelve cepstral sums of `frames` (1 or 2) frames' channels into sums[f], four to a
// register.
void wideCepstrumSums(const CepstrumTables& tables, const float* const* channels, int32_t frames,
                      float (*sums)[kCepstrumCount]) noexcept;
