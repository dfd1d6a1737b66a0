#include "mel_filterbank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "double_pair.h"

#if defined(MFCC39_WIDE_PATHS)
#include <immintrin.h>
#endif

namespace {
constexpr double kMelScale = 1127.0;                 // mel = 1127 ln(1 + f / 700)
constexpr double kMelBreak = 700.0;                  // hertz in the mel formula
constexpr double kPeriodUnitsPerSecond = 10e6;       // 100 ns units in one second
constexpr int32_t kCentreCount = kChannelCount + 1;  // the channel peaks and the upper edge
constexpr float kReciprocalCentres = 1.0f / 27.0f;   // 1/27 in single precision (above 1/27)
constexpr float kChannelFloor = 1.0f;                // channel sums are floored here before ln

bool planChannelSums(FilterBank& bank) noexcept;
}  // namespace

double melOfBin(int32_t k, float step) noexcept {
    return kMelScale * std::log(1.0 + static_cast<double>(k - 1) * static_cast<double>(step));
}

bool buildFilterBank(int32_t fftSize, int32_t samplePeriod, FilterBank& bank) noexcept {
    const int32_t half = fftSize / 2;
    bank.halfSize = half;
    bank.centreMel = allocateWorkVector<float>(kCentreCount);
    bank.lowerChannel = allocateWorkVector<int16_t>(half);
    bank.lowerWeight = allocateWorkVector<float>(half);
    bank.lowerSlot = allocateWorkVector<int32_t>(half);
    bank.upperSlot = allocateWorkVector<int32_t>(half);
    if (!bank.centreMel || !bank.lowerChannel || !bank.lowerWeight || !bank.lowerSlot ||
        !bank.upperSlot) {
        return false;
    }
    const int32_t periodsPerFft = fftSize * samplePeriod;
    bank.melStep = static_cast<float>(kPeriodUnitsPerSecond /
                                      (static_cast<double>(periodsPerFft) * kMelBreak));
    const float width = static_cast<float>(melOfBin(half + 1, bank.melStep));
    float* centre = bank.centreMel.get();
    for (int32_t i = 1; i <= kCentreCount; ++i) {
        centre[i] = static_cast<float>((static_cast<double>(i) * static_cast<double>(width)) *
                                       static_cast<double>(kReciprocalCentres));
    }
    int16_t* lower = bank.lowerChannel.get();
    float* weight = bank.lowerWeight.get();
    lower[1] = -1;
    weight[1] = 0.0f;
    int32_t c = 1;
    for (int32_t k = 2; k <= half; ++k) {
        const double mel = melOfBin(k, bank.melStep);
        const float roundedMel = static_cast<float>(mel);
        while (c <= kCentreCount && centre[c] < roundedMel) {
            ++c;
        }
        const int32_t m = c - 1;
        lower[k] = static_cast<int16_t>(m);
        const double upper = static_cast<double>(centre[m + 1]);
        const double below = m > 0 ? static_cast<double>(centre[m]) : 0.0;
        weight[k] =
            static_cast<float>(m > 0 ? (upper - mel) / (upper - below) : (upper - mel) / upper);
    }
    return planChannelSums(bank);
}

namespace {
// Lays out the shares scratch for the side-by-side channel sums.
bool planChannelSums(FilterBank& bank) noexcept {
    const int16_t* lower = bank.lowerChannel.get();
    // Bins whose lower channel is m are first[m] ... first[m + 1] - 1.
    int32_t first[kCentreCount + 1];
    int32_t k = 2;
    for (int32_t m = 0; m <= kCentreCount; ++m) {
        while (k <= bank.halfSize && lower[k] < m) {
            ++k;
        }
        first[m] = k;
    }
    int32_t steps = 0;
    for (int32_t j = 1; j <= kChannelCount; ++j) {
        steps = std::max(steps, first[j + 1] - first[j - 1]);
        bank.quadSteps[(j - 1) / 4] = steps;
    }
    bank.sumSteps = steps;
    bank.wide = widePathsAvailable();
    const std::size_t slots = static_cast<std::size_t>(steps) * kShareStride;
    bank.planeSlots = slots + 1;
    bank.shares = allocateBuffer<double>(bank.planeSlots * kSharePlanes);
    if (!bank.shares) {
        return false;
    }
    std::fill(bank.shares.get(), bank.shares.get() + bank.planeSlots * kSharePlanes, 0.0);
    const auto dropped = static_cast<int32_t>(slots);
    for (k = 2; k <= bank.halfSize; ++k) {
        const int32_t m = lower[k];
        // Channel m's sum reaches bin k after the bins of channel m - 1's group.
        bank.lowerSlot[k] = m > 0 ? (k - first[m - 1]) * kShareStride + (m - 1) : dropped;
        bank.upperSlot[k] = m < kChannelCount ? (k - first[m]) * kShareStride + m : dropped;
    }
    return true;
}
}  // namespace

