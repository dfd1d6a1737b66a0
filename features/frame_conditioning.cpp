#include "frame_conditioning.h"

#include <cmath>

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
    // Squares of 16-bit samples are below 2^31 and n <= 200 000, so this double sum is exact.
    double energy = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        const double value = static_cast<double>(toSample16(samples[i - 1]));
        x[i] = static_cast<float>(value);
        energy += value * value;
    }
    // Downward, so that x[i - 1] still holds the raw sample when x[i] uses it.
    for (int32_t i = n; i >= 2; --i) {
        x[i] = static_cast<float>(static_cast<double>(x[i]) - static_cast<double>(kPreEmphasis) *
                                                                  static_cast<double>(x[i - 1]));
    }
    x[1] = static_cast<float>(static_cast<double>(x[1]) * static_cast<double>(kFirstSampleFactor));
    for (int32_t i = 1; i <= n; ++i) {
        x[i] = static_cast<float>(static_cast<double>(table[i]) * static_cast<double>(x[i]));
        fft[i] = x[i];
    }
    for (int32_t i = n + 1; i <= fftSize; ++i) {
        fft[i] = 0.0f;
    }
    return static_cast<float>(energy);
}

float frameLogEnergy(float energy) noexcept {
    if (static_cast<double>(energy) < kEnergyFloor) {
        return static_cast<float>(kSilentLogEnergy);
    }
    return static_cast<float>(std::log(static_cast<double>(energy)));
}
