// Delta and acceleration regression: least-squares slopes over +-W frames, the frame index
// clamped to the T frames of the block.
#pragma once

#include <cstdint>

// Fills values 13 ... 25 of every frame with the deltas of values 0 ... 12, then values
// 26 ... 38 with the deltas of values 13 ... 25, clamped at both ends of the T frames.
void addDeltaAndAcceleration(float* block, int32_t frames) noexcept;

// Regresses blockWidth values from sourceColumn of each of T frames `frameStride` apart into
// resultColumn onwards, over deltaWindow frames on each side, the frame index clamped to
// 0 ... T - 1. Reads and writes only within the T frames.
void regressBlock(float* block, int32_t frames, int32_t frameStride, int32_t sourceColumn,
                  int32_t resultColumn, int32_t blockWidth, int32_t deltaWindow) noexcept;
