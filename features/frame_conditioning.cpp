#include "frame_conditioning.h"

#include <algorithm>
#include <cmath>

#include "double_pair.h"
#include "frame_geometry.h"
#include "own_math.h"

#if defined(MFCC39_WIDE_PATHS)
#include <immintrin.h>
#endif

namespace {
constexpr double kHammingBase = 0.54;  // Hamming window: 0.54 - 0.46 cos
constexpr double kHammingSwing = 0.46;
constexpr double kFullTurn = 6.28318530717959;  // 2 pi, to the 15 digits the window uses
constexpr double kEnergyFloor = 2.45e-308;      // energies below this count as silence
constexpr double kSilentLogEnergy = -1e10;      // the log energy of a silent frame

// Squares of 16-bit samples are integers below 2^31 and n <= 200 000, so every partial sum of
// the energy is an exact integer below 2^53: lanes and their total give the sequential sum.

// The 16-bit sample of samples[i], exactly, as a double.
double sampleAt(const int32_t* samples, int32_t i) noexcept {
    return static_cast<double>(toSample16(samples[i]));
}

// conditionFrame() from sample 1 on, two samples at a time: fft[i] = window[i] (s[i] - k
// s[i - 1]), each product and difference rounded once. The 16-bit samples are first written
// into fft, exactly, and each pair is read before it is overwritten; the sample before a pair is
// carried over from the pair before. Returns the energy.
double pairCondition(const int32_t* samples, int32_t n, const float* window, float* fft) noexcept {
    for (int32_t i = 0; i < n; ++i) {
        fft[i] = static_cast<float>(toSample16(samples[i]));
    }
    const auto first = static_cast<double>(fft[0]);
    DoublePair energy = broadcast(0.0);
    const DoublePair k = broadcast(static_cast<double>(kPreEmphasis));
    DoublePair last = broadcast(first);  // lane 1: the sample before the next pair
    int32_t i = 1;
    for (; i + 2 <= n; i += 2) {
        const DoublePair current = loadPair(fft + i);
        const DoublePair before = pickLanes<1, 2>(last, current);
        last = current;
        energy += current * current;
        const DoublePair emphasised = roundPair(current - k * before);
        storePair(fft + i, loadPair(window + i) * emphasised);
    }
    double total = (first * first + energy[0]) + energy[1];
    double previous = last[1];
    for (; i < n; ++i) {
        const auto current = static_cast<double>(fft[i]);
        total += current * current;
        const auto emphasised =
            static_cast<float>(current - static_cast<double>(kPreEmphasis) * previous);
        fft[i] =
            static_cast<float>(static_cast<double>(window[i]) * static_cast<double>(emphasised));
        previous = current;
    }
    return total;
}

#if defined(MFCC39_WIDE_PATHS)

// Four 16-bit samples (see toSample16).
__attribute__((target("avx"))) inline __m128i fourSamples16(const int32_t* samples) noexcept {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    return _mm_srai_epi32(_mm_slli_epi32(raw, kLowByteToTop), kTopByteToSample);
}

// The byte shift that puts the last of four samples in front of the first three of the next.
constexpr int kOneSampleBack = 12;

// pairCondition() four samples at a time with AVX: each lane takes the products, differences
// and roundings of the scalar formulas. Returns the energy.
__attribute__((target("avx"))) double wideCondition(const int32_t* samples, int32_t n,
                                                    const float* window, float* fft) noexcept {
    const double first = sampleAt(samples, 0);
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
        const double current = sampleAt(samples, i);
        total += current * current;
        const auto emphasised = static_cast<float>(current - static_cast<double>(kPreEmphasis) *
                                                                 sampleAt(samples, i - 1));
        fft[i] =
            static_cast<float>(static_cast<double>(window[i]) * static_cast<double>(emphasised));
    }
    return total;
}
#endif
}  // namespace

void buildHammingWindow(int32_t n, float* window) noexcept {
    const float step = static_cast<float>(kFullTurn / static_cast<double>(n - 1));
    for (int32_t i = 0; i < n; ++i) {
        const double angle = static_cast<double>(i) * static_cast<double>(step);
        window[i] = static_cast<float>(kHammingBase - kHammingSwing * std::cos(angle));
    }
}

float conditionFrame(const int32_t* samples, int32_t n, const float* window, float* fft,
                     int32_t fftSize, ArithmeticPath path) noexcept {
#if defined(MFCC39_WIDE_PATHS)
    const double total = path == ArithmeticPath::kWide ? wideCondition(samples, n, window, fft)
                                                       : pairCondition(samples, n, window, fft);
#else
    static_cast<void>(path);
    const double total = pairCondition(samples, n, window, fft);
#endif
    const auto scaledFirst =
        static_cast<float>(sampleAt(samples, 0) * static_cast<double>(kFirstSampleFactor));
    fft[0] = static_cast<float>(static_cast<double>(window[0]) * static_cast<double>(scaledFirst));
    std::fill(fft + n, fft + fftSize, 0.0f);
    return static_cast<float>(total);
}

float frameLogEnergy(float energy) noexcept {
    if (static_cast<double>(energy) < kEnergyFloor) {
        return static_cast<float>(kSilentLogEnergy);
    }
    return logAsFloat(energy);
}
