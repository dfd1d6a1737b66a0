/*
 * Builds the mel filterbank's tables for one FFT size and sample period, then turns spectra into
 * log channel values with them. buildFilterBank() places the channel peaks, gives each bin its
 * channel and weight, and then plans two slot layouts from those: one for the channel sums here,
 * one for chains across frames. prepareFilterBankScratch() sizes its planes from that plan, so it
 * must follow a successful build. Applying the bank scatters each bin's two shares into a plane,
 * sums the plane step by step and logs the sums. The bank is only read by then, while the scratch
 * is overwritten by each call, so concurrent calls need a scratch each.
 */
#include "mel_filterbank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "double_pair.h"
#include "own_math.h"

namespace {
constexpr double kMelScale = 1127.0;                 // mel = 1127 ln(1 + f / 700)
constexpr double kMelBreak = 700.0;                  // hertz in the mel formula
constexpr double kPeriodUnitsPerSecond = 10e6;       // 100 ns units in one second
constexpr int32_t kCentreCount = kChannelCount + 1;  // the channel peaks and the upper edge
constexpr float kReciprocalCentres = 1.0f / 27.0f;   // 1/27 in single precision (above 1/27)

bool planChannelSums(FilterBank& bank) noexcept;
}  // namespace

// k * step is the bin's frequency over 700. At 16 kHz with N = 512 a bin is 31.25 Hz wide, so step
// is about 0.04464 and bin 1 lies at 1127 ln(1.04464), about 49.2 mel.
double melOfBin(int32_t k, float step) noexcept {
    return kMelScale * std::log(1.0 + static_cast<double>(k) * static_cast<double>(step));
}

bool buildFilterBank(int32_t fftSize, int32_t samplePeriod, FilterBank& bank) noexcept {
    const int32_t half = fftSize / 2;
    const auto bins = static_cast<std::size_t>(half);
    bank.halfSize = half;
    bank.centreMel = allocateBuffer<float>(kCentreCount);
    bank.channelAbove = allocateBuffer<int16_t>(bins);
    bank.belowWeight = allocateBuffer<float>(bins);
    bank.belowSlot = allocateBuffer<int32_t>(bins);
    bank.aboveSlot = allocateBuffer<int32_t>(bins);
    if (!bank.centreMel || !bank.channelAbove || !bank.belowWeight || !bank.belowSlot ||
        !bank.aboveSlot) {
        return false;
    }
    // The length of the FFT window in 100 ns units, 512 * 625 = 320000 at 16 kHz. The product is
    // formed in int32_t, so it must fit there, and it must not be zero, as it divides next.
    const int32_t periodsPerFft = fftSize * samplePeriod;
    bank.melStep = static_cast<float>(kPeriodUnitsPerSecond /
                                      (static_cast<double>(periodsPerFft) * kMelBreak));
    // The mel value of half the sampling rate, about 2840 at 16 kHz, which puts the peaks about
    // 105.2 mel apart. The roundings to float here and in the centres decide which side of a peak
    // a close bin falls on.
    const float width = static_cast<float>(melOfBin(half, bank.melStep));
    float* centre = bank.centreMel.get();
    for (int32_t c = 0; c < kCentreCount; ++c) {
        centre[c] = static_cast<float>((static_cast<double>(c + 1) * static_cast<double>(width)) *
                                       static_cast<double>(kReciprocalCentres));
    }
    int16_t* above = bank.channelAbove.get();
    float* weight = bank.belowWeight.get();
    above[0] = 0;  // the DC bin: no channel reads these
    weight[0] = 0.0f;
    int32_t c = 0;
    for (int32_t k = 1; k < half; ++k) {
        const double mel = melOfBin(k, bank.melStep);
        const float roundedMel = static_cast<float>(mel);
        // Mel values rise with k, so c carries on from the previous bin. A bin exactly on a peak
        // keeps that peak's channel. As kReciprocalCentres is slightly above 1/27, the last centre
        // is not below the band edge, so c stops at 26 at the latest and centre[c] stays inside
        // the table.
        while (c < kCentreCount && centre[c] < roundedMel) {
            ++c;
        }
        above[k] = static_cast<int16_t>(c);
        // The weight uses the unrounded mel, unlike the search above. At 16 kHz bin 3 lies at
        // about 141.7 mel between peaks at 105.2 and 210.4, so its below weight is about 68.7 /
        // 105.2 = 0.65. Below the first peak the slope starts from 0 mel.
        const double upper = static_cast<double>(centre[c]);
        const double below = c > 0 ? static_cast<double>(centre[c - 1]) : 0.0;
        weight[k] =
            static_cast<float>(c > 0 ? (upper - mel) / (upper - below) : (upper - mel) / upper);
    }
    // Must come last: the plan reads the finished channelAbove.
    return planChannelSums(bank);
}

