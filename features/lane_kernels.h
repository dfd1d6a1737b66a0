// The per-frame stages for a block of frames, one frame to each lane of a vector register. Every
// lane runs the per-frame code's operations in its order, so each frame gets exactly its bits:
// no value crosses lanes, and + - * / and the conversions act lane by lane.
//
// Included only by the translation unit of one path (lanes_*.cpp), which first defines
//   - LANES_TARGET: the attributes of every kernel function (the instruction set it may use);
//   - a struct of lane types, the kernels' template argument P:
//       kLanes            the lane count L;
//       Doubles           a vector of L doubles (GNU vector extensions);
//       Ints, Unsigned    vectors of L int32_t and of L uint32_t;
//       splat(x)          x in every lane;
//       load(p), store(p, d)  the L floats at p widened, d's lanes rounded to floats at p;
//       rounded(d)        d's lanes rounded to single precision and widened back;
//       widen(i)          the lanes of Ints as doubles;
//       kSampleGroup, sampleGroup(p, shift, group)  the 16-bit samples (see toSample16) at
//                         p[j] of the L frames, frame l from p + l shift, as group[j], j = 0 ...
//                         kSampleGroup - 1: a transposition of loads, far cheaper than gathering;
//       sqrt(d)           the correctly rounded square root of each lane.
// (The conversions through intrinsics: GCC 12 splits __builtin_convertvector's widening.)
// Everything here has internal linkage, so each path's copy stays its own.
//
// Block layout: element e of frame l at [e * L + l], so that the L frames' values of one element
// are one vector of floats.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cepstrum.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"
#include "mel_filterbank.h"
#include "mfcc39.h"
#include "own_math.h"
#include "path_kernels.h"
#include "real_fft.h"

#define LANES_INLINE LANES_TARGET inline __attribute__((always_inline))

