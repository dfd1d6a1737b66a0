// Mel filterbank: 26 triangular channels, equally spaced on the mel scale from 0 Hz to half the
// sampling rate, applied to spectral magnitudes and logged.
//
// Bin k (1 ... N / 2 - 1; bin 0, the DC term, enters no channel) lies between two channel peaks:
// channelAbove[k] = c is the first channel whose peak is at or above it (0 ... 26, 26 when it
// lies above the last one). Its below share, belowWeight[k] times its magnitude, goes to channel
// c - 1, whose falling slope it lies on; its above share, the rest, to channel c, whose rising
// slope it lies on. Each channel's sum is a chain of single-precision roundings in bin order:
// first the above shares of the bins with channelAbove = c, then the below shares of those with
// channelAbove = c + 1.
//
// The chains of all channels run side by side, one step of each at a time, from a scratch plane
// of shares that the bins are scattered into:
//
//   - A step is kShareStride = 28 slots, slot c holding channel c's term of that step; slots 26
//     and 27 stay +0, so that a step is seven registers of four.
//   - Step i of channel c's chain is slot i * 28 + c. A chain shorter than the longest, sumSteps,
//     adds +0 in its remaining steps; that changes no sum (only -0 would become +0, and both
//     floor to the same 1.0 before the logarithm).
//   - A share with no channel (the below share of a bin with channelAbove = 0, the above share of
//     one with channelAbove = 26) goes to the dropped slot, sumSteps * 28, past the last step and
//     never read. belowSlot[k] and aboveSlot[k] are where bin k's two shares go.
//   - Two frames can run together, one plane each (kSharePlanes), so that each chain waits on its
//     own last rounding while the other frame's runs.
//   - A kernel with four sums to a register holds channels 4 r ... 4 r + 3 in register r. Steps
//     from registerSteps[r] on leave registers 0 ... r out: every chain of theirs has ended.
//
// A worked example at 16 kHz (N = 512): bins 1 and 2 have channelAbove 0, bins 3 and 4 have 1,
// bin 5 has 2. Channel 0's chain is the above shares of bins 1, 2, then the below shares of
// bins 3, 4: slots 0, 28, 56, 84. Channel 1's chain starts with the above shares of bins 3, 4:
// slots 1, 29. Bin 1's below share has no channel: it goes to the dropped slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "work_buffer.h"

// Number of filterbank channels.
constexpr int32_t kChannelCount = 26;
// Channel sums are floored here before their logarithm.
constexpr float kChannelFloor = 1.0f;

// Slots per step of the channel sums: one per channel and two that stay +0.
constexpr int32_t kShareStride = 28;
constexpr int32_t kShareRegisters = kShareStride / 4;  // AVX registers of four slots per step
constexpr int32_t kSharePlanes = 2;                    // frames whose sums can run together

// The kernels across frames keep bin k's below share at slot 2 k and its above share at 2 k + 1,
// bin by bin, and a zero at slot 2 N / 2; they run the chains in groups of adjacent channels,
// few enough for the registers, many enough that each chain waits on its roundings little:
// group g holds channels kChainGroupFirst[g] ... kChainGroupFirst[g + 1] - 1.
constexpr int32_t kChainGroups = 3;
constexpr int32_t kChainGroupFirst[kChainGroups + 1] = {0, 8, 16, kChannelCount};

// One rate's filterbank tables: built once per call, then only read. Bins index from 0.
struct FilterBank {
    int32_t halfSize = 0;              // N / 2, the bins the tables cover
    float melStep = 0.0f;              // 10^7 / (N period 700): bin index step of the mel formula
    WorkBuffer<float> centreMel;       // [0 ... 25] channel peaks, [26] the upper band edge
    WorkBuffer<int16_t> channelAbove;  // [k]: the first channel peaking at or above bin k
    WorkBuffer<float> belowWeight;     // [k]: the share of bin k's magnitude for channel c - 1
    int32_t sumSteps = 0;              // the longest channel sum
    WorkBuffer<int32_t> belowSlot;     // [k]: where bin k's below share goes in a plane
    WorkBuffer<int32_t> aboveSlot;     // [k]: where its above share goes
    std::size_t planeSlots = 0;        // sumSteps x kShareStride slots and the dropped one
    // [r]: the steps that register r's channels take part in, the longest sum of channels
    // 0 ... 4 r + 3.
    int32_t registerSteps[kShareRegisters] = {};
    // [c]: the first bin whose channelAbove is c or more (N / 2 where none is), c = 0 ... 27:
    // channel c's sum runs over bins firstBin[c] ... firstBin[c + 2] - 1.
    int32_t firstBin[kChannelCount + 2] = {};
    // The slots the chains of a group read across frames: group g takes chainSteps[g] steps (its
    // longest chain), step i of the chain of its channel c (counted from the group's first)
    // reading chainSlots[chainStart[g] + i * width + c], width the group's channels; a chain
    // shorter than its group's reads the zero slot after its end.
    int32_t chainSteps[kChainGroups] = {};
    int32_t chainStart[kChainGroups] = {};
    WorkBuffer<int32_t> chainSlots;
};

// The per-call scratch of applyFilterBank: kSharePlanes planes of bank.planeSlots shares. The
// slots no bin writes stay +0 from the start.
struct FilterBankScratch {
    WorkBuffer<double> shares;
};

// The mel value 1127 ln(1 + k step) of bin k, in double precision.
double melOfBin(int32_t k, float step) noexcept;

// Builds the tables for FFT size N and the sample period; false when a table could not be
// allocated.
bool buildFilterBank(int32_t fftSize, int32_t samplePeriod, FilterBank& bank) noexcept;

// Allocates and zeroes the scratch for `bank`; false when it could not be allocated.
bool prepareFilterBankScratch(const FilterBank& bank, FilterBankScratch& scratch) noexcept;

// Turns the half spectrum (realFft's layout, spectrum[0 ... N - 1]) into channel[0 ... 25]: the
// natural logarithm of each channel's magnitude sum, floored at 1.0.
void applyFilterBank(const FilterBank& bank, FilterBankScratch& scratch, const float* spectrum,
                     float* channel) noexcept;

// applyFilterBank() for two frames, the same values as two calls: the frames' sums, independent
// chains of roundings, kept apart in planes of their own.
void applyFilterBankPair(const FilterBank& bank, FilterBankScratch& scratch,
                         const float* firstSpectrum, const float* secondSpectrum,
                         float* firstChannel, float* secondChannel) noexcept;

// The pieces of applyFilterBank() for the kernels that take the rest in their own way: bin k's
// magnitude and its two shares for bins first ... N / 2 - 1, scattered into a plane of shares;
// and the channels of the 26 sums, floored and logged.
void fillShares(const FilterBank& bank, const float* spectrum, int32_t first,
                double* shares) noexcept;
void logChannelSums(const float* sums, float* channel) noexcept;
