// Frame geometry: how a sampling rate cuts the input into overlapping analysis frames.
#pragma once

#include <cstdint>

// Sizes of one call's frames, all derived from the truncated sample period.
struct FrameGeometry {
    int32_t samplePeriod;  // 100 ns units per sample
    int32_t windowLength;  // n, samples per 20 ms frame
    int32_t frameShift;    // samples from one frame start to the next (10 ms)
    int32_t fftSize;       // N, the smallest power of two >= n, at least 2
};

// Fills `geometry` for `rate`; false (and nothing written) for a rate outside 100 ... 10 000 000.
bool deriveGeometry(int32_t rate, FrameGeometry& geometry) noexcept;

// T for `count` samples: 0 when count < n, else (count - n) / shift + 1.
int32_t countFrames(const FrameGeometry& geometry, int32_t count) noexcept;

// The 16-bit sample of one input value: its low byte, read as signed, times 256.
inline int16_t toSample16(int32_t value) noexcept {
    constexpr int32_t kByteMask = 0xFF;  // the only input bits that count
    constexpr int32_t kByteSpan = 256;   // a byte's range, and the scale to 16 bits
    constexpr int32_t kSignedByteMax = 127;
    int32_t low = value & kByteMask;
    if (low > kSignedByteMax) {
        low -= kByteSpan;
    }
    return static_cast<int16_t>(low * kByteSpan);
}
