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

// Calls action(T{}) with T the C++ type of `type`'s values, and returns what it returns: the one
// list of the ten element types, for the conversion here and for the tests' stand-in host.
template <typename Action>
auto withSampleType(SampleType type, Action&& action) {
    switch (type) {
        case SampleType::kInt8:
            return action(int8_t{});
        case SampleType::kUint8:
            return action(uint8_t{});
        case SampleType::kInt16:
            return action(int16_t{});
        case SampleType::kUint16:
            return action(uint16_t{});
        case SampleType::kInt32:
            return action(int32_t{});
        case SampleType::kUint32:
            return action(uint32_t{});
        case SampleType::kInt64:
            return action(int64_t{});
        case SampleType::kUint64:
            return action(uint64_t{});
        case SampleType::kSingle:
            return action(float{});
        case SampleType::kDouble:
            break;
    }
    return action(double{});
}

// What a scan of the values found.
struct SampleScan {
    // Index of the first value with no 32-bit sample (NaN, infinite, or outside the signed 32-bit
    // range after truncation); the end of the scanned values when every value has one.
    std::size_t firstInvalid;
    // Whether some sample lies outside -128 ... 127, so that only its low 8 bits count.
    bool wraps;
    // Whether the values are floating point and every one lies within -1 ... 1 (true for no
    // values of a floating-point type).
    bool withinUnit;
    // Whether withinUnit holds and some value is not a whole number: floating-point audio passed
    // without scaling, whose samples nearly all truncate to zero. Never for integer types, nor
    // for whole numbers such as a wave of -1, 0 and 1.
    bool unscaled;
    // The largest magnitude of the values scanned, before truncation (0 for none): its truncation
    // is the wave's peak when no sample wraps. NaN is passed over.
    double peak;
};

// Checks values[first ... first + count - 1], read as `type`; an invalid index counts from
// values[0], and firstInvalid is first + count when every value has a sample.
SampleScan scanSamples(const void* values, SampleType type, std::size_t first,
                       std::size_t count) noexcept;

// Checks values[first ... first + count - 1] as scanSamples does, and truncates each into
// samples[0 ... count - 1] on the way; from the block of an invalid value on, samples hold
// nothing of use.
SampleScan convertSamples(const void* values, SampleType type, std::size_t first, std::size_t count,
                          int32_t* samples) noexcept;

// The registers a conversion takes floating-point values in: SSE2 on x86 (elsewhere, and in the
// portable build, a plain loop whatever the width), AVX and AVX-512F where the processor has
// them. Every width gives the same scan and samples.
enum class ScanWidth { kSse2, kAvx, kAvx512 };

// Whether this build and processor run `width`, and the widest they run, which convertSamples
// takes.
bool scanWidthRuns(ScanWidth width) noexcept;
ScanWidth widestScanWidth() noexcept;

// convertSamples() in registers of `width`, which must run here (for comparing the widths).
SampleScan convertSamplesIn(ScanWidth width, const void* values, SampleType type, std::size_t first,
                            std::size_t count, int32_t* samples) noexcept;

// Adds to `total`, the scan of some values, what `following` found in the values right after
// them, so that its flags and peak are those of all of them; firstInvalid is left as it is. The
// flags of no values, to start a total from: wraps false, withinUnit true, unscaled false, peak 0.
void addScanFlags(SampleScan& total, const SampleScan& following) noexcept;

// The value as a double, for messages.
double sampleValue(const void* values, SampleType type, std::size_t index) noexcept;

// Truncates a rate toward zero; false when it is NaN, infinite or outside the signed 32-bit range.
bool truncateRate(double value, int32_t& rate) noexcept;
