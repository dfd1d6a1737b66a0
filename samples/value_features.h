// Features straight from a host's values in their own element type: each stretch of values that
// the extraction asks for is checked and truncated into its buffer, so that no 32-bit copy of the
// whole input is made. Knows no host; the MEX and Python entry points both use it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_conversion.h"

// Room for a value in describeValue's form and its NUL.
constexpr std::size_t kValueTextCapacity = 32;

// Computes the features of values[0 ... count - 1], read as `type`, at a valid `rate` into a block
// of at least 39 x featureFrameCount(count, rate) floats, and checks every value, also those past
// the last frame. Returns T (>= 0; `found` says whether some sample wraps), kFeaturesSourceFailed
// when a value has no 32-bit sample (found.firstInvalid is the first one), or
// kFeaturesOutOfMemory. The block may hold partial results after a failure.
int32_t computeFeaturesFromValues(const void* values, SampleType type, int32_t count, int32_t rate,
                                  float* block, SampleScan& found) noexcept;

// Writes a value for a message: %.15g, and NaN and the infinities by name, as every C library
// spells them differently.
void describeValue(double value, char (&text)[kValueTextCapacity]) noexcept;
