#include "mel_filterbank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "double_pair.h"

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
    }
    bank.sumSteps = steps;
    const std::size_t slots = static_cast<std::size_t>(steps) * kChannelCount;
    bank.shares = allocateBuffer<double>(slots + 1);
    if (!bank.shares) {
        return false;
    }
    std::fill(bank.shares.get(), bank.shares.get() + slots + 1, 0.0);
    const auto dropped = static_cast<int32_t>(slots);
    for (k = 2; k <= bank.halfSize; ++k) {
        const int32_t m = lower[k];
        // Channel m's sum reaches bin k after the bins of channel m - 1's group.
        bank.lowerSlot[k] = m > 0 ? (k - first[m - 1]) * kChannelCount + (m - 1) : dropped;
        bank.upperSlot[k] = m < kChannelCount ? (k - first[m]) * kChannelCount + m : dropped;
    }
    return true;
}
}  // namespace

namespace {
// Bin k's magnitude and its two shares, as the filterbank forms them, for bins first ... last,
// scattered into the channel sums' slots. Two bins at a time: re^2 + im^2 is the same sum as
// im^2 + re^2.
void fillShares(FilterBank& bank, const float* spectrum) noexcept {
    const float* weight = bank.lowerWeight.get();
    const int32_t* lowerSlot = bank.lowerSlot.get();
    const int32_t* upperSlot = bank.upperSlot.get();
    double* shares = bank.shares.get();
    const int32_t last = bank.halfSize;
    int32_t k = 2;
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
}  // namespace

void applyFilterBank(FilterBank& bank, const float* spectrum, float* channel) noexcept {
    fillShares(bank, spectrum);
    // Every channel's sum is its own chain of single-precision roundings, in bin order: the
    // same additions as visiting every bin once and adding to both its channels. The 26 chains
    // advance side by side, two to a register, each lane holding its sum widened to double.
    // Past the end of its chain a sum adds +0, which leaves any value but -0 unchanged, and -0
    // and +0 floor to the same 1.0 below.
    constexpr int32_t kPairs = kChannelCount / 2;
    DoublePair sums[kPairs];
    for (DoublePair& sum : sums) {
        sum = broadcast(0.0);
    }
    const double* step = bank.shares.get();
    for (int32_t i = 0; i < bank.sumSteps; ++i, step += kChannelCount) {
        for (int32_t p = 0; p < kPairs; ++p) {
            sums[p] = roundPair(sums[p] + loadDoubles(step + 2 * p));
        }
    }
    for (int32_t j = 1; j <= kChannelCount; ++j) {
        const auto sum = static_cast<float>(sums[(j - 1) / 2][(j - 1) % 2]);
        const float floored = sum < kChannelFloor ? kChannelFloor : sum;
        channel[j] = static_cast<float>(std::log(static_cast<double>(floored)));
    }
}
