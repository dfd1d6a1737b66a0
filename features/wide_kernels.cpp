// The wide path's kernels: a frame's doubles four to an AVX register, each lane taking the
// operations of the pairs' scalar formulas in their order, so that both per-frame paths give the
// same values. Built with the AVX target attribute inside the baseline build of x86 programs; they
// run only where the processor has AVX.
#include "arithmetic_path.h"

#if defined(MFCC39_X86_PATHS)
#include <immintrin.h>

#include <cstddef>
#include <utility>

#include "cepstrum.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"
#include "mel_filterbank.h"
#include "path_kernels.h"
#include "real_fft.h"

namespace {
// Four 16-bit samples (see toSample16).
__attribute__((target("avx"))) inline __m128i fourSamples16(const int32_t* samples) noexcept {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    return _mm_srai_epi32(_mm_slli_epi32(raw, kLowByteToTop), kTopByteToSample);
}

// The byte shift that puts the last of four samples in front of the first three of the next.
constexpr int kOneSampleBack = 12;

// conditionFrame() from sample 1 on (see frame_conditioning.cpp's pairCondition), four samples
// at a time: fft[1 ... n - 1]; returns the energy of all n samples.
__attribute__((target("avx"))) double wideCondition(const int32_t* samples, int32_t n,
                                                    const float* window, float* fft) noexcept {
    const double first = static_cast<double>(toSample16(samples[0]));
    const __m256d k = _mm256_set1_pd(static_cast<double>(kPreEmphasis));
    __m256d energy = _mm256_setzero_pd();
    // The samples before i ... i + 3 are those of the last four, shifted by one: lane 3 of
    // `last` starts as sample 0.
    __m128i last = _mm_set_epi32(toSample16(samples[0]), 0, 0, 0);
    int32_t i = 1;
    for (; i + 4 <= n; i += 4) {
        const __m128i current16 = fourSamples16(samples + i);
        const __m256d current = _mm256_cvtepi32_pd(current16);
        const __m256d previous =
            _mm256_cvtepi32_pd(_mm_alignr_epi8(current16, last, kOneSampleBack));
        last = current16;
        energy = _mm256_add_pd(energy, _mm256_mul_pd(current, current));
        const __m128 emphasised =
            _mm256_cvtpd_ps(_mm256_sub_pd(current, _mm256_mul_pd(k, previous)));
        const __m128 windowed = _mm256_cvtpd_ps(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(window + i)), _mm256_cvtps_pd(emphasised)));
        _mm_storeu_ps(fft + i, windowed);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, energy);
    double total = (((first * first + lanes[0]) + lanes[1]) + lanes[2]) + lanes[3];
    for (; i < n; ++i) {
        const double current = static_cast<double>(toSample16(samples[i]));
        total += current * current;
        const auto emphasised =
            static_cast<float>(current - static_cast<double>(kPreEmphasis) *
                                             static_cast<double>(toSample16(samples[i - 1])));
        fft[i] =
            static_cast<float>(static_cast<double>(window[i]) * static_cast<double>(emphasised));
    }
    return total;
}

// Two butterflies of one stage with AVX, the upper points at a, a + 2, the lower ones at b = a +
// span, b + 2, in one 4-lane register: each lane the same product or sum as in butterfly().
__attribute__((target("avx"), always_inline)) inline void twoButterflies(float* a, float* b,
                                                                         __m256d real,
                                                                         __m256d imag) noexcept {
    const __m256d lower = _mm256_cvtps_pd(_mm_loadu_ps(b));
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(real, lower),
                                    _mm256_mul_pd(imag, _mm256_permute_pd(lower, 0x5)));
    const __m256d upper = _mm256_cvtps_pd(_mm_loadu_ps(a));
    _mm_storeu_ps(b, _mm256_cvtpd_ps(_mm256_sub_pd(upper, t)));
    _mm_storeu_ps(a, _mm256_cvtpd_ps(_mm256_add_pd(upper, t)));
}