bool prepareFilterBankScratch(const FilterBank& bank, FilterBankScratch& scratch) noexcept {
    const std::size_t slots = bank.planeSlots * kSharePlanes;
    scratch.shares = allocateBuffer<double>(slots);
    if (!scratch.shares) {
        return false;
    }
    // Which slots fillShares() writes depends on the bank, not on the spectrum, so clearing once
    // is enough for repeated use with the same bank.
    std::fill(scratch.shares.get(), scratch.shares.get() + slots, 0.0);
    return true;
}

namespace {
// The slots of the chains across frames (the header's layout).
bool planChainSlots(FilterBank& bank) noexcept {
    const int32_t* first = bank.firstBin;
    // One past the last bin's above slot, 2 * (halfSize - 1) + 1: slot 512 for N = 512.
    const int32_t zeroSlot = 2 * bank.halfSize;
    std::size_t total = 0;
    for (int32_t g = 0; g < kChainGroups; ++g) {
        int32_t steps = 0;
        for (int32_t c = kChainGroupFirst[g]; c < kChainGroupFirst[g + 1]; ++c) {
            // Bins on the channel's rising slope plus those on its falling slope. This reads
            // firstBin, which the caller must have filled.
            steps = std::max(steps, first[c + 2] - first[c]);
        }
        bank.chainSteps[g] = steps;
        bank.chainStart[g] = static_cast<int32_t>(total);
        total += static_cast<std::size_t>(steps) *
                 static_cast<std::size_t>(kChainGroupFirst[g + 1] - kChainGroupFirst[g]);
    }
    bank.chainSlots = allocateBuffer<int32_t>(total);
    if (!bank.chainSlots) {
        return false;
    }
    for (int32_t g = 0; g < kChainGroups; ++g) {
        int32_t* slot = bank.chainSlots.get() + bank.chainStart[g];
        // Steps are the outer loop, so the slots that a group's channels read in one step lie next
        // to each other.
        for (int32_t i = 0; i < bank.chainSteps[g]; ++i) {
            for (int32_t c = kChainGroupFirst[g]; c < kChainGroupFirst[g + 1]; ++c) {
                // At 16 kHz channel 0 has first bins 1, 3 and 5: steps 0 to 3 read slots 3 and 5
                // (above shares of bins 1 and 2), then 6 and 8 (below shares of bins 3 and 4), and
                // further steps read the zero slot.
                const int32_t k = first[c] + i;
                *slot++ = k < first[c + 1] ? 2 * k + 1 : k < first[c + 2] ? 2 * k : zeroSlot;
            }
        }
    }
    return true;
}

// Lays out the planes of shares for the side-by-side channel sums.
bool planChannelSums(FilterBank& bank) noexcept {
    const int16_t* above = bank.channelAbove.get();
    // Bins whose channelAbove is c are first[c] ... first[c + 1] - 1.
    int32_t* first = bank.firstBin;
    int32_t k = 1;
    // channelAbove does not fall as k grows, so one sweep finds all the boundaries. The last pass,
    // c = 27, exceeds every channelAbove and so stores halfSize, which closes channel 25's chain.
    for (int32_t c = 0; c <= kCentreCount; ++c) {
        while (k < bank.halfSize && above[k] < c) {
            ++k;
        }
        first[c] = k;
    }
    int32_t steps = 0;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        steps = std::max(steps, first[c + 2] - first[c]);
        // steps is a running maximum, so the last channel of a register leaves the value that
        // covers it and all channels before it.
        bank.registerSteps[c / 4] = steps;
    }
    bank.sumSteps = steps;
    if (!planChainSlots(bank)) {
        return false;
    }
    const std::size_t slots = static_cast<std::size_t>(steps) * kShareStride;
    bank.planeSlots = slots + 1;
    const auto dropped = static_cast<int32_t>(slots);
    for (k = 1; k < bank.halfSize; ++k) {
        const int32_t c = above[k];
        // Channel c - 1's chain reaches bin k after the bins of its own rising slope.
        bank.belowSlot[k] = c > 0 ? (k - first[c - 1]) * kShareStride + (c - 1) : dropped;
        // A channel's column gives each of its bins a step of its own, so apart from the dropped
        // slot no two shares meet in one slot.
        bank.aboveSlot[k] = c < kChannelCount ? (k - first[c]) * kShareStride + c : dropped;
    }
    return true;
}
}  // namespace

