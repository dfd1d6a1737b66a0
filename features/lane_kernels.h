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
//       Bits              a vector of L uint64_t, a Doubles' bits;
//       splat(x)          x in every lane;
//       load(p), store(p, d)  the L floats at p widened, d's lanes rounded to floats at p;
//       rounded(d)        d's lanes rounded to single precision and widened back;
//       widen(i)          the lanes of Ints as doubles;
//       kSampleGroup, sampleGroup(p, shift, group)  the 16-bit samples (see toSample16) at
//                         p[j] of the L frames, frame l from p + l shift, as group[j], j = 0 ...
//                         kSampleGroup - 1: a transposition of loads, far cheaper than gathering;
//       sqrt(d)           the correctly rounded square root of each lane;
//       Floats            a vector of L floats (GNU vector extensions: + - * lane by lane);
//       splatFloats(x), widenFloats(f), narrow(d)  x in every float lane, f's lanes widened
//       (exactly),
//                         d's lanes rounded to floats.
// (The conversions through intrinsics: GCC 12 splits __builtin_convertvector's widening.)
//
// The kernels transform conditioned frames alone. Their values, and every value their transform
// stores, are finite and never -0 (a conditioned value is a positive window times an emphasised
// sample, +0 only for a zero one, and no sum, difference or rounding of such values is -0), so a
// butterfly whose twiddle is (1, 0) gives exactly a + b and a - b: the products 1 b and 0 b add
// nothing that changes a value. Where the double sum of two floats is then rounded to single
// precision it is the float sum itself (double carries more than twice the bits of single), so
// such butterflies, and the window's product of two floats, run on floats. That changes no bit,
// and the tests hold every path to the literal steps.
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

// The L floats at p, and stored at p, as floats.
template <class P>
LANES_INLINE typename P::Floats loadFloats(const float* p) noexcept {
    typename P::Floats f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

template <class P>
LANES_INLINE void storeFloats(float* p, typename P::Floats f) noexcept {
    std::memcpy(p, &f, sizeof f);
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
    const typename P::Floats emphasised = P::narrow(current - k * previous);
    storeFloats<P>(v + i * P::kLanes, P::splatFloats(window[i]) * emphasised);
    previous = current;
}

template <class P>
LANES_INLINE void condition(const int32_t* samples, int32_t shift, int32_t n, const float* window,
                            float* v, float* energies) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t G = P::kSampleGroup;
    const D k = splat<P>(static_cast<double>(kPreEmphasis));
    D previous = samplesAt<P>(samples, shift, 0);
    D energy = previous * previous;
    storeFloats<P>(v, P::splatFloats(window[0]) *
                          P::narrow(previous * splat<P>(static_cast<double>(kFirstSampleFactor))));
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
    // kTwiddleGroupDoubles (position / 2) + 2 (position % 2), for a position >= 0.
    const double* w = stage + 4 * position - 2 * (position & 1);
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

// twoStages() at position 0, where both stages' twiddles are (1, 0) and the far one is (farRe,
// farIm): the points e, e + s (low) and e + 2 s, e + 3 s (high), each (re, im), through the
// first stage as float sums and differences, whose upper results pass the second as floats too
// (into even, as (re, im) of e and of e + 2 s) and whose lower ones take the far twiddle in
// doubles (into odd, as (re, im) of e + s and of e + 3 s, unrounded).
template <class P>
LANES_INLINE void unitTwiddleGroup(const typename P::Floats (&low)[4],
                                   const typename P::Floats (&high)[4], typename P::Doubles farRe,
                                   typename P::Doubles farIm, typename P::Floats (&even)[4],
                                   typename P::Doubles (&odd)[4]) noexcept {
    using F = typename P::Floats;
    const F lowRe = low[0] + low[2];
    const F lowIm = low[1] + low[3];
    const F highRe = high[0] + high[2];
    const F highIm = high[1] + high[3];
    even[0] = lowRe + highRe;
    even[1] = lowIm + highIm;
    even[2] = lowRe - highRe;
    even[3] = lowIm - highIm;
    odd[0] = P::widenFloats(low[0] - low[2]);
    odd[1] = P::widenFloats(low[1] - low[3]);
    odd[2] = P::widenFloats(high[0] - high[2]);
    odd[3] = P::widenFloats(high[1] - high[3]);
    butterfly<P>(odd, farRe, farIm);
}

// The stages of spans s and 2 s together: the four points e, e + s, e + 2 s, e + 3 s of a block
// of 4 s go through both stages' butterflies in registers, each value rounded between them as
// if stored, then stored once. The butterflies of span s pair (e, e + s) and (e + 2 s, e + 3 s);
// those of span 2 s pair (e, e + 2 s) and (e + s, e + 3 s), at positions p and p + s / 2.
template <class P>
LANES_INLINE void twoStages(float* v, int32_t n, int32_t span, const double* stage,
                            const double* next) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(n) * L;
    const std::ptrdiff_t block = static_cast<std::ptrdiff_t>(4 * span) * L;
    const std::ptrdiff_t s = static_cast<std::ptrdiff_t>(span) * L;
    {
        D farRe, farIm;
        twiddleAt<P>(next, span / 2, farRe, farIm);
        for (std::ptrdiff_t at = 0; at < end; at += block) {
            float* const e = v + at;
            const typename P::Floats low[4] = {loadFloats<P>(e), loadFloats<P>(e + L),
                                               loadFloats<P>(e + s), loadFloats<P>(e + s + L)};
            const typename P::Floats high[4] = {
                loadFloats<P>(e + 2 * s), loadFloats<P>(e + 2 * s + L), loadFloats<P>(e + 3 * s),
                loadFloats<P>(e + 3 * s + L)};
            typename P::Floats even[4];
            D odd[4];
            unitTwiddleGroup<P>(low, high, farRe, farIm, even, odd);
            storeFloats<P>(e, even[0]);
            storeFloats<P>(e + L, even[1]);
            store<P>(e + s, odd[0]);
            store<P>(e + s + L, odd[1]);
            storeFloats<P>(e + 2 * s, even[2]);
            storeFloats<P>(e + 2 * s + L, even[3]);
            store<P>(e + 3 * s, odd[2]);
            store<P>(e + 3 * s + L, odd[3]);
        }
    }
    for (int32_t position = 1; position < span / 2; ++position) {
        D re, im, nearRe, nearIm, farRe, farIm;
        twiddleAt<P>(stage, position, re, im);
        twiddleAt<P>(next, position, nearRe, nearIm);
        twiddleAt<P>(next, position + span / 2, farRe, farIm);
        for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(2 * position) * L; at < end;
             at += block) {
            float* const e = v + at;  // the block's point e, first of the four
            D low[4], high[4];
            loadPoints<P>(e, 0, span, low);
            loadPoints<P>(e, 2 * span, span, high);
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
            storePoints<P>(e, 0, span, first);
            storePoints<P>(e, 2 * span, span, second);
        }
    }
}