namespace {
namespace lanes {

template <class P>
LANES_INLINE typename P::Doubles splat(double x) noexcept {
    return P::splat(x);
}

// Every lane of every sum +0, where chains of roundings start.
template <class P, int32_t kCount>
LANES_INLINE void zero(typename P::Doubles (&sums)[kCount]) noexcept {
    for (typename P::Doubles& sum : sums) {
        sum = splat<P>(0.0);
    }
}

// The L floats at p, widened (exactly).
template <class P>
LANES_INLINE typename P::Doubles load(const float* p) noexcept {
    return P::load(p);
}

// Every lane rounded to single precision, stored at p.
template <class P>
LANES_INLINE void store(float* p, typename P::Doubles d) noexcept {
    P::store(p, d);
}

// Every lane rounded to single precision and widened back.
template <class P>
LANES_INLINE typename P::Doubles rounded(typename P::Doubles d) noexcept {
    return P::rounded(d);
}

template <class P>
LANES_INLINE typename P::Doubles loadDoubles(const double* p) noexcept {
    typename P::Doubles d;
    std::memcpy(&d, p, sizeof d);
    return d;
}

template <class P>
LANES_INLINE void storeDoubles(double* p, typename P::Doubles d) noexcept {
    std::memcpy(p, &d, sizeof d);
}

// The 16-bit samples (see toSample16) at index i of the L frames, frame l at frames[l * shift].
template <class P>
LANES_INLINE typename P::Doubles samplesAt(const int32_t* frames, std::ptrdiff_t shift,
                                           int32_t i) noexcept {
    typename P::Unsigned raw;
    for (int32_t l = 0; l < P::kLanes; ++l) {
        raw[l] = static_cast<uint32_t>(frames[l * shift + i]);
    }
    const auto top = reinterpret_cast<typename P::Ints>(raw << kLowByteToTop);
    return P::widen(top >> kTopByteToSample);
}

// conditionFrame() for L frames: the squares of the 16-bit samples summed in order (every
// partial sum an exact integer), pre-emphasis from the sample before, each product and
// difference rounded as the per-frame code rounds it.
// Sample i >= 1 of condition(): its square into the energy, its pre-emphasis from the sample
// before (then `current` becomes that), its windowed value into the block.
template <class P>
LANES_INLINE void conditionSample(int32_t i, typename P::Doubles current, typename P::Doubles k,
                                  const float* window, float* v, typename P::Doubles& energy,
                                  typename P::Doubles& previous) noexcept {
    energy += current * current;
    const typename P::Doubles emphasised = rounded<P>(current - k * previous);
    store<P>(v + i * P::kLanes, splat<P>(static_cast<double>(window[i])) * emphasised);
    previous = current;
}

template <class P>
LANES_TARGET void condition(const int32_t* samples, int32_t shift, int32_t n, const float* window,
                            int32_t fftSize, float* v, float* energies) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    constexpr int32_t G = P::kSampleGroup;
    const D k = splat<P>(static_cast<double>(kPreEmphasis));
    D previous = samplesAt<P>(samples, shift, 0);
    D energy = previous * previous;
    store<P>(v, splat<P>(static_cast<double>(window[0])) *
                    rounded<P>(previous * splat<P>(static_cast<double>(kFirstSampleFactor))));
    int32_t i = 1;
    for (; i + G <= n; i += G) {
        D group[G];
        P::sampleGroup(samples + i, shift, group);
        for (int32_t j = 0; j < G; ++j) {
            conditionSample<P>(i + j, group[j], k, window, v, energy, previous);
        }
    }
    for (; i < n; ++i) {
        conditionSample<P>(i, samplesAt<P>(samples, shift, i), k, window, v, energy, previous);
    }
    std::memset(v + static_cast<std::ptrdiff_t>(n) * L, 0,
                sizeof(float) * static_cast<std::size_t>(fftSize - n) * L);
    store<P>(energies, energy);
}

// One butterfly on the points (aRe, aIm), upper, and (bRe, bIm), lower, in registers, with
// twiddle (re, im):
//   tr = re b.re - im b.im, ti = re b.im + im b.re;  b = a - t;  a = a + t.
// The results are left unrounded: the per-frame code rounds each to single precision as it
// stores it, which storePoints() does, or rounded() where a value stays in a register.
template <class P>
LANES_INLINE void butterfly(typename P::Doubles (&point)[4], typename P::Doubles re,
                            typename P::Doubles im) noexcept {
    using D = typename P::Doubles;
    const D tr = re * point[2] - im * point[3];
    const D ti = re * point[3] + im * point[2];
    const D aRe = point[0];
    const D aIm = point[1];
    point[0] = aRe + tr;
    point[1] = aIm + ti;
    point[2] = aRe - tr;
    point[3] = aIm - ti;
}

// The re and im of the stage twiddle of `position` in its stage's table (see real_fft.cpp).
template <class P>
LANES_INLINE void twiddleAt(const double* stage, int32_t position, typename P::Doubles& re,
                            typename P::Doubles& im) noexcept {
    const double* w = stage + kTwiddleGroupDoubles * (position / 2) + 2 * (position % 2);
    re = splat<P>(w[0]);
    im = splat<P>(w[kTwiddleImaginary]);
}

// The two points at element offsets first and first + span of a block, loaded as
// (a.re, a.im, b.re, b.im), and stored back.
template <class P>
LANES_INLINE void loadPoints(const float* v, std::ptrdiff_t first, std::ptrdiff_t span,
                             typename P::Doubles (&point)[4]) noexcept {
    constexpr int32_t L = P::kLanes;
    point[0] = load<P>(v + first * L);
    point[1] = load<P>(v + (first + 1) * L);
    point[2] = load<P>(v + (first + span) * L);
    point[3] = load<P>(v + (first + span + 1) * L);
}

template <class P>
LANES_INLINE void storePoints(float* v, std::ptrdiff_t first, std::ptrdiff_t span,
                              const typename P::Doubles (&point)[4]) noexcept {
    constexpr int32_t L = P::kLanes;
    store<P>(v + first * L, point[0]);
    store<P>(v + (first + 1) * L, point[1]);
    store<P>(v + (first + span) * L, point[2]);
    store<P>(v + (first + span + 1) * L, point[3]);
}

// The stage of one span, position by position: its butterflies touch disjoint points, so their
// order changes nothing.
template <class P>
LANES_INLINE void oneStage(float* v, int32_t n, int32_t span, const double* stage) noexcept {
    using D = typename P::Doubles;
    for (int32_t position = 0; position < span / 2; ++position) {
        D re, im;
        twiddleAt<P>(stage, position, re, im);
        for (int32_t a = 2 * position; a < n; a += 2 * span) {
            D point[4];
            loadPoints<P>(v, a, span, point);
            butterfly<P>(point, re, im);
            storePoints<P>(v, a, span, point);
        }
    }
}

// The stages of spans s and 2 s together: the four points e, e + s, e + 2 s, e + 3 s of a block
// of 4 s go through both stages' butterflies in registers, each value rounded between them as
// if stored, then stored once. The butterflies of span s pair (e, e + s) and (e + 2 s, e + 3 s);
// those of span 2 s pair (e, e + 2 s) and (e + s, e + 3 s), at positions p and p + s / 2.
template <class P>
LANES_INLINE void twoStages(float* v, int32_t n, int32_t span, const double* stage,
                            const double* next) noexcept {
    using D = typename P::Doubles;
    for (int32_t position = 0; position < span / 2; ++position) {
        D re, im, nearRe, nearIm, farRe, farIm;
        twiddleAt<P>(stage, position, re, im);
        twiddleAt<P>(next, position, nearRe, nearIm);
        twiddleAt<P>(next, position + span / 2, farRe, farIm);
        for (int32_t e = 2 * position; e < n; e += 4 * span) {
            D low[4], high[4];
            loadPoints<P>(v, e, span, low);
            loadPoints<P>(v, e + 2 * span, span, high);
            butterfly<P>(low, re, im);
            butterfly<P>(high, re, im);
            D even[4] = {rounded<P>(low[0]), rounded<P>(low[1]), rounded<P>(high[0]),
                         rounded<P>(high[1])};
            D odd[4] = {rounded<P>(low[2]), rounded<P>(low[3]), rounded<P>(high[2]),
                        rounded<P>(high[3])};
            butterfly<P>(even, nearRe, nearIm);
            butterfly<P>(odd, farRe, farIm);
            const D first[4] = {even[0], even[1], odd[0], odd[1]};
            const D second[4] = {even[2], even[3], odd[2], odd[3]};
            storePoints<P>(v, e, span, first);
            storePoints<P>(v, e + 2 * span, span, second);
        }
    }
}

// complexFft() for L frames with the plan's tables: the bit reversal's exchanges (the plan of
// the per-frame pairs, whose exchanges are plain point swaps), then the stages two at a time.
template <class P>
LANES_TARGET void complexFft(const FftPlan& plan, float* v) noexcept {
    constexpr int32_t L = P::kLanes;
    const int32_t n = plan.size;
    const int32_t* swap = plan.exchanges.get();
    for (int32_t p = 0; p < plan.exchangeCount; ++p) {
        float* a = v + static_cast<std::ptrdiff_t>(swap[2 * p]) * L;
        float* b = v + static_cast<std::ptrdiff_t>(swap[2 * p + 1]) * L;
        float point[2 * L];
        std::memcpy(point, a, sizeof point);
        std::memcpy(a, b, sizeof point);
        std::memcpy(b, point, sizeof point);
    }
    const double* stage = plan.stageTwiddles.get();
    int32_t span = 2;
    for (; 2 * span < n; span *= 4) {
        const double* next = stage + stageTwiddleDoubles(span);
        twoStages<P>(v, n, span, stage, next);
        stage = next + stageTwiddleDoubles(2 * span);
    }
    if (span < n) {
        oneStage<P>(v, n, span, stage);
    }
}

// realFft() for L frames: the complex transform, then the unpacking of points k and h - k
// (h = n / 2), k = 1 ... h / 2 - 1, twiddle pair k - 1:
//   a = 0.5 (v1 + v3, v2 - v4), b = 0.5 (v2 + v4, v3 - v1);  P = wr b.re, Q = wi b.im,
//   R = wi b.re + wr b.im;  (v1, v2) = ((P + a.re) - Q, R + a.im), (v3, v4) = ((a.re - P) + Q,
//   R - a.im).
template <class P>
LANES_TARGET void realFft(const FftPlan& plan, float* v) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const int32_t n = plan.size;
    complexFft<P>(plan, v);
    const D half = splat<P>(kUnpackHalf);
    const double* w = plan.unpackTwiddles.get();
    for (int32_t k = 1; k < n / 4; ++k, w += 2) {
        float* point = v + static_cast<std::ptrdiff_t>(2 * k) * L;
        float* mirror = v + static_cast<std::ptrdiff_t>(n - 2 * k) * L;
        const D v1 = load<P>(point);
        const D v2 = load<P>(point + L);
        const D v3 = load<P>(mirror);
        const D v4 = load<P>(mirror + L);
        const D aRe = half * (v1 + v3);
        const D aIm = half * (v2 - v4);
        const D bRe = half * (v2 + v4);
        const D bIm = half * (v3 - v1);
        const D wr = splat<P>(w[0]);
        const D wi = splat<P>(w[1]);
        const D p = wr * bRe;
        const D q = wi * bIm;
        const D r = wi * bRe + wr * bIm;
        store<P>(point, (p + aRe) - q);
        store<P>(point + L, r + aIm);
        store<P>(mirror, (aRe - p) + q);
        store<P>(mirror + L, r - aIm);
    }
    store<P>(v, load<P>(v) + load<P>(v + L));
    std::memset(v + L, 0, sizeof(float) * L);
}