// Two bins at a time: re^2 + im^2 is the same sum as im^2 + re^2.
void fillShares(const FilterBank& bank, const float* spectrum, int32_t first,
                double* shares) noexcept {
    const float* weight = bank.belowWeight.get();
    const int32_t* belowSlot = bank.belowSlot.get();
    const int32_t* aboveSlot = bank.aboveSlot.get();
    const int32_t end = bank.halfSize;
    int32_t k = first;
    for (; k + 2 <= end; k += 2) {
        const DoublePair a = loadPair(spectrum + 2 * k);
        const DoublePair b = loadPair(spectrum + 2 * k + 2);
        const DoublePair aa = a * a;
        const DoublePair bb = b * b;
        // Lane 0 belongs to bin k and lane 1 to bin k + 1, as the scatter below relies on.
        const DoublePair magnitude = sqrtPair(pickLanes<0, 2>(aa, bb) + pickLanes<1, 3>(aa, bb));
        const DoublePair belowShare = magnitude * loadPair(weight + k);
        // Taken as the remainder rather than by a second weight; the scalar loop does the same, so
        // a bin's shares do not depend on which loop handles it.
        const DoublePair aboveShare = magnitude - belowShare;
        shares[belowSlot[k]] = belowShare[0];
        shares[aboveSlot[k]] = aboveShare[0];
        shares[belowSlot[k + 1]] = belowShare[1];
        shares[aboveSlot[k + 1]] = aboveShare[1];
    }
    // Takes the odd bin left over: from bin 1 with halfSize 256 there are 127 pairs, and bin 255
    // comes here.
    for (; k < end; ++k) {
        const double re = static_cast<double>(spectrum[2 * k]);
        const double im = static_cast<double>(spectrum[2 * k + 1]);
        const double magnitude = std::sqrt(im * im + re * re);
        const double belowShare = magnitude * static_cast<double>(weight[k]);
        shares[belowSlot[k]] = belowShare;
        shares[aboveSlot[k]] = magnitude - belowShare;
    }
}

namespace {
// Every channel's sum is its own chain of single-precision roundings, in bin order: the same
// additions as visiting every bin once and adding to both its channels. The chains advance side
// by side, each lane holding its sum widened to double (the header explains the layout).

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
            // Rounding after each addition keeps the chain equal to one summed in float; rounding
            // once at the end would give other values. Thirteen pairs cover slots 0 to 25, so the
            // two spare slots are skipped.
            pairs[p] = roundPair(pairs[p] + loadDoubles(step + 2 * p));
        }
    }
    for (int32_t p = 0; p < kPairs; ++p) {
        storePair(sums + 2 * p, pairs[p]);
    }
}

// applyFilterBank() for kFrames frames at once, frame f in plane f of the scratch.
template <int32_t kFrames>
void applyToFrames(const FilterBank& bank, FilterBankScratch& scratch,
                   const float* const (&spectra)[kFrames],
                   float* const (&channels)[kFrames]) noexcept {
    for (int32_t f = 0; f < kFrames; ++f) {
        double* plane = scratch.shares.get() + static_cast<std::size_t>(f) * bank.planeSlots;
        // Entries 26 and 27 stay unset; logChannelSums() reads the first 26.
        float sums[kShareStride];
        fillShares(bank, spectra[f], 1, plane);
        pairChannelSums(bank, plane, sums);
        logChannelSums(sums, channels[f]);
    }
}
}  // namespace

void logChannelSums(const float* sums, float* channel) noexcept {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        // A NaN sum fails the comparison and so goes on to the logarithm unfloored.
        channel[c] = logAsFloat(sums[c] < kChannelFloor ? kChannelFloor : sums[c]);
    }
}

void applyFilterBank(const FilterBank& bank, FilterBankScratch& scratch, const float* spectrum,
                     float* channel) noexcept {
    applyToFrames<1>(bank, scratch, {spectrum}, {channel});
}

void applyFilterBankPair(const FilterBank& bank, FilterBankScratch& scratch,
                         const float* firstSpectrum, const float* secondSpectrum,
                         float* firstChannel, float* secondChannel) noexcept {
    applyToFrames<kSharePlanes>(bank, scratch, {firstSpectrum, secondSpectrum},
                                {firstChannel, secondChannel});
}
