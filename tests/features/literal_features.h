// A literal transcription of the extraction: every step in its written order, with the twiddle
// recurrence, cosines and lifter weights evaluated where the steps use them and nothing hoisted.
// The fast code in features/ must agree with it bit for bit. Its work vectors are used at indices
// 1 ... length, as the steps are written; the production code indexes from 0. The values that
// the extraction takes correctly rounded (twiddle seeds, cosines, ln 10) come from the same
// own_math.h, which its own test holds to a multiple-precision reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace literal {

// The Hamming window, energy, pre-emphasis and windowing of samples[0 ... n - 1] into
// fft[1 ... fftSize], zero-filled past n; returns the raw energy.
float conditionFrame(const int32_t* samples, int32_t n, int32_t fftSize, float* fft);
void complexFft(float* v, int32_t n);
void realFft(float* v, int32_t n);
// The 26 channel sums of a half spectrum fft[1 ... N] into sum[1 ... 26], for the FFT size and
// sample period, before their floor and logarithm.
void filterBankSums(const float* fft, int32_t fftSize, int32_t samplePeriod, float* sum);
// The 26 logged channels of a half spectrum fft[1 ... N] into channel[1 ... 26].
void filterBank(const float* fft, int32_t fftSize, int32_t samplePeriod, float* channel);
// c1 ... c12 of channel[1 ... 26] into row[0 ... 11].
void cepstrum(const float* channel, float* row);
// The clamped regression formula over T frames of 39 values.
void clampedRegression(float* block, int32_t frames, int32_t sourceColumn, int32_t resultColumn);
// The whole extraction; an empty result for fewer samples than one window.
std::vector<float> computeFeatures(const std::vector<int32_t>& samples, int32_t rate);

// True when both hold the same values bit for bit (signed zeros and NaN payloads included).
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace literal