// The stages from `span` on with AVX, a group of two positions at a time. Where a stage has
// fewer groups than blocks, each group's twiddles are loaded once and the blocks run inside.
__attribute__((target("avx"))) void wideStages(float* v, int32_t n, int32_t span,
                                               const double* twiddles) noexcept {
    for (; span < n; span *= 2) {
        const int32_t step = 2 * span;
        if (span / 4 < n / step) {
            const double* w = twiddles;
            for (int32_t offset = 0; offset < span; offset += 4, w += kTwiddleGroupDoubles) {
                const __m256d real = _mm256_loadu_pd(w);
                const __m256d imag = _mm256_loadu_pd(w + 4);
                for (int32_t i = offset; i < n; i += step) {
                    twoButterflies(v + i, v + i + span, real, imag);
                }
            }
        } else {
            for (int32_t block = 0; block < n; block += step) {
                const double* w = twiddles;
                for (int32_t i = block; i < block + span; i += 4, w += kTwiddleGroupDoubles) {
                    twoButterflies(v + i, v + i + span, _mm256_loadu_pd(w), _mm256_loadu_pd(w + 4));
                }
            }
        }
        twiddles += stageTwiddleDoubles(span);
    }
}

// The unpacking pass with AVX from point 1, points k and k + 1 in one 4-lane register (their
// mirrors are adjacent too, in reverse order: the two halves are exchanged on loading and
// storing). Each 128-bit half takes the same lane operations as pairUnpack(). Returns the first
// point left.
__attribute__((target("avx"))) int32_t wideUnpack(float* v, int32_t n, const double* w) noexcept {
    const __m256d positiveZero = _mm256_set1_pd(0.0);
    const __m256d negativeZero = _mm256_set1_pd(-0.0);
    const __m256d half = _mm256_set1_pd(kUnpackHalf);
    int32_t k = 1;
    for (; k + 2 <= n / 4; k += 2, w += 4) {
        float* point = v + 2 * k;
        float* mirror = v + n - 2 * k - 2;  // the mirror of point k + 1, then that of k
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(point));
        const __m128 mirrors = _mm_loadu_ps(mirror);
        const __m256d y = _mm256_cvtps_pd(_mm_shuffle_ps(mirrors, mirrors, 0x4e));
        const __m256d sums = _mm256_add_pd(x, y);
        const __m256d differences =
            _mm256_sub_pd(_mm256_shuffle_pd(x, y, 0x5), _mm256_shuffle_pd(y, x, 0x5));
        const __m256d a = _mm256_mul_pd(half, _mm256_unpacklo_pd(sums, differences));
        const __m256d b = _mm256_mul_pd(half, _mm256_unpackhi_pd(sums, differences));
        const __m256d twiddle = _mm256_loadu_pd(w);
        const __m256d withRe = _mm256_mul_pd(twiddle, _mm256_movedup_pd(b));
        const __m256d withIm =
            _mm256_mul_pd(_mm256_permute_pd(twiddle, 0x5), _mm256_unpackhi_pd(b, b));
        const __m256d pr = _mm256_blend_pd(withRe, _mm256_add_pd(withRe, withIm), 0xa);
        _mm_storeu_ps(point, _mm256_cvtpd_ps(_mm256_sub_pd(
                                 _mm256_add_pd(pr, a), _mm256_unpacklo_pd(withIm, positiveZero))));
        const __m128 mirrored = _mm256_cvtpd_ps(
            _mm256_add_pd(_mm256_sub_pd(_mm256_blend_pd(a, pr, 0xa), _mm256_blend_pd(pr, a, 0xa)),
                          _mm256_unpacklo_pd(withIm, negativeZero)));
        _mm_storeu_ps(mirror, _mm_shuffle_ps(mirrored, mirrored, 0x4e));
    }
    return k;
}

