#include "frame_conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "double_pair.h"

#include "frame_geometry.h"

// The wide path only where pairs are vectors: the portable build keeps the pairwise one tested.
#if defined(MFCC39_WIDE_PATHS) && defined(MFCC39_VECTOR_PAIRS)
#define MFCC39_WIDE_CONDITIONING 1
#include <immintrin.h>
#endif

namespace {
constexpr float kPreEmphasis = 0.975f;                      // k of x[i] - k x[i - 1]
constexpr float kFirstSampleFactor = 0.02499997615814209f;  // 1 - k in single precision
constexpr double kHammingBase = 0.54;                       // Hamming window: 0.54 - 0.46 cos
constexpr double kHammingSwing = 0.46;
constexpr double kFullTurn = 6.28318530717959;  // 2 pi, to the 15 digits the window uses
constexpr double kEnergyFloor = 2.45e-308;      // energies below this count as silence
constexpr double kSilentLogEnergy = -1e10;      // the log energy of a silent frame

// Squares of 16-bit samples are integers below 2^31 and n <= 200 000, so every partial sum of
// the energy is an exact integer below 2^53: lanes and their total give the sequential sum.

// conditionFrame() from sample 2 on, two samples at a time: converts the samples into x, then
// pre-emphasises from the raw samples and windows, fft[i] = table[i] (x[i] - k x[i - 1]), each
// product and difference rounded once; copies the results back into x. Returns the energy.
double pairCondition(const int32_t* samples, int32_t n, const float* table, float* x,
                     float* fft) noexcept {
    for (int32_t i = 1; i <= n; ++i) {
        x[i] = static_cast<float>(toSample16(samples[i - 1]));
    }
    const double first = static_cast<double>(x[1]);
    DoublePair energy = broadcast(0.0);
    const DoublePair k = broadcast(static_cast<double>(kPreEmphasis));
    int32_t i = 2;
    for (; i + 1 <= n; i += 2) {
        const DoublePair current = loadPair(x + i);
        energy += current * current;
        const DoublePair emphasised = roundPair(current - k * loadPair(x + i - 1));
        storePair(fft + i, loadPair(table + i) * emphasised);
    }
    double total = (first * first + energy[0]) + energy[1];
    for (; i <= n; ++i) {
        const double current = static_cast<double>(x[i]);
        total += current * current;
        const auto emphasised = static_cast<float>(current - static_cast<double>(kPreEmphasis) *
                                                                 static_cast<double>(x[i - 1]));
        fft[i] =
            static_cast<float>(static_cast<double>(table[i]) * static_cast<double>(emphasised));
    }
    std::memcpy(x + 2, fft + 2, static_cast<std::size_t>(n - 1) * sizeof(float));
    return total;
}

#if defined(MFCC39_WIDE_CONDITIONING)
constexpr int kLowByteToTop = 24;     // the input's low byte to the top of 32 bits
constexpr int kTopByteToSample = 16;  // and arithmetically back to bits 8 ... 15

// Four 16-bit samples (see toSample16).
__attribute__((target("avx"))) inline __m128i fourSamples16(const int32_t* samples) noexcept {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    return _mm_srai_epi32(_mm_slli_epi32(raw, kLowByteToTop), kTopByteToSample);
}

// The byte shift that puts the last of four samples in front of the first three of the next.
constexpr int kOneSampleBack = 12;

// conditionFrame() four samples at a time with AVX, straight from the raw samples: each lane
// takes the products, differences and roundings of the scalar formulas. Returns the energy.
__attribute__((target("avx"))) double wideCondition(const int32_t* samples, int32_t n,
                                                    const float* table, float* x,
                                                    float* fft) noexcept {
    const double first = static_cast<double>(toSample16(samples[0]));
    const __m256d k = _mm256_set1_pd(static_cast<double>(kPreEmphasis));
    __m256d energy = _mm256_setzero_pd();
    // The samples before i ... i + 3 are those of the last four, shifted by one: lane 3 of
    // `last` starts as sample 1.
    __m128i last = _mm_set_epi32(toSample16(samples[0]), 0, 0, 0);
    int32_t i = 2;
    for (; i + 3 <= n; i += 4) {
        const __m128i current16 = fourSamples16(samples + i - 1);
        const __m256d current = _mm256_cvtepi32_pd(current16);
        const __m256d previous =
            _mm256_cvtepi32_pd(_mm_alignr_epi8(current16, last, kOneSampleBack));
        last = current16;
        energy = _mm256_add_pd(energy, _mm256_mul_pd(current, current));
        const __m128 emphasised =
            _mm256_cvtpd_ps(_mm256_sub_pd(current, _mm256_mul_pd(k, previous)));
        const __m128 windowed = _mm256_cvtpd_ps(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(table + i)), _mm256_cvtps_pd(emphasised)));
        _mm_storeu_ps(fft + i, windowed);
        _mm_storeu_ps(x + i, windowed);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, energy);
    double total = (((first * first + lanes[0]) + lanes[1]) + lanes[2]) + lanes[3];
    for (; i <= n; ++i) {
        const auto current = static_cast<double>(toSample16(samples[i - 1]));
        total += current * current;
        const auto emphasised =
            static_cast<float>(current - static_cast<double>(kPreEmphasis) *
                                             static_cast<double>(toSample16(samples[i - 2])));
        fft[i] =
            static_cast<float>(static_cast<double>(table[i]) * static_cast<double>(emphasised));
        x[i] = fft[i];
    }
    return total;
}
#endif
}  // namespace

void buildHammingWindow(int32_t n, float* table) noexcept {
    const float step = static_cast<float>(kFullTurn / static_cast<double>(n - 1));
    for (int32_t i = 1; i <= n; ++i) {
        const double angle = static_cast<double>(i - 1) * static_cast<double>(step);
        table[i] = static_cast<float>(kHammingBase - kHammingSwing * std::cos(angle));
    }
}

float conditionFrame(const int32_t* samples, int32_t n, const float* table, float* x, float* fft,
                     int32_t fftSize, bool wide) noexcept {
#if defined(MFCC39_WIDE_CONDITIONING)
    const double total =
        wide ? wideCondition(samples, n, table, x, fft) : pairCondition(samples, n, table, x, fft);
#else
    static_cast<void>(wide);
    const double total = pairCondition(samples, n, table, x, fft);
#endif
    const auto first = static_cast<double>(toSample16(samples[0]));
    const auto scaledFirst = static_cast<float>(first * static_cast<double>(kFirstSampleFactor));
    fft[1] = static_cast<float>(static_cast<double>(table[1]) * static_cast<double>(scaledFirst));
    x[1] = fft[1];
    std::fill(fft + n + 1, fft + fftSize + 1, 0.0f);
    return static_cast<float>(total);
}

float frameLogEnergy(float energy) noexcept {
    if (static_cast<double>(energy) < kEnergyFloor) {
        return static_cast<float>(kSilentLogEnergy);
    }
    return static_cast<float>(std::log(static_cast<double>(energy)));
}