// The stages of complexFft() for L frames from `span` on (the first span of the plan's table at
// `stage`), two at a time.
template <class P>
LANES_INLINE void stagesFrom(const FftPlan& plan, float* v, int32_t span,
                             const double* stage) noexcept {
    const int32_t n = plan.size;
    for (; 2 * span < n; span *= 4) {
        const double* next = stage + stageTwiddleDoubles(span);
        twoStages<P>(v, n, span, stage, next);
        stage = next + stageTwiddleDoubles(2 * span);
    }
    if (span < n) {
        oneStage<P>(v, n, span, stage);
    }
}

// complexFft() for L frames of v: the bit reversal's exchanges (a plan of point swaps), then the
// stages two at a time.
template <class P>
LANES_INLINE void complexFft(const FftPlan& plan, float* v) noexcept {
    constexpr int32_t L = P::kLanes;
    const int32_t* swap = plan.exchanges.get();
    for (int32_t p = 0; p < plan.exchangeCount; ++p) {
        float* a = v + static_cast<std::ptrdiff_t>(swap[2 * p]) * L;
        float* b = v + static_cast<std::ptrdiff_t>(swap[2 * p + 1]) * L;
        float point[2 * L];
        std::memcpy(point, a, sizeof point);
        std::memcpy(a, b, sizeof point);
        std::memcpy(b, point, sizeof point);
    }
    stagesFrom<P>(plan, v, 2, plan.stageTwiddles.get());
}

// The point p of L conditioned frames of n samples each (element e of frame l at frame[e L + l],
// and frame[n L + l] zero when n is odd), as (re, im): zero past the frames' samples.
template <class P>
LANES_INLINE void framePoint(const float* frame, int32_t points, int32_t p, typename P::Floats& re,
                             typename P::Floats& im) noexcept {
    constexpr int32_t L = P::kLanes;
    if (p < points) {
        re = loadFloats<P>(frame + static_cast<std::ptrdiff_t>(2 * p) * L);
        im = loadFloats<P>(frame + static_cast<std::ptrdiff_t>(2 * p + 1) * L);
    } else {
        re = P::splatFloats(0.0f);
        im = P::splatFloats(0.0f);
    }
}

