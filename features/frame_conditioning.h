// Frame conditioning: raw energy, pre-emphasis within the frame, Hamming window, FFT input.
#pragma once

#include <cstdint>

// Fills table[1 ... n] with the Hamming window for n >= 2 samples.
void buildHammingWindow(int32_t n, float* table) noexcept;

// Converts samples[0 ... n - 1] to 16-bit form into x[1 ... n], measures their raw energy, then
// pre-emphasises and windows x in place and loads it into fft[1 ... fftSize], zero-filled past n.
// Returns the raw energy: the sum of the squared 16-bit samples, rounded to single precision.
// `wide` takes four samples per AVX operation where widePathsAvailable(); the values are the same.
float conditionFrame(const int32_t* samples, int32_t n, const float* table, float* x, float* fft,
                     int32_t fftSize, bool wide) noexcept;

// The log energy of a raw energy: ln E, or -1e10 for a silent frame (E = 0).
float frameLogEnergy(float energy) noexcept;
