// Floating-point audio to the extraction's samples: the rule that audio files and audio in memory
// share. A sample x of audio in -1 ... 1 keeps its top 8 bits, rounded down: its value is
// min(max(floor(x * 128), -128), 127), so that values beyond -1 ... 1 clip. Every b-bit integer
// PCM sample v read as floating point is v / 2^(b - 1) exactly, so the same rule gives it
// floor(v / 2^(b - 8)), its top byte.
#pragma once

#include <cstdint>

// Values of floating-point audio per unit, and the range its 8-bit values are clamped to.
constexpr double kUnitScale = 128.0;
constexpr double kLowestSample = -128.0;
constexpr double kHighestSample = 127.0;

// The 8-bit value of x, which must not be NaN. The product is exact: 128 is a power of two. The
// floor is taken by truncation toward zero, less one below a negative fraction, once the value is
// known to lie in -128 ... 127 (without the library's floor, which plain x86-64 calls out to).
inline int32_t unitSample(double x) noexcept {
    const double scaled = x * kUnitScale;
    if (!(scaled < kHighestSample)) {
        return static_cast<int32_t>(kHighestSample);
    }
    if (scaled < kLowestSample) {
        return static_cast<int32_t>(kLowestSample);
    }
    const auto truncated = static_cast<int32_t>(scaled);
    return static_cast<double>(truncated) > scaled ? truncated - 1 : truncated;
}
