// The extraction's per-call tables, transcribed with cos, sin and log taken from an evaluator, for
// every rate: what a C library decides in them. Each builder hands `evaluate` every argument in a
// fixed order and writes the bits of the values that the module keeps (doubles where the
// extraction keeps the double, floats where it keeps the float) to `stored`.
//
// Evaluate has cos(double), sin(double) and log(double).
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "frame_geometry.h"
#include "mel_filterbank.h"
#include "mfcc39.h"

namespace table_builders {

inline void keep(std::vector<uint64_t>& stored, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    stored.push_back(bits);
}

inline void keep(std::vector<uint64_t>& stored, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    stored.push_back(bits);
}

inline constexpr int32_t kLargestFft = 262144;  // N at 10 MHz

// The geometry of every rate: one rate per sample period that some rate has (the rates of a
// period share its geometry).
inline std::vector<FrameGeometry> everyGeometry() {
    std::vector<FrameGeometry> all;
    constexpr int32_t kPeriodUnits = 10'000'000;  // 100 ns units per second
    for (int32_t period = 1; period <= kPeriodUnits / kMinRate; ++period) {
        const int32_t rate = kPeriodUnits / period;
        FrameGeometry g{};
        if (rate <= kMaxRate && deriveGeometry(rate, g) && g.samplePeriod == period) {
            all.push_back(g);
        }
    }
    return all;
}

inline std::set<int32_t> windowLengths() {
    std::set<int32_t> lengths;
    for (const FrameGeometry& g : everyGeometry()) {
        lengths.insert(g.windowLength);
    }
    return lengths;
}

inline std::set<std::pair<int32_t, int32_t>> periodsAndSizes() {
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const FrameGeometry& g : everyGeometry()) {
        pairs.emplace(g.samplePeriod, g.fftSize);
    }
    return pairs;
}

// The twiddle recurrences' seeds, sin(theta / 2) and sin(theta), of every stage and of the
// unpacking pass, for N = 2 ... 262 144. Kept as doubles.
template <typename Evaluate>
void twiddleSeeds(Evaluate& evaluate, std::vector<uint64_t>& stored) {
    constexpr double kFullTurn = 6.28318530717959;
    constexpr double kHalfTurn = 3.14159265358979;
    const auto seed = [&](double theta) {
        keep(stored, evaluate.sin(0.5 * theta));
        keep(stored, evaluate.sin(theta));
    };
    for (int32_t span = 2; span < kLargestFft; span *= 2) {
        seed(kFullTurn / static_cast<double>(span));
    }
    for (int32_t n = 2; n <= kLargestFft; n *= 2) {
        seed(kHalfTurn / static_cast<double>(n / 2));
    }
}

// The Hamming window of every window length. Kept as floats.
template <typename Evaluate>
void hammingWindows(Evaluate& evaluate, const std::set<int32_t>& lengths,
                    std::vector<uint64_t>& stored) {
    constexpr double kFullTurn = 6.28318530717959;
    for (const int32_t n : lengths) {
        const auto step = static_cast<float>(kFullTurn / static_cast<double>(n - 1));
        for (int32_t i = 1; i <= n; ++i) {
            const double angle = static_cast<double>(i - 1) * static_cast<double>(step);
            keep(stored, static_cast<float>(0.54 - 0.46 * evaluate.cos(angle)));
        }
    }
}

// The cepstrum's cosine table, kept as doubles.
template <typename Evaluate>
void cosineTable(Evaluate& evaluate, std::vector<uint64_t>& stored) {
    constexpr float kChannelAngleStep = 0.120830484f;
    for (int32_t j = 1; j <= kCepstrumCount; ++j) {
        const double angle = static_cast<double>(j) * static_cast<double>(kChannelAngleStep);
        for (int32_t k = 1; k <= kChannelCount; ++k) {
            keep(stored, evaluate.cos((static_cast<double>(k) - 0.5) * angle));
        }
    }
}

// The lifter, kept as floats.
template <typename Evaluate>
void lifter(Evaluate& evaluate, std::vector<uint64_t>& stored) {
    constexpr float kLifterAngleStep = 0.142799661f;
    for (int32_t j = 1; j <= kCepstrumCount; ++j) {
        keep(stored,
             static_cast<float>(1.0 + 11.0 * evaluate.sin(static_cast<double>(j) *
                                                          static_cast<double>(kLifterAngleStep))));
    }
}

// The filterbank of every sample period: the centres, and each bin's lower channel and weight,
// as floats (the channel as its number).
template <typename Evaluate>
void filterBanks(Evaluate& evaluate, const std::set<std::pair<int32_t, int32_t>>& pairs,
                 std::vector<uint64_t>& stored) {
    constexpr int32_t kCentres = kChannelCount + 1;
    std::vector<float> centre(kCentres + 1);
    for (const auto& [period, fftSize] : pairs) {
        const int32_t half = fftSize / 2;
        const auto step =
            static_cast<float>(10e6 / (static_cast<double>(fftSize * period) * 700.0));
        const auto mel = [&](int32_t k) {
            return 1127.0 *
                   evaluate.log(1.0 + static_cast<double>(k - 1) * static_cast<double>(step));
        };
        const auto width = static_cast<float>(mel(half + 1));
        for (int32_t i = 1; i <= kCentres; ++i) {
            centre[i] = static_cast<float>((static_cast<double>(i) * static_cast<double>(width)) *
                                           static_cast<double>(1.0f / 27.0f));
            keep(stored, centre[i]);
        }
        int32_t c = 1;
        for (int32_t k = 2; k <= half; ++k) {
            const double m = mel(k);
            while (c <= kCentres && centre[c] < static_cast<float>(m)) {
                ++c;
            }
            const int32_t lower = c - 1;
            const double upper = static_cast<double>(centre[lower + 1]);
            const double below = lower > 0 ? static_cast<double>(centre[lower]) : 0.0;
            stored.push_back(static_cast<uint64_t>(lower));
            keep(stored, static_cast<float>(lower > 0 ? (upper - m) / (upper - below)
                                                      : (upper - m) / upper));
        }
    }
}

// ln 10 of the silence floor, kept as a double: the floor is formed from it and the loudest
// frame's energy.
template <typename Evaluate>
void energyFloor(Evaluate& evaluate, std::vector<uint64_t>& stored) {
    keep(stored, evaluate.log(10.0));
}

}  // namespace table_builders
