// The inputs that every build and platform processes, so that their feature dumps can be compared
// value for value. Generated with integer arithmetic only: a generator built on sin or cos would
// itself depend on the C runtime it runs on.
#pragma once

#include <cstdint>
#include <vector>

namespace wave_cases {

struct WaveCase {
    const char* name;
    int32_t rate;
    // Length of the wave in milliseconds.
    int32_t milliseconds;
    // Whether samples range over the whole signed 32-bit range (exercising the 8-bit wrap) rather
    // than -128 ... 127.
    bool wide;
};

// Every rate class: the lowest and highest rates, telephone to studio rates, and rates whose
// sample period is truncated.
inline constexpr WaveCase kCases[] = {
    {"lowest", 100, 900, false},      {"telephone", 8000, 400, false},
    {"cd_quarter", 11025, 300, true}, {"wideband", 16000, 1000, false},
    {"odd", 12345, 300, false},       {"cd_half", 22050, 300, false},
    {"cd", 44100, 300, true},         {"studio", 48000, 250, false},
    {"high", 96000, 200, false},      {"highest", 10000000, 50, false},
};

// A deterministic wave: two triangle waves of incommensurate periods plus uniform noise.
inline std::vector<int32_t> makeWave(const WaveCase& c) {
    const int64_t count = static_cast<int64_t>(c.rate) * c.milliseconds / 1000;
    std::vector<int32_t> wave(static_cast<std::size_t>(count));
    uint32_t state = 0x9e3779b9u ^ static_cast<uint32_t>(c.rate);
    for (int64_t i = 0; i < count; ++i) {
        // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        if (c.wide) {
            wave[static_cast<std::size_t>(i)] = static_cast<int32_t>(state);
            continue;
        }
        const int64_t slow = i % 97;
        const int64_t fast = i % 13;
        const int64_t triangle = (slow < 49 ? slow : 97 - slow) * 2 - 48;
        const int64_t ripple = (fast < 7 ? fast : 13 - fast) * 4 - 12;
        const int64_t noise = static_cast<int64_t>(state % 41) - 20;
        wave[static_cast<std::size_t>(i)] = static_cast<int32_t>(triangle + ripple + noise);
    }
    return wave;
}

}  // namespace wave_cases
