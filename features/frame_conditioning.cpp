#include "frame_conditioning.h"

#include <algorithm>
#include <cmath>

#include "double_pair.h"
#include "frame_geometry.h"
#include "own_math.h"

namespace {
constexpr double kHammingBase = 0.54;  // Hamming window: 0.54 - 0.46 cos
constexpr double kHammingSwing = 0.46;
constexpr double kFullTurn = 6.28318530717959;  // 2 pi, to the 15 digits the window uses
constexpr double kEnergyFloor = 2.45e-308;      // energies below this count as silence
constexpr double kSilentLogEnergy = -1e10;      // the log energy of a silent frame

// Squares of 16-bit samples are integers below 2^31 and n <= 200 000, so every partial sum of
// the energy is an exact integer below 2^53: lanes and their total give the sequential sum.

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

}  // namespace

void buildHammingWindow(int32_t n, float* window) noexcept {
    const float step = static_cast<float>(kFullTurn / static_cast<double>(n - 1));
    for (int32_t i = 0; i < n; ++i) {
        const double angle = static_cast<double>(i) * static_cast<double>(step);
        window[i] = static_cast<float>(kHammingBase - kHammingSwing * std::cos(angle));
    }
}

float conditionFrame(const int32_t* samples, int32_t n, const float* window, float* fft,
                     int32_t fftSize) noexcept {
    return completeConditioning(samples, n, window, fft, fftSize,
                                pairCondition(samples, n, window, fft));
}

float completeConditioning(const int32_t* samples, int32_t n, const float* window, float* fft,
                           int32_t fftSize, double energy) noexcept {
    const auto scaledFirst = static_cast<float>(static_cast<double>(toSample16(samples[0])) *
                                                static_cast<double>(kFirstSampleFactor));
    fft[0] = static_cast<float>(static_cast<double>(window[0]) * static_cast<double>(scaledFirst));
    std::fill(fft + n, fft + fftSize, 0.0f);
    return static_cast<float>(energy);
}

float frameLogEnergy(float energy) noexcept {
    if (static_cast<double>(energy) < kEnergyFloor) {
        return static_cast<float>(kSilentLogEnergy);
    }
    return logAsFloat(energy);
}
