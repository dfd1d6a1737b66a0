// WAV files laid out byte by byte as the format describes, not by the decoder under test: a
// RIFF "WAVE" of a 16-byte "fmt " chunk (1 for integer PCM, 3 for IEEE floating point; the
// channels, the rate, bytes per second, bytes per frame, bits per sample) and a "data" chunk of
// the frames, channel after channel within each, little-endian. 8-bit PCM is stored unsigned,
// offset by 128.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct WavLayout {
    uint16_t channels = 1;
    uint32_t rate = 16000;
    uint16_t bits = 16;     // 8, 16, 24 or 32 for PCM; 32 or 64 for floating point
    bool floating = false;  // IEEE floating point rather than integer PCM
};

namespace wav_bytes_detail {
inline void put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

inline std::string header(const WavLayout& layout, std::size_t values) {
    constexpr uint32_t kFormatBytes = 16;
    constexpr uint16_t kPcm = 1;
    constexpr uint16_t kFloat = 3;
    const uint32_t bytesPerFrame = layout.channels * (layout.bits / 8u);
    const auto dataBytes = static_cast<uint32_t>(values * (layout.bits / 8u));
    std::string out = "RIFF";
    put(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    put(out, kFormatBytes, 4);
    put(out, layout.floating ? kFloat : kPcm, 2);
    put(out, layout.channels, 2);
    put(out, layout.rate, 4);
    put(out, layout.rate * bytesPerFrame, 4);
    put(out, bytesPerFrame, 2);
    put(out, layout.bits, 2);
    out += "data";
    put(out, dataBytes, 4);
    return out;
}
}  // namespace wav_bytes_detail

// Integer PCM of these signed values, each within the layout's bits.
inline std::string wavBytes(const WavLayout& layout, const std::vector<int64_t>& values) {
    std::string out = wav_bytes_detail::header(layout, values.size());
    const int bytes = layout.bits / 8;
    for (const int64_t value : values) {
        const int64_t stored = layout.bits == 8 ? value + 128 : value;
        wav_bytes_detail::put(out, static_cast<uint64_t>(stored), bytes);
    }
    return out;
}

// IEEE floating point of these values, as float (32 bits) or double (64).
inline std::string wavFloatBytes(const WavLayout& layout, const std::vector<double>& values) {
    std::string out = wav_bytes_detail::header(layout, values.size());
    for (const double value : values) {
        uint64_t bits = 0;
        if (layout.bits == 32) {
            const auto single = static_cast<float>(value);
            uint32_t word = 0;
            std::memcpy(&word, &single, sizeof word);
            bits = word;
        } else {
            std::memcpy(&bits, &value, sizeof bits);
        }
        wav_bytes_detail::put(out, bits, layout.bits / 8);
    }
    return out;
}
