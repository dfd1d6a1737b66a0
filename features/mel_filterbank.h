// Mel filterbank: 26 triangular channels, equally spaced on the mel scale from 0 Hz to half the
// sampling rate, applied to spectral magnitudes and logged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "work_buffer.h"

// Number of filterbank channels.
constexpr int32_t kChannelCount = 26;

// Slots per step of the channel sums: one per channel and two that stay +0, so that a step
// fills registers of four.
constexpr int32_t kShareStride = 28;
constexpr int32_t kShareQuads = kShareStride / 4;  // registers of four slots per step
constexpr int32_t kSharePlanes = 2;                // frames whose sums can run together

// One call's filterbank tables, addressed from 1.
struct FilterBank {
    int32_t halfSize = 0;              // N / 2, the bins the tables cover
    float melStep = 0.0f;              // 10^7 / (N period 700): bin index step of the mel formula
    WorkBuffer<float> centreMel;       // [1 ... 26] channel peaks, [27] the upper band edge
    WorkBuffer<int16_t> lowerChannel;  // [k]: the channel just below bin k (0 ... 26; -1 for k = 1)
    WorkBuffer<float> lowerWeight;     // [k]: the share of bin k's magnitude for that channel
    // The per-frame sums run side by side: step i of channel j's sum (upper shares of the bins
    // whose lower channel is j - 1, then lower shares of those whose lower channel is j, in bin
    // order) adds shares[i * kShareStride + j - 1]. Steps past the end of a channel's sum add +0.
    int32_t sumSteps = 0;           // the longest channel sum
    WorkBuffer<int32_t> lowerSlot;  // [k]: where bin k's lower share goes in `shares`
    WorkBuffer<int32_t> upperSlot;  // [k]: where its upper share goes
    std::size_t planeSlots = 0;     // sumSteps x kShareStride shares, one slot for dropped ones
    WorkBuffer<double> shares;      // kSharePlanes planes of planeSlots, one per frame
    bool wide = false;  // magnitudes and sums four to an AVX register (chosen where it has AVX)
    // [q]: the steps that channels 4q + 1 ... 4q + 4 take part in, the longest sum of channels
    // 1 ... 4q + 4: once the lower channels' sums have all ended, steps leave them out.
    int32_t quadSteps[kShareQuads] = {};
};

// The mel value 1127 ln(1 + (k - 1) step) of 1-based bin k, in double precision.
double melOfBin(int32_t k, float step) noexcept;

// Builds the tables for FFT size N and the sample period; false when a table could not be
// allocated.
bool buildFilterBank(int32_t fftSize, int32_t samplePeriod, FilterBank& bank) noexcept;

// Turns the half spectrum spectrum[3 ... N] (bins 2 ... N / 2) into channel[1 ... 26]: the
// natural logarithm of each channel's magnitude sum, floored at 1.0. Uses the bank's scratch.
void applyFilterBank(FilterBank& bank, const float* spectrum, float* channel) noexcept;

// applyFilterBank() for two frames, the same values as two calls: the frames' sums, independent
// chains of roundings, run side by side.
void applyFilterBankPair(FilterBank& bank, const float* firstSpectrum, const float* secondSpectrum,
                         float* firstChannel, float* secondChannel) noexcept;