// The first-stage butterflies of the points at `source` and source + 2 (upper) with those at
// source + half and source + half + 2 (lower), given as `upper` and `lower`: the results of the
// first pair go to out and out + 2, those of the second to out + half and out + half + 2.
// The twiddle (1, 0) is applied as in butterfly(), products and all.
__attribute__((target("avx"), always_inline)) inline void firstButterflies(
    float* out, int32_t half, __m128 upper, __m128 lower, const double* w) noexcept {
    const __m256d real = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w));
    const __m256d imag = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(w + 4));
    const __m256d low = _mm256_cvtps_pd(lower);
    const __m256d t =
        _mm256_add_pd(_mm256_mul_pd(real, low), _mm256_mul_pd(imag, _mm256_permute_pd(low, 0x5)));
    const __m256d high = _mm256_cvtps_pd(upper);
    const __m128 sums = _mm256_cvtpd_ps(_mm256_add_pd(high, t));
    const __m128 differences = _mm256_cvtpd_ps(_mm256_sub_pd(high, t));
    _mm_storeu_ps(out, _mm_movelh_ps(sums, differences));
    _mm_storeu_ps(out + half, _mm_movehl_ps(differences, sums));
}

// The bit reversal fused with the first stage: the four points of each index pair are loaded
// whole before either group is written, so the exchange needs no copy.
__attribute__((target("avx"))) void wideFirstStage(float* v, int32_t n, const int32_t* exchanges,
                                                   int32_t exchangeCount,
                                                   const double* w) noexcept {
    const int32_t half = n / 2;
    for (int32_t k = 0; k < exchangeCount; ++k) {
        float* q = v + exchanges[2 * k];
        float* r = v + exchanges[2 * k + 1];
        const __m128 q0 = _mm_loadu_ps(q);
        const __m128 q1 = _mm_loadu_ps(q + half);
        const __m128 r0 = _mm_loadu_ps(r);
        const __m128 r1 = _mm_loadu_ps(r + half);
        firstButterflies(q, half, r0, r1, w);
        firstButterflies(r, half, q0, q1, w);
    }
}

// complexFft() with the bit reversal fused into the first stage, then two butterflies to a
// register; a plan too small to fuse takes the pairs'.
void wideComplexFft(const FftPlan& plan, float* v) noexcept {
    if (plan.layout != FftExchanges::kFusedGroups) {
        complexFft(plan, v);
        return;
    }
    const double* twiddles = plan.stageTwiddles.get();
    wideFirstStage(v, plan.size, plan.exchanges.get(), plan.exchangeCount, twiddles);
    wideStages(v, plan.size, 4, twiddles + stageTwiddleDoubles(2));
}

// The filterbank's magnitudes and shares from bin 1 into a plane, four bins at a time; returns
// the first bin left to the pairs.
__attribute__((target("avx"))) int32_t wideFillShares(const FilterBank& bank, const float* spectrum,
                                                      double* shares) noexcept {
    const float* weight = bank.belowWeight.get();
    const int32_t* belowSlot = bank.belowSlot.get();
    const int32_t* aboveSlot = bank.aboveSlot.get();
    int32_t k = 1;
    for (; k + 4 <= bank.halfSize; k += 4) {
        const __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(spectrum + 2 * k));
        const __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(spectrum + 2 * k + 4));
        const __m256d magnitude =
            _mm256_sqrt_pd(_mm256_hadd_pd(_mm256_mul_pd(low, low), _mm256_mul_pd(high, high)));
        const __m128 weights = _mm_loadu_ps(weight + k);
        const __m256d belowShare = _mm256_mul_pd(
            magnitude, _mm256_cvtps_pd(_mm_shuffle_ps(weights, weights, _MM_SHUFFLE(3, 1, 2, 0))));
        const __m256d aboveShare = _mm256_sub_pd(magnitude, belowShare);
        const __m128d belowEven = _mm256_castpd256_pd128(belowShare);
        const __m128d belowOdd = _mm256_extractf128_pd(belowShare, 1);
        const __m128d aboveEven = _mm256_castpd256_pd128(aboveShare);
        const __m128d aboveOdd = _mm256_extractf128_pd(aboveShare, 1);
        _mm_storel_pd(shares + belowSlot[k], belowEven);
        _mm_storeh_pd(shares + belowSlot[k + 2], belowEven);
        _mm_storel_pd(shares + belowSlot[k + 1], belowOdd);
        _mm_storeh_pd(shares + belowSlot[k + 3], belowOdd);
        _mm_storel_pd(shares + aboveSlot[k], aboveEven);
        _mm_storeh_pd(shares + aboveSlot[k + 2], aboveEven);
        _mm_storel_pd(shares + aboveSlot[k + 1], aboveOdd);
        _mm_storeh_pd(shares + aboveSlot[k + 3], aboveOdd);
    }
    return k;
}