// complexFft() of L conditioned frames of n samples (as framePoint reads them) zero-filled to the
// plan's size N >= kFusedFirstStageSize, into v: the bit reversal and the stages of spans 2 and 4
// in one pass, each group of four points of v taken from where the reversal finds them, then the
// other stages. Positions 4 t ... 4 t + 3 of the M = N / 2 points hold, after the reversal, the
// points u, u + M / 2, u + M / 4 and u + 3 M / 4, u being t with its bits reversed (of M / 4):
// the first stage pairs the first two and the last two, the second stage the results, as
// twoStages() computes them.
template <class P>
LANES_INLINE void fusedComplexFft(const FftPlan& plan, int32_t n, const float* frame,
                                  float* v) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const int32_t quarter = plan.size / 8;  // M / 4: the groups of four points
    const int32_t points = (n + 1) / 2;     // the points that hold a sample
    const double* stage = plan.stageTwiddles.get();
    const double* next = stage + stageTwiddleDoubles(2);
    D farRe, farIm;
    twiddleAt<P>(next, 1, farRe, farIm);
    int32_t t = 0;  // u reversed
    for (int32_t u = 0; u < quarter; ++u) {
        typename P::Floats low[4], high[4];
        framePoint<P>(frame, points, u, low[0], low[1]);
        framePoint<P>(frame, points, u + 2 * quarter, low[2], low[3]);
        framePoint<P>(frame, points, u + quarter, high[0], high[1]);
        framePoint<P>(frame, points, u + 3 * quarter, high[2], high[3]);
        typename P::Floats even[4];
        D odd[4];
        unitTwiddleGroup<P>(low, high, farRe, farIm, even, odd);
        float* group = v + static_cast<std::ptrdiff_t>(8 * t) * L;
        storeFloats<P>(group, even[0]);
        storeFloats<P>(group + L, even[1]);
        store<P>(group + 2 * L, odd[0]);
        store<P>(group + 3 * L, odd[1]);
        storeFloats<P>(group + 4 * L, even[2]);
        storeFloats<P>(group + 5 * L, even[3]);
        store<P>(group + 6 * L, odd[2]);
        store<P>(group + 7 * L, odd[3]);
        // The next u, reversed: the reversed carry runs from the top bit down.
        int32_t bit = quarter / 2;
        while ((t & bit) != 0) {
            t ^= bit;
            bit /= 2;
        }
        t |= bit;
    }
    stagesFrom<P>(plan, v, 8, next + stageTwiddleDoubles(4));
}

// realFft() for L frames: the complex transform, then the unpacking of points k and h - k
// (h = n / 2), k = 1 ... h / 2 - 1, twiddle pair k - 1:
//   a = 0.5 (v1 + v3, v2 - v4), b = 0.5 (v2 + v4, v3 - v1);  P = wr b.re, Q = wi b.im,
//   R = wi b.re + wr b.im;  (v1, v2) = ((P + a.re) - Q, R + a.im), (v3, v4) = ((a.re - P) + Q,
//   R - a.im).
template <class P>
LANES_INLINE void unpack(const FftPlan& plan, float* v) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    const int32_t n = plan.size;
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

// conditionFrame() and realFft() of frames l = 0 ... L - 1, frame l's samples from
// samples + l shift: the conditioned frames into `frame` (n L floats, and L more of zeros when n
// is odd), their half spectra into the block v of plan.size elements, frame l's raw energy into
// energies[l]. The plan lists its exchanges as point swaps.
template <class P>
LANES_TARGET void transform(const int32_t* samples, int32_t shift, int32_t n, const float* window,
                            const FftPlan& plan, float* frame, float* v, float* energies) noexcept {
    constexpr int32_t L = P::kLanes;
    if (plan.size >= kFusedFirstStageSize) {
        condition<P>(samples, shift, n, window, frame, energies);
        fusedComplexFft<P>(plan, n, frame, v);
    } else {
        condition<P>(samples, shift, n, window, v, energies);
        std::memset(v + static_cast<std::ptrdiff_t>(n) * L, 0,
                    sizeof(float) * static_cast<std::size_t>(plan.size - n) * L);
        complexFft<P>(plan, v);
    }
    unpack<P>(plan, v);
}