// The sums of channels kFirst ... kFirst + kCount - 1 (see mel_filterbank.h), their chains of
// single-precision roundings side by side in registers, each lane its own frame's, stored
// rounded as sums[c][l]. Step i of channel c's chain is bin k = firstBin[c] + i: its above share
// while k < firstBin[c + 1], its below share while k < firstBin[c + 2]; a chain shorter than
// the group's longest adds +0 after its end, which changes no sum (mel_filterbank.h).
template <class P, int32_t kFirst, int32_t kCount>
LANES_INLINE void channelSums(const FilterBank& bank, const double* shares,
                              float (&sums)[kChannelCount][P::kLanes]) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const int32_t* first = bank.firstBin + kFirst;
    int32_t steps = 0;
    for (int32_t c = 0; c < kCount; ++c) {
        steps = first[c + 2] - first[c] > steps ? first[c + 2] - first[c] : steps;
    }
    const double zeros[L] = {};
    D chain[kCount];
    zero<P>(chain);
    for (int32_t i = 0; i < steps; ++i) {
        for (int32_t c = 0; c < kCount; ++c) {
            const std::ptrdiff_t k = first[c] + i;
            const double* term = k < first[c + 1]   ? shares + (2 * k + 1) * L
                                 : k < first[c + 2] ? shares + 2 * k * L
                                                    : zeros;
            chain[c] = rounded<P>(chain[c] + loadDoubles<P>(term));
        }
    }
    for (int32_t c = 0; c < kCount; ++c) {
        store<P>(sums[kFirst + c], chain[c]);
    }
}

