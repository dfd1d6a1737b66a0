// The benchmarks' floor: a plain single-precision chain of the same analysis, not bit-exact,
// through FFTW's float real transform. It measures what the extraction's exact arithmetic costs
// against the cheapest usual way to compute such features; it is no part of the module.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One rate's plan and tables, made once (the extraction makes its own on every call, so the
// floor is lower still).
struct FloatFloor;

// The floor for `rate`, or null when FFTW could not plan the transform.
std::unique_ptr<FloatFloor, void (*)(FloatFloor*)> makeFloatFloor(int32_t rate);

// 39 floats per frame of `samples` into `block` (resized to fit), as the extraction frames them:
// pre-emphasis, Hamming window, FFTW r2c, power spectrum, 26 mel channels, logs, DCT to c1 ... c12,
// log energy, deltas and accelerations. Returns the frame count.
int32_t floatFloorFeatures(FloatFloor& floor, const std::vector<int32_t>& samples,
                           std::vector<float>& block);
