// Delta and acceleration regression: least-squares slopes over +-W frames, the frame index
// clamped to the frames that may be read.
#pragma once

#include <cstdint>

// Fills values 13 ... 25 of every frame with the deltas of values 0 ... 12, then values
// 26 ... 38 with the deltas of values 13 ... 25, clamped at both ends of the T frames.
void addDeltaAndAcceleration(float* block, int32_t frames) noexcept;

// Regresses blockWidth values from sourceColumn of each of T frames `frameStride` apart into
// resultColumn onwards, with headAllowance / tailAllowance readable frames before / after the
// block. For T below the head run plus the tail run it evaluates the clamped formula directly,
// reading and writing only within the T frames.
void regressBlock(float* block, int32_t frames, int32_t frameStride, int32_t sourceColumn,
                  int32_t resultColumn, int32_t blockWidth, int32_t deltaWindow,
                  int32_t headAllowance, int32_t tailAllowance) noexcept;

// Regresses blockWidth adjacent values over a run of runLength frames starting at runStart,
// writing each result resultOffset values after its source; the allowances are the frames before
// and after the run that may be read.
void regressRun(float* runStart, int32_t blockWidth, int32_t runLength, int32_t frameStride,
                int32_t resultOffset, int32_t deltaWindow, int32_t headAllowance,
                int32_t tailAllowance) noexcept;