// Steps from ... to - 1 of the sums in registers kFirst ... on of every frame, four sums to a
// register: the frames' chains are independent, so each waits on its own roundings only.
template <int32_t kFrames, int32_t kFirst>
__attribute__((target("avx"), always_inline)) inline void addRegisterSteps(
    __m256d (&registers)[kFrames][kShareRegisters], const double* shares, std::size_t planeSlots,
    int32_t from, int32_t to) noexcept {
    for (int32_t i = from; i < to; ++i) {
        const double* step = shares + static_cast<std::ptrdiff_t>(i) * kShareStride;
        for (int32_t f = 0; f < kFrames; ++f) {
            for (int32_t r = kFirst; r < kShareRegisters; ++r) {
                const __m256d sum =
                    _mm256_add_pd(registers[f][r], _mm256_loadu_pd(step + f * planeSlots + 4 * r));
                registers[f][r] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
            }
        }
    }
}

// The sums of kFrames frames (planes 0 ... kFrames - 1) four to an AVX register; the steps
// after the sums of registers 0 ... r - 1 have all ended leave those registers out.
template <int32_t kFrames, int32_t... kRegister>
__attribute__((target("avx"))) void channelSumsOf(
    const FilterBank& bank, const double* shares, float (*sums)[kShareStride],
    std::integer_sequence<int32_t, kRegister...>) noexcept {
    __m256d registers[kFrames][kShareRegisters];
    for (auto& frame : registers) {
        for (__m256d& sum : frame) {
            sum = _mm256_setzero_pd();
        }
    }
    const int32_t* steps = bank.registerSteps;
    (addRegisterSteps<kFrames, kRegister>(registers, shares, bank.planeSlots,
                                          kRegister == 0 ? 0 : steps[kRegister - 1],
                                          steps[kRegister]),
     ...);
    for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t r = 0; r < kShareRegisters; ++r) {
            _mm_storeu_ps(sums[f] + 4 * r, _mm256_cvtpd_ps(registers[f][r]));
        }
    }
}

// The sums of kFrames frames four to an AVX register: the frames' chains are independent, so
// each waits on its own roundings only.
template <int32_t kFrames>
__attribute__((target("avx"))) void cepstrumSumsOf(const CepstrumTables& tables,
                                                   const float* const* channels,
                                                   float (*sums)[kCepstrumCount]) noexcept {
    constexpr int32_t kRegisters = kCepstrumCount / 4;
    __m256d registers[kFrames][kRegisters];
    for (auto& frame : registers) {
        for (__m256d& sum : frame) {
            sum = _mm256_setzero_pd();
        }
    }
    for (int32_t k = 0; k < kChannelCount; ++k) {
        for (int32_t f = 0; f < kFrames; ++f) {
            const __m256d value = _mm256_set1_pd(static_cast<double>(channels[f][k]));
            for (int32_t r = 0; r < kRegisters; ++r) {
                const __m256d term =
                    _mm256_mul_pd(_mm256_loadu_pd(&tables.cosine[k][4 * r]), value);
                registers[f][r] =
                    _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(registers[f][r], term)));
            }
        }
    }
    for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t r = 0; r < kRegisters; ++r) {
            _mm_storeu_ps(sums[f] + 4 * r, _mm256_cvtpd_ps(registers[f][r]));
        }
    }
}

