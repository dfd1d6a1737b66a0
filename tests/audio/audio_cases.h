// What the audio floor's tests share: integers and floating-point values chosen to cover each
// encoding's range and the rule's edges, and the 8-bit samples the rule gives them, computed here
// from those values rather than by the code under test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "wav_bytes.h"

// `count` integers of `bits` bits: the range's ends and the values around each step of 2^(b - 8),
// then a deterministic spread over the whole range.
inline std::vector<int64_t> someIntegers(std::size_t count, int bits, int seed) {
    const int64_t lowest = -(int64_t{1} << (bits - 1));
    const int64_t highest = (int64_t{1} << (bits - 1)) - 1;
    const int64_t step = int64_t{1} << (bits - 8);
    std::vector<int64_t> values = {lowest, highest, -1, 0, 1, step - 1, step, -step, -step - 1};
    const auto span = static_cast<uint64_t>(highest - lowest + 1);
    for (std::size_t i = values.size(); i < count; ++i) {
        const uint64_t k = i * 2654435761u + static_cast<uint64_t>(seed) * 40503u;
        values.push_back(lowest + static_cast<int64_t>((k * k + k) % span));
    }
    values.resize(count);
    return values;
}

// `count` floating-point values in -1.5 ... 1.5: the edges of the rule (full scale, just inside
// it, beyond it, just below zero), then a spread; as stored at `bits` bits (32: rounded to float).
inline std::vector<double> someFloats(std::size_t count, int bits, int seed) {
    std::vector<double> values = {-1.0, 1.0, 0.0, -1e-9, 127.0 / 128, 0.999, -1.5, 1.5, -0.5};
    for (std::size_t i = values.size(); i < count; ++i) {
        const double phase = static_cast<double>(i * 7 + static_cast<std::size_t>(seed));
        values.push_back(1.4 * std::sin(phase * 0.013) * std::cos(phase * 0.0007));
    }
    values.resize(count);
    if (bits == 32) {
        for (double& value : values) {
            value = static_cast<float>(value);
        }
    }
    return values;
}

// The value of full scale: b-bit PCM v is v / 2^(b - 1) as floating point.
inline double fullScale(int bits) {
    return std::ldexp(1.0, bits - 1);
}

// The 8-bit value of x in -1 ... 1: min(max(floor(x * 128), -128), 127).
inline int32_t ruleOf(double x) {
    return static_cast<int32_t>(std::min(std::max(std::floor(x * 128.0), -128.0), 127.0));
}

// Channel `channel` (0 for the first) of interleaved values.
template <typename Value>
std::vector<Value> channelOf(const std::vector<Value>& values, int channels, int channel) {
    std::vector<Value> one;
    for (std::size_t i = static_cast<std::size_t>(channel); i < values.size();
         i += static_cast<std::size_t>(channels)) {
        one.push_back(values[i]);
    }
    return one;
}

// The mean of interleaved channels at each instant: their sum in their order, divided by their
// count.
inline std::vector<double> channelMeans(const std::vector<double>& values, int channels) {
    std::vector<double> means;
    for (std::size_t i = 0; i < values.size(); i += static_cast<std::size_t>(channels)) {
        double sum = values[i];
        for (int c = 1; c < channels; ++c) {
            sum += values[i + static_cast<std::size_t>(c)];
        }
        means.push_back(sum / channels);
    }
    return means;
}

// The 8-bit samples of b-bit PCM values: floor(v / 2^(b - 8)), or with a peak, the rule of
// (v / 2^(b - 1)) / peak.
inline std::vector<int32_t> pcmSamples(const std::vector<int64_t>& values, int bits,
                                       double peak = 0.0) {
    std::vector<int32_t> samples;
    for (const int64_t v : values) {
        samples.push_back(peak > 0.0 ? ruleOf(static_cast<double>(v) / fullScale(bits) / peak)
                                     : static_cast<int32_t>(std::floor(static_cast<double>(v) /
                                                                       std::ldexp(1.0, bits - 8))));
    }
    return samples;
}

// The 8-bit samples of floating-point values, or with a peak, the rule of x / peak.
inline std::vector<int32_t> floatSamples(const std::vector<double>& values, double peak = 0.0) {
    std::vector<int32_t> samples;
    for (const double x : values) {
        samples.push_back(ruleOf(peak > 0.0 ? x / peak : x));
    }
    return samples;
}
