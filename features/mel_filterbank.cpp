#include "mel_filterbank.h"

#include <cmath>
#include <cstddef>

namespace {
constexpr double kMelScale = 1127.0;                 // mel = 1127 ln(1 + f / 700)
constexpr double kMelBreak = 700.0;                  // hertz in the mel formula
constexpr double kPeriodUnitsPerSecond = 10e6;       // 100 ns units in one second
constexpr int32_t kCentreCount = kChannelCount + 1;  // the channel peaks and the upper edge
constexpr float kReciprocalCentres = 1.0f / 27.0f;   // 1/27 in single precision (above 1/27)
constexpr float kChannelFloor = 1.0f;                // channel sums are floored here before ln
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
    if (!bank.centreMel || !bank.lowerChannel || !bank.lowerWeight) {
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
    return true;
}

void applyFilterBank(const FilterBank& bank, const float* spectrum, float* channel) noexcept {
    for (int32_t j = 1; j <= kChannelCount; ++j) {
        channel[j] = 0.0f;
    }
    const int16_t* lower = bank.lowerChannel.get();
    const float* weight = bank.lowerWeight.get();
    for (int32_t k = 2; k <= bank.halfSize; ++k) {
        const double re = static_cast<double>(spectrum[2 * k - 1]);
        const double im = static_cast<double>(spectrum[2 * k]);
        const double magnitude = std::sqrt(im * im + re * re);
        const int32_t m = lower[k];
        const double lowerShare = magnitude * static_cast<double>(weight[k]);
        if (m > 0) {
            channel[m] = static_cast<float>(static_cast<double>(channel[m]) + lowerShare);
        }
        if (m < kChannelCount) {
            channel[m + 1] =
                static_cast<float>(static_cast<double>(channel[m + 1]) + (magnitude - lowerShare));
        }
    }
    for (int32_t j = 1; j <= kChannelCount; ++j) {
        const float floored = channel[j] < kChannelFloor ? kChannelFloor : channel[j];
        channel[j] = static_cast<float>(std::log(static_cast<double>(floored)));
    }
}
