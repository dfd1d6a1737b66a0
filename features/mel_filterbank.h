// Mel filterbank: 26 triangular channels, equally spaced on the mel scale from 0 Hz to half the
// sampling rate, applied to spectral magnitudes and logged.
#pragma once

#include <cstdint>

#include "work_buffer.h"

// Number of filterbank channels.
constexpr int32_t kChannelCount = 26;

// One call's filterbank tables, addressed from 1.
struct FilterBank {
    int32_t halfSize = 0;              // N / 2, the bins the tables cover
    float melStep = 0.0f;              // 10^7 / (N period 700): bin index step of the mel formula
    WorkBuffer<float> centreMel;       // [1 ... 26] channel peaks, [27] the upper band edge
    WorkBuffer<int16_t> lowerChannel;  // [k]: the channel just below bin k (0 ... 26; -1 for k = 1)
    WorkBuffer<float> lowerWeight;     // [k]: the share of bin k's magnitude for that channel
    // The per-frame sums run side by side: step i of channel j's sum (upper shares of the bins
    // whose lower channel is j - 1, then lower shares of those whose lower channel is j, in bin
    // order) adds shares[i * 26 + j - 1]. Steps past the end of a channel's sum add +0.
    int32_t sumSteps = 0;           // the longest channel sum
    WorkBuffer<int32_t> lowerSlot;  // [k]: where bin k's lower share goes in `shares`
    WorkBuffer<int32_t> upperSlot;  // [k]: where its upper share goes
    WorkBuffer<double> shares;      // sumSteps x 26 shares and one slot for dropped ones
};

// The mel value 1127 ln(1 + (k - 1) step) of 1-based bin k, in double precision.
double melOfBin(int32_t k, float step) noexcept;

// Builds the tables for FFT size N and the sample period; false when a table could not be
// allocated.
bool buildFilterBank(int32_t fftSize, int32_t samplePeriod, FilterBank& bank) noexcept;

// Turns the half spectrum spectrum[3 ... N] (bins 2 ... N / 2) into channel[1 ... 26]: the
// natural logarithm of each channel's magnitude sum, floored at 1.0. Uses the bank's scratch.
void applyFilterBank(FilterBank& bank, const float* spectrum, float* channel) noexcept;