namespace {
// Bin k's magnitude and its two shares, as the filterbank forms them, for bins first ... N / 2,
// scattered into the channel sums' slots. Two bins at a time: re^2 + im^2 is the same sum as
// im^2 + re^2.
void fillShares(const FilterBank& bank, const float* spectrum, int32_t first,
                double* shares) noexcept {
    const float* weight = bank.lowerWeight.get();
    const int32_t* lowerSlot = bank.lowerSlot.get();
    const int32_t* upperSlot = bank.upperSlot.get();
    const int32_t last = bank.halfSize;
    int32_t k = first;
    for (; k + 1 <= last; k += 2) {
        const DoublePair a = loadPair(spectrum + 2 * k - 1);
        const DoublePair b = loadPair(spectrum + 2 * k + 1);
        const DoublePair aa = a * a;
        const DoublePair bb = b * b;
        const DoublePair magnitude = sqrtPair(pickLanes<0, 2>(aa, bb) + pickLanes<1, 3>(aa, bb));
        const DoublePair lowerShare = magnitude * loadPair(weight + k);
        const DoublePair upperShare = magnitude - lowerShare;
        shares[lowerSlot[k]] = lowerShare[0];
        shares[upperSlot[k]] = upperShare[0];
        shares[lowerSlot[k + 1]] = lowerShare[1];
        shares[upperSlot[k + 1]] = upperShare[1];
    }
    for (; k <= last; ++k) {
        const double re = static_cast<double>(spectrum[2 * k - 1]);
        const double im = static_cast<double>(spectrum[2 * k]);
        const double magnitude = std::sqrt(im * im + re * re);
        const double lowerShare = magnitude * static_cast<double>(weight[k]);
        shares[lowerSlot[k]] = lowerShare;
        shares[upperSlot[k]] = magnitude - lowerShare;
    }
}

#if defined(MFCC39_WIDE_PATHS)
// fillShares() from bin 2 with AVX, four bins at a time: bins k, k + 2, k + 1, k + 3 in the
// lanes, the order in which one horizontal addition leaves the sums of their squares, each lane
// with the same operations. Returns the first bin left.
__attribute__((target("avx"))) int32_t wideFillShares(const FilterBank& bank, const float* spectrum,
                                                      double* shares) noexcept {
    const float* weight = bank.lowerWeight.get();
    const int32_t* lowerSlot = bank.lowerSlot.get();
    const int32_t* upperSlot = bank.upperSlot.get();
    int32_t k = 2;
    for (; k + 3 <= bank.halfSize; k += 4) {
        const __m256d low = _mm256_cvtps_pd(_mm_loadu_ps(spectrum + 2 * k - 1));
        const __m256d high = _mm256_cvtps_pd(_mm_loadu_ps(spectrum + 2 * k + 3));
        const __m256d magnitude =
            _mm256_sqrt_pd(_mm256_hadd_pd(_mm256_mul_pd(low, low), _mm256_mul_pd(high, high)));
        const __m128 weights = _mm_loadu_ps(weight + k);
        const __m256d lowerShare = _mm256_mul_pd(
            magnitude, _mm256_cvtps_pd(_mm_shuffle_ps(weights, weights, _MM_SHUFFLE(3, 1, 2, 0))));
        const __m256d upperShare = _mm256_sub_pd(magnitude, lowerShare);
        const __m128d lowerEven = _mm256_castpd256_pd128(lowerShare);
        const __m128d lowerOdd = _mm256_extractf128_pd(lowerShare, 1);
        const __m128d upperEven = _mm256_castpd256_pd128(upperShare);
        const __m128d upperOdd = _mm256_extractf128_pd(upperShare, 1);
        _mm_storel_pd(shares + lowerSlot[k], lowerEven);
        _mm_storeh_pd(shares + lowerSlot[k + 2], lowerEven);
        _mm_storel_pd(shares + lowerSlot[k + 1], lowerOdd);
        _mm_storeh_pd(shares + lowerSlot[k + 3], lowerOdd);
        _mm_storel_pd(shares + upperSlot[k], upperEven);
        _mm_storeh_pd(shares + upperSlot[k + 2], upperEven);
        _mm_storel_pd(shares + upperSlot[k + 1], upperOdd);
        _mm_storeh_pd(shares + upperSlot[k + 3], upperOdd);
    }
    return k;
}
#endif
}  // namespace

