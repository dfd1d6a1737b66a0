#include "audio_conversion.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "unit_samples.h"

namespace {
constexpr int32_t kSampleBits = 8;         // the extraction keeps a sample's top 8 bits
constexpr int64_t kNarrowBound = 1 << 23;  // a 24-bit sample's magnitude, at most

// The depth a type gives its values when none is named: its width.
template <typename T>
constexpr int32_t widthOf() {
    return static_cast<int32_t>(sizeof(T) * 8);
}

// floor(v / 2^(bits - 8)) of a whole v of `bits` bits, exactly: every such v and power of two is
// a double, and so is the quotient before floor.
int8_t topByte(double v, int32_t bits) {
    return static_cast<int8_t>(std::floor(std::ldexp(v, kSampleBits - bits)));
}

// `bits` 0: the depth of the type.
template <typename T>
Conversion byType(const T* values, std::size_t count, int32_t bits, int8_t* out) {
    Conversion result;
    if constexpr (std::is_floating_point_v<T>) {
        if (bits == 0) {
            for (std::size_t i = 0; i < count; ++i) {
                const double x = values[i];
                if (std::isnan(x)) {
                    result.fault = ConversionFault::kNan;
                    result.index = i;
                    return result;
                }
                out[i] = static_cast<int8_t>(unitSample(x));
            }
            return result;
        }
    } else if constexpr (sizeof(T) > sizeof(int32_t)) {
        if (bits == 0) {
            result.fault = ConversionFault::kNeedsBits;
            return result;
        }
    } else {
        if (bits == 0) {
            constexpr int32_t kWidth = widthOf<T>();
            constexpr double kOffset =
                std::is_signed_v<T> ? 0.0 : static_cast<double>(int64_t{1} << (kWidth - 1));
            bool narrow = std::is_same_v<T, int32_t> && count > 0;
            bool nonzero = false;
            for (std::size_t i = 0; i < count; ++i) {
                const auto v = static_cast<int64_t>(values[i]);
                narrow = narrow && v >= -kNarrowBound && v < kNarrowBound;
                nonzero = nonzero || v != 0;
                out[i] = topByte(static_cast<double>(v) - kOffset, kWidth);
            }
            result.narrow = narrow && nonzero;
            return result;
        }
    }
    // A named depth: whole numbers of that many bits, unsigned types offset by half the range.
    const double span = static_cast<double>(int64_t{1} << (bits - 1));
    const double lowest = std::is_signed_v<T> ? -span : 0.0;
    const double highest = std::is_signed_v<T> ? span - 1.0 : 2.0 * span - 1.0;
    const double offset = std::is_signed_v<T> ? 0.0 : span;
    for (std::size_t i = 0; i < count; ++i) {
        const double v = static_cast<double>(values[i]);
        // Written so that NaN fails.
        if (!(v >= lowest && v <= highest && v == std::trunc(v))) {
            result.fault = ConversionFault::kNotWhole;
            result.index = i;
            return result;
        }
        out[i] = topByte(v - offset, bits);
    }
    return result;
}
}  // namespace

bool isUnsignedType(SampleType type) noexcept {
    return type == SampleType::kUint8 || type == SampleType::kUint16 ||
           type == SampleType::kUint32 || type == SampleType::kUint64;
}

Conversion convertAudio(const void* values, SampleType type, std::size_t count, bool depthGiven,
                        int32_t bits, int8_t* out) noexcept {
    if (depthGiven && (bits < 1 || bits > kMostDepthBits)) {
        Conversion result;
        result.fault = ConversionFault::kBadBits;
        return result;
    }
    const int32_t depth = depthGiven ? bits : 0;
    return withSampleType(type, [&](auto zero) {
        return byType(static_cast<const decltype(zero)*>(values), count, depth, out);
    });
}
