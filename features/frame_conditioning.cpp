#include "frame_conditioning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "double_pair.h"

#include "frame_geometry.h"

namespace {
constexpr float kPreEmphasis = 0.975f;                      // k of x[i] - k x[i - 1]
constexpr float kFirstSampleFactor = 0.02499997615814209f;  // 1 - k in single precision
constexpr double kHammingBase = 0.54;                       // Hamming window: 0.54 - 0.46 cos
constexpr double kHammingSwing = 0.46;
constexpr double kFullTurn = 6.28318530717959;  // 2 pi, to the 15 digits the window uses
constexpr double kEnergyFloor = 2.45e-308;      // energies below this count as silence
constexpr double kSilentLogEnergy = -1e10;      // the log energy of a silent frame
}  // namespace

void buildHammingWindow(int32_t n, float* table) noexcept {
    const float step = static_cast<float>(kFullTurn / static_cast<double>(n - 1));
    for (int32_t i = 1; i <= n; ++i) {
        const double angle = static_cast<double>(i - 1) * static_cast<double>(step);
        table[i] = static_cast<float>(kHammingBase - kHammingSwing * std::cos(angle));
    }
}

float conditionFrame(const int32_t* samples, int32_t n, const float* table, float* x, float* fft,
                     int32_t fftSize) noexcept {
    for (int32_t i = 1; i <= n; ++i) {
        x[i] = static_cast<float>(toSample16(samples[i - 1]));
    }
    // Squares of 16-bit samples are integers below 2^31 and n <= 200 000, so every partial sum
    // is an exact integer below 2^53: the lanes and their total give the sequential sum exactly.
    const double first = static_cast<double>(x[1]);
    DoublePair energy = broadcast(0.0);
    // Pre-emphasis from the raw samples, then the window, two samples at a time:
    // fft[i] = table[i] (x[i] - k x[i - 1]), each product and difference rounded once.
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
    const auto scaledFirst = static_cast<float>(first * static_cast<double>(kFirstSampleFactor));
    fft[1] = static_cast<float>(static_cast<double>(table[1]) * static_cast<double>(scaledFirst));
    std::memcpy(x + 1, fft + 1, static_cast<std::size_t>(n) * sizeof(float));
    std::fill(fft + n + 1, fft + fftSize + 1, 0.0f);
    return static_cast<float>(total);
}

float frameLogEnergy(float energy) noexcept {
    if (static_cast<double>(energy) < kEnergyFloor) {
        return static_cast<float>(kSilentLogEnergy);
    }
    return static_cast<float>(std::log(static_cast<double>(energy)));
}
