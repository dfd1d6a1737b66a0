// Floating-point audio to the extraction's samples: the rule that audio files and audio in memory
// share. A sample x of audio in -1 ... 1 keeps its top 8 bits, rounded down: its value is
// min(max(floor(x * 128), -128), 127), so that values beyond -1 ... 1 clip. Every b-bit integer
// PCM sample v read as floating point is v / 2^(b - 1) exactly, so the same rule gives it
// floor(v / 2^(b - 8)), its top byte.
#pragma once

#include <cmath>
#include <cstdint>

// Values of floating-point audio per unit, and the range its 8-bit values are clamped to.
constexpr double kUnitScale = 128.0;
constexpr double kLowestSample = -128.0;
constexpr double kHighestSample = 127.0;

// The 8-bit value of x, which must not be NaN. The product is exact: 128 is a power of two.
inline int32_t unitSample(double x) noexcept {
    const double scaled = std::floor(x * kUnitScale);
    const double clamped = scaled < kLowestSample
                               ? kLowestSample
                               : (scaled > kHighestSample ? kHighestSample : scaled);
    return static_cast<int32_t>(clamped);
}
