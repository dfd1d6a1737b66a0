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

// toSample16 in a 32-bit lane: the low byte shifted to the top of the lane, then arithmetically
// back down to bits 8 ... 15.
constexpr int kLowByteToTop = 24;
constexpr int kTopByteToSample = 16;

// The 16-bit sample of one input value: its low byte, read as signed, times 256. Shifting the
// low byte into the high byte of 16 bits does exactly that, without a branch.
inline int16_t toSample16(int32_t value) noexcept {
    constexpr uint32_t kByteBits = 8;  // the input's low byte becomes the high byte
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) << kByteBits));
}