// The sums of the channels of chain group kGroup (see mel_filterbank.h), their chains of
// single-precision roundings side by side in registers, each lane its own frame's, stored
// rounded as sums[c][l]: step i of each chain adds the share its slot names, a chain shorter than
// the group's longest adding +0 after its end, which changes no sum (mel_filterbank.h).
template <class P, int32_t kGroup>
LANES_INLINE void channelSums(const FilterBank& bank, const double* shares,
                              float (&sums)[kChannelCount][P::kLanes]) noexcept {
    using D = typename P::Doubles;
    constexpr int32_t L = P::kLanes;
    constexpr int32_t kFirst = kChainGroupFirst[kGroup];
    constexpr int32_t kCount = kChainGroupFirst[kGroup + 1] - kFirst;
    const int32_t* slot = bank.chainSlots.get() + bank.chainStart[kGroup];
    D chain[kCount];
    zero<P>(chain);
    for (int32_t i = 0; i < bank.chainSteps[kGroup]; ++i, slot += kCount) {
        for (int32_t c = 0; c < kCount; ++c) {
            const double* term = shares + static_cast<std::ptrdiff_t>(slot[c]) * L;
            chain[c] = rounded<P>(chain[c] + loadDoubles<P>(term));
        }
    }
    for (int32_t c = 0; c < kCount; ++c) {
        store<P>(sums[kFirst + c], chain[c]);
    }
}

// logAsFloat() of L sums floored at 1.0, into out[0 ... L - 1]: ownLog of every lane side by side,
// its operands taken from the floats' bits as ownLogOperands takes them; a lane whose log lies
// near a float rounding boundary then takes tableLog's.
template <class P>
LANES_INLINE void logLanes(const float (&sums)[P::kLanes], float* out) noexcept {
    using D = typename P::Doubles;
    using U = typename P::Unsigned;
    using I = typename P::Ints;
    using Bits = typename P::Bits;
    constexpr int32_t L = P::kLanes;
    U bits;
    std::memcpy(&bits, sums, sizeof bits);
    // Floored at 1.0: sums are never negative, and such floats order as their bits do.
    const U below = reinterpret_cast<U>(bits < kOwnLogOneBits);
    bits = (bits & ~below) | (below & kOwnLogOneBits);
    const U interval = (bits >> kOwnLogIntervalShift) & kOwnLogIntervalMask;
    const U significandBits = (bits & kOwnLogFraction) | kOwnLogOneBits;
    const I exponent = reinterpret_cast<I>(bits >> kOwnLogFractionBits) - kOwnLogBias -
                       reinterpret_cast<I>(interval >= kOwnLogAboveRootTwo);
    float significand[L];
    std::memcpy(significand, &significandBits, sizeof significand);
    double inverse[L], hi[L], lo[L];
    for (int32_t l = 0; l < L; ++l) {
        const OwnLogEntry& entry = kOwnLogTable[interval[l]];
        inverse[l] = entry.inverse;
        hi[l] = entry.hi;
        lo[l] = entry.lo;
    }
    D log;
    ownLog<D>(load<P>(significand), P::widen(exponent), loadDoubles<P>(inverse), loadDoubles<P>(hi),
              loadDoubles<P>(lo), log);
    Bits logBits;
    std::memcpy(&logBits, &log, sizeof logBits);
    const Bits near = (logBits & kBelowFloat) - kFloatMidpoint + kLogMargin <= 2 * kLogMargin;
    uint64_t anyNear = 0;
    for (int32_t l = 0; l < L; ++l) {
        anyNear |= near[l];
    }
    if (anyNear == 0) {
        store<P>(out, log);
        return;
    }
    float floored[L];
    double own[L];
    std::memcpy(floored, &bits, sizeof floored);
    storeDoubles<P>(own, log);
    for (int32_t l = 0; l < L; ++l) {
        out[l] = logOfOwn(floored[l], own[l]);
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
    static_assert(kChainGroups == 3, "a call for each group of chains");
    float rounded[kChannelCount][L];
    channelSums<P, 0>(bank, shares, rounded);
    channelSums<P, 1>(bank, shares, rounded);
    channelSums<P, 2>(bank, shares, rounded);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        logLanes<P>(rounded[c], channels + c * L);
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
    return LaneKernels{P::kLanes, transform<P>, filterBank<P>, cepstrum<P>};
}

}  // namespace lanes
}  // namespace