// The channel sums of kFrames frames, plane f at shares + f bank.planeSlots, into sums[f].
template <int32_t kFrames>
void wideChannelSums(const FilterBank& bank, const double* shares,
                     float (&sums)[kFrames][kShareStride]) noexcept {
    channelSumsOf<kFrames>(bank, shares, sums,
                           std::make_integer_sequence<int32_t, kShareRegisters>());
}

float wideConditionFrame(const int32_t* samples, int32_t n, const float* window, float* fft,
                         int32_t fftSize) noexcept {
    return completeConditioning(samples, n, window, fft, fftSize,
                                wideCondition(samples, n, window, fft));
}

void wideRealFft(const FftPlan& plan, float* v) noexcept {
    wideComplexFft(plan, v);
    finishRealFft(plan, v, wideUnpack(v, plan.size, plan.unpackTwiddles.get()));
}

// applyFilterBank() for kFrames frames at once, frame f in plane f of the scratch.
template <int32_t kFrames>
void wideFilterBankOf(const FilterBank& bank, FilterBankScratch& scratch,
                      const float* const (&spectra)[kFrames],
                      float* const (&channels)[kFrames]) noexcept {
    double* planes = scratch.shares.get();
    for (int32_t f = 0; f < kFrames; ++f) {
        double* plane = planes + static_cast<std::size_t>(f) * bank.planeSlots;
        fillShares(bank, spectra[f], wideFillShares(bank, spectra[f], plane), plane);
    }
    float sums[kFrames][kShareStride];
    wideChannelSums<kFrames>(bank, planes, sums);
    for (int32_t f = 0; f < kFrames; ++f) {
        logChannelSums(sums[f], channels[f]);
    }
}

void wideFilterBank(const FilterBank& bank, FilterBankScratch& scratch, const float* spectrum,
                    float* channel) noexcept {
    wideFilterBankOf<1>(bank, scratch, {spectrum}, {channel});
}

void wideFilterBankPair(const FilterBank& bank, FilterBankScratch& scratch,
                        const float* firstSpectrum, const float* secondSpectrum,
                        float* firstChannel, float* secondChannel) noexcept {
    wideFilterBankOf<kSharePlanes>(bank, scratch, {firstSpectrum, secondSpectrum},
                                   {firstChannel, secondChannel});
}

// computeCepstrum() for kFrames frames at once.
template <int32_t kFrames>
void wideCepstrumOf(const CepstrumTables& tables, const float* const (&channels)[kFrames],
                    float* const (&rows)[kFrames]) noexcept {
    float sums[kFrames][kCepstrumCount];
    cepstrumSumsOf<kFrames>(tables, channels, sums);
    for (int32_t f = 0; f < kFrames; ++f) {
        liftCepstralSums(tables, sums[f], rows[f]);
    }
}

void wideCepstrum(const CepstrumTables& tables, const float* channel, float* row) noexcept {
    wideCepstrumOf<1>(tables, {channel}, {row});
}

void wideCepstrumPair(const CepstrumTables& tables, const float* firstChannel,
                      const float* secondChannel, float* firstRow, float* secondRow) noexcept {
    wideCepstrumOf<2>(tables, {firstChannel, secondChannel}, {firstRow, secondRow});
}
}  // namespace

const FrameKernels kWideKernels = {
    FftExchanges::kFusedGroups, wideConditionFrame, wideComplexFft,   wideRealFft, wideFilterBank,
    wideFilterBankPair,         wideCepstrum,       wideCepstrumPair,
};
#endif
