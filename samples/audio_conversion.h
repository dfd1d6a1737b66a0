// Audio in memory to the 8-bit values the extraction takes, by its element type: the rule that
// mfcc39_convert and mfcc39.convert share, and that reading a file applies too.
//
//   floating point, in -1 ... 1             min(max(floor(x * 128), -128), 127); NaN has none
//   int8, int16, int32 (b bits)             floor(v / 2^(b - 8)), the top 8 bits
//   uint8, uint16, uint32, offset by 2^(b-1)  floor((v - 2^(b - 1)) / 2^(b - 8))
//   int64, uint64                           only with a depth
//   any type with a depth of b = 1 ... 32   whole numbers of b bits (unsigned types offset by
//                                           2^(b - 1)), as above
#pragma once

#include <cstddef>
#include <cstdint>

#include "sample_conversion.h"

// Most bits a depth may name.
constexpr int32_t kMostDepthBits = 32;

enum class ConversionFault {
    kNone,
    kNan,        // a floating-point value without a depth is NaN
    kNeedsBits,  // int64 or uint64 without a depth
    kNotWhole,   // with a depth, a value that is not a whole number of that many bits
    kBadBits,    // a depth outside 1 ... 32
};

struct Conversion {
    ConversionFault fault = ConversionFault::kNone;
    std::size_t index = 0;  // the first value at fault
    // int32 without a depth, some value nonzero and every one within -2^23 ... 2^23 - 1, as a
    // 24-bit read at 24-bit scale gives: its top 8 bits are nearly all 0.
    bool narrow = false;
};

// Converts values[0 ... count - 1], read as `type`, into out[0 ... count - 1], of the depth
// `bits` when `depthGiven`, otherwise by the type. `out` is not written past a fault.
Conversion convertAudio(const void* values, SampleType type, std::size_t count, bool depthGiven,
                        int32_t bits, int8_t* out) noexcept;

// Whether `type`'s values are unsigned, offset by half their range.
bool isUnsignedType(SampleType type) noexcept;
