// The extraction on a given arithmetic path, for comparing the paths (tests, benchmarks); the
// public calls take the path that choosePath() gives.
#pragma once

#include <cstdint>

#include "arithmetic_path.h"

// computeFeaturesInto() on `path`: kFeaturesPathUnavailable where it cannot run here.
int32_t computeFeaturesOnPath(const int32_t* samples, int32_t count, int32_t rate,
                              ArithmeticPath path, float* block) noexcept;