// applyFilterBank() for L frames of the block into channels (channel c of frame l at
// [c * L + l]). `shares` holds laneShareDoubles() doubles: bin k's below share of every frame
// at [2 k L], its above share at [(2 k + 1) L].
template <class P>
LANES_TARGET void filterBank(const FilterBank& bank, double* shares, const float* v,
                             float* channels) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const float* weight = bank.belowWeight.get();
    for (int32_t k = 1; k < bank.halfSize; ++k) {
        const D re = load<P>(v + static_cast<std::ptrdiff_t>(2 * k) * L);
        const D im = load<P>(v + static_cast<std::ptrdiff_t>(2 * k + 1) * L);
        const D magnitude = P::sqrt(im * im + re * re);
        const D belowShare = magnitude * splat<P>(static_cast<double>(weight[k]));
        storeDoubles<P>(shares + static_cast<std::ptrdiff_t>(2 * k) * L, belowShare);
        storeDoubles<P>(shares + static_cast<std::ptrdiff_t>(2 * k + 1) * L,
                        magnitude - belowShare);
    }
    // Three groups of chains, few enough for the registers, many enough that each waits on its
    // roundings little.
    static_assert(8 + 8 + 10 == kChannelCount, "the groups cover every channel once");
    float rounded[kChannelCount][L];
    channelSums<P, 0, 8>(bank, shares, rounded);
    channelSums<P, 8, 8>(bank, shares, rounded);
    channelSums<P, 16, 10>(bank, shares, rounded);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        for (int32_t l = 0; l < L; ++l) {
            const float sum = rounded[c][l];
            channels[c * L + l] = logAsFloat(sum < kChannelFloor ? kChannelFloor : sum);
        }
    }
}

// computeCepstrum() for L frames of channels (as filterBank leaves them) into rows[l * stride
// + j]: twelve chains of roundings in channel order, every lane its own frame's.
template <class P>
LANES_TARGET void cepstrum(const CepstrumTables& tables, const float* channels, float* rows,
                           int32_t stride) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    D sums[kCepstrumCount];
    zero<P>(sums);
    for (int32_t k = 0; k < kChannelCount; ++k) {
        const D value = load<P>(channels + k * L);
        for (int32_t j = 0; j < kCepstrumCount; ++j) {
            sums[j] = rounded<P>(sums[j] + splat<P>(tables.cosine[k][j]) * value);
        }
    }
    const D norm = splat<P>(std::sqrt(kTwoOverChannels));
    float liftered[kCepstrumCount][L];
    for (int32_t j = 0; j < kCepstrumCount; ++j) {
        store<P>(liftered[j],
                 splat<P>(static_cast<double>(tables.lifter[j])) * rounded<P>(norm * sums[j]));
    }
    for (int32_t l = 0; l < L; ++l) {
        for (int32_t j = 0; j < kCepstrumCount; ++j) {
            rows[l * stride + kCepstrumOffset + j] = liftered[j][l];
        }
    }
}

// The path's kernels, for its entry in the table of paths (arithmetic_path.cpp).
template <class P>
constexpr LaneKernels kernelsOf() noexcept {
    return LaneKernels{P::kLanes,  condition<P>,  complexFft<P>,
                       realFft<P>, filterBank<P>, cepstrum<P>};
}

}  // namespace lanes
}  // namespace
