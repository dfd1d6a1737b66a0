// Frame conditioning: raw energy, pre-emphasis within the frame, Hamming window, FFT input.
#pragma once

#include <cstdint>

// The pre-emphasis coefficient k of x[i] - k x[i - 1], and 1 - k in single precision, which
// scales a frame's first sample.
constexpr float kPreEmphasis = 0.975f;
constexpr float kFirstSampleFactor = 0.02499997615814209f;

// Fills window[0 ... n - 1] with the Hamming window for n >= 2 samples.
void buildHammingWindow(int32_t n, float* window) noexcept;

// Converts samples[0 ... n - 1] to 16-bit form and measures their raw energy; pre-emphasises
// them within the frame (sample 0 is scaled by 1 - k, each later one has k times the one before
// it subtracted), windows them into fft[0 ... n - 1] and zero-fills fft[n ... fftSize - 1].
// Returns the raw energy: the sum of the squared 16-bit samples, rounded to single precision.
float conditionFrame(const int32_t* samples, int32_t n, const float* window, float* fft,
                     int32_t fftSize) noexcept;

// conditionFrame() for a kernel that has written fft[1 ... n - 1] and summed the energy of all n
// samples in its own way: the first sample, the zero fill and the energy's rounding.
float completeConditioning(const int32_t* samples, int32_t n, const float* window, float* fft,
                           int32_t fftSize, double energy) noexcept;

// The log energy of a raw energy: ln E, or -1e10 for a silent frame (E = 0).
float frameLogEnergy(float energy) noexcept;