namespace {
// Every channel's sum is its own chain of single-precision roundings, in bin order: the same
// additions as visiting every bin once and adding to both its channels. The chains advance side
// by side, each lane holding its sum widened to double. Past the end of its chain a sum adds +0,
// which leaves any value but -0 unchanged, and -0 and +0 floor to the same 1.0 afterwards.

// The sums two to a register.
void pairChannelSums(const FilterBank& bank, const double* shares, float* sums) noexcept {
    constexpr int32_t kPairs = kChannelCount / 2;
    DoublePair pairs[kPairs];
    for (DoublePair& pair : pairs) {
        pair = broadcast(0.0);
    }
    const double* step = shares;
    for (int32_t i = 0; i < bank.sumSteps; ++i, step += kShareStride) {
        for (int32_t p = 0; p < kPairs; ++p) {
            pairs[p] = roundPair(pairs[p] + loadDoubles(step + 2 * p));
        }
    }
    for (int32_t p = 0; p < kPairs; ++p) {
        storePair(sums + 2 * p, pairs[p]);
    }
}

#if defined(MFCC39_WIDE_PATHS)
// Steps from ... to - 1 of the sums in registers kFirst ... on of every frame, four sums to a
// register: the frames' chains are independent, so each waits on its own roundings only.
template <int32_t kFrames, int32_t kFirst>
__attribute__((target("avx"), always_inline)) inline void addQuadSteps(
    __m256d (&quads)[kFrames][kShareQuads], const double* shares, std::size_t planeSlots,
    int32_t from, int32_t to) noexcept {
    for (int32_t i = from; i < to; ++i) {
        const double* step = shares + static_cast<std::ptrdiff_t>(i) * kShareStride;
        for (int32_t f = 0; f < kFrames; ++f) {
            for (int32_t q = kFirst; q < kShareQuads; ++q) {
                const __m256d sum =
                    _mm256_add_pd(quads[f][q], _mm256_loadu_pd(step + f * planeSlots + 4 * q));
                quads[f][q] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
            }
        }
    }
}

// The sums of kFrames frames (planes 0 ... kFrames - 1) four to an AVX register; the steps
// after the sums of registers 0 ... q - 1 have all ended leave those registers out.
template <int32_t kFrames, int32_t... kQuad>
__attribute__((target("avx"))) void wideChannelSums(
    const FilterBank& bank, float (&sums)[kFrames][kShareStride],
    std::integer_sequence<int32_t, kQuad...>) noexcept {
    __m256d quads[kFrames][kShareQuads];
    for (auto& frame : quads) {
        for (__m256d& quad : frame) {
            quad = _mm256_setzero_pd();
        }
    }
    const int32_t* steps = bank.quadSteps;
    (addQuadSteps<kFrames, kQuad>(quads, bank.shares.get(), bank.planeSlots,
                                  kQuad == 0 ? 0 : steps[kQuad - 1], steps[kQuad]),
     ...);
    for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t q = 0; q < kShareQuads; ++q) {
            _mm_storeu_ps(sums[f] + 4 * q, _mm256_cvtpd_ps(quads[f][q]));
        }
    }
}
#endif

double* sharePlane(const FilterBank& bank, int32_t frame) noexcept {
    return bank.shares.get() + static_cast<std::size_t>(frame) * bank.planeSlots;
}

// applyFilterBank() for kFrames frames at once.
template <int32_t kFrames>
void applyToFrames(FilterBank& bank, const float* const (&spectra)[kFrames],
                   float* const (&channels)[kFrames]) noexcept {
    float sums[kFrames][kShareStride];
#if defined(MFCC39_WIDE_PATHS)
    if (bank.wide) {
        for (int32_t f = 0; f < kFrames; ++f) {
            double* shares = sharePlane(bank, f);
            fillShares(bank, spectra[f], wideFillShares(bank, spectra[f], shares), shares);
        }
        wideChannelSums<kFrames>(bank, sums, std::make_integer_sequence<int32_t, kShareQuads>());
    } else
#endif
    {
        for (int32_t f = 0; f < kFrames; ++f) {
            fillShares(bank, spectra[f], 2, sharePlane(bank, f));
            pairChannelSums(bank, sharePlane(bank, f), sums[f]);
        }
    }
    for (int32_t f = 0; f < kFrames; ++f) {
        for (int32_t j = 1; j <= kChannelCount; ++j) {
            const float sum = sums[f][j - 1];
            const float floored = sum < kChannelFloor ? kChannelFloor : sum;
            channels[f][j] = static_cast<float>(std::log(static_cast<double>(floored)));
        }
    }
}
}  // namespace

void applyFilterBank(FilterBank& bank, const float* spectrum, float* channel) noexcept {
    applyToFrames<1>(bank, {spectrum}, {channel});
}

void applyFilterBankPair(FilterBank& bank, const float* firstSpectrum, const float* secondSpectrum,
                         float* firstChannel, float* secondChannel) noexcept {
    applyToFrames<kSharePlanes>(bank, {firstSpectrum, secondSpectrum},
                                {firstChannel, secondChannel});
}
