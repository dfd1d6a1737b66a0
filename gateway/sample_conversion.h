// Host values into the extraction's inputs: each value truncated toward zero into a signed 32-bit
// integer. Knows no host: the gateway names the element type and hands over the raw values.
#pragma once

#include <cstddef>
#include <cstdint>

// The element types a wave may have.
enum class SampleType {
    kInt8,
    kUint8,
    kInt16,
    kUint16,
    kInt32,
    kUint32,
    kInt64,
    kUint64,
    kSingle,
    kDouble
};

// What a scan of the values found.
struct SampleScan {
    // Index of the first value with no 32-bit sample (NaN, infinite, or outside the signed 32-bit
    // range after truncation); the count when every value has one.
    std::size_t firstInvalid;
    // Whether some sample lies outside -128 ... 127, so that only its low 8 bits count.
    bool wraps;
};

// Checks values[0 ... count - 1], read as `type`.
SampleScan scanSamples(const void* values, SampleType type, std::size_t count) noexcept;

// Truncates values[0 ... count - 1], read as `type`, into samples; every value must have passed
// scanSamples.
void convertSamples(const void* values, SampleType type, std::size_t count,
                    int32_t* samples) noexcept;

// The value as a double, for messages.
double sampleValue(const void* values, SampleType type, std::size_t index) noexcept;

// Truncates a rate toward zero; false when it is NaN, infinite or outside the signed 32-bit range.
bool truncateRate(double value, int32_t& rate) noexcept;
