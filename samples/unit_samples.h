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

// Below this peak, in dB of full scale, audio is quiet: it uses so few of the 256 levels that its
// features describe mostly the rounding to 8 bits. Measured on 24 synthetic utterances
// (bench/quiet_audio.py), the median change of c1 ... c12 against the same speech at full scale
// is 0.18 at -6 dBFS, 0.34 at -12, 0.50 at -18, 0.54 at -20, 0.63 at -24 and 0.84 at -40, where
// it levels off: below -20 dBFS, a tenth of full scale (a largest value of 12 of 128), more than
// half of what the cepstra say is rounding. Peak normalisation brings such a file to full scale.
constexpr double kQuietPeakDb = -20.0;
constexpr double kDecibelsPerDecade = 20.0;

// Whether a peak of `peakDb` dB of full scale is quiet: below kQuietPeakDb, and not silence
// (-inf), which no scaling changes.
inline bool isQuietPeakDb(double peakDb) noexcept {
    return peakDb < kQuietPeakDb && !std::isinf(peakDb);
}

// The same for a peak of `peak`, full scale 1.
inline bool isQuietPeak(double peak) noexcept {
    return peak > 0.0 && isQuietPeakDb(kDecibelsPerDecade * std::log10(peak));
}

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
