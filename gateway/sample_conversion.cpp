#include "sample_conversion.h"

#include <limits>
#include <type_traits>

namespace {
constexpr int32_t kLowestUnwrapped = -128;  // samples from here ...
constexpr int32_t kHighestUnwrapped = 127;  // ... to here keep their value in the low 8 bits
// Bounds, exclusive, of the doubles whose truncation fits a signed 32-bit integer; both exact.
constexpr double kBelowInt32 = -2147483649.0;
constexpr double kAboveInt32 = 2147483648.0;

// Truncates one value toward zero; false when it has no signed 32-bit result.
template <typename T>
bool toSample(T value, int32_t& sample) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        // Written so that NaN fails both comparisons.
        const double wide = value;
        if (!(wide > kBelowInt32 && wide < kAboveInt32)) {
            return false;
        }
    } else if constexpr (std::numeric_limits<T>::digits > std::numeric_limits<int32_t>::digits) {
        if constexpr (std::is_signed_v<T>) {
            if (value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max()) {
                return false;
            }
        } else {
            if (value > static_cast<T>(std::numeric_limits<int32_t>::max())) {
                return false;
            }
        }
    }
    sample = static_cast<int32_t>(value);
    return true;
}

// Whether a value has a signed 32-bit sample: the same test as toSample, without branches.
template <typename T>
bool hasSample(T value) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        const double wide = value;
        return (wide > kBelowInt32) & (wide < kAboveInt32);
    } else if constexpr (std::numeric_limits<T>::digits > std::numeric_limits<int32_t>::digits) {
        if constexpr (std::is_signed_v<T>) {
            return (value >= std::numeric_limits<int32_t>::min()) &
                   (value <= std::numeric_limits<int32_t>::max());
        } else {
            return value <= static_cast<T>(std::numeric_limits<int32_t>::max());
        }
    } else {
        return true;
    }
}

// Whether a value's truncation lies outside -128 ... 127. For a fraction, truncation toward zero
// passes -128 only from -129 down and 127 only from 128 up.
template <typename T>
bool wrapsAround(T value) noexcept {
    if constexpr (std::is_floating_point_v<T>) {
        const double wide = value;
        return (wide <= static_cast<double>(kLowestUnwrapped - 1)) |
               (wide >= static_cast<double>(kHighestUnwrapped + 1));
    } else if constexpr (std::is_signed_v<T>) {
        return (value < kLowestUnwrapped) | (value > kHighestUnwrapped);
    } else {
        return value > static_cast<T>(kHighestUnwrapped);
    }
}

// Values checked per block: the checks run without branches over a block, so that they
// vectorise, and a block with an invalid value is searched again for the first one.
constexpr std::size_t kScanBlock = 4096;

// Checks every value and, when kConvert, truncates it into samples block by block, while the
// block is still in cache, so that the values are read from memory once.
template <bool kConvert, typename T>
SampleScan scan(const T* values, std::size_t first, std::size_t count, int32_t* samples) noexcept {
    SampleScan result{first + count, false};
    values += first;
    for (std::size_t start = 0; start < count; start += kScanBlock) {
        const std::size_t end = count - start > kScanBlock ? start + kScanBlock : count;
        unsigned valid = 1;
        unsigned wraps = 0;
        for (std::size_t i = start; i < end; ++i) {
            valid &= static_cast<unsigned>(hasSample(values[i]));
            wraps |= static_cast<unsigned>(wrapsAround(values[i]));
        }
        if (valid == 0) {
            std::size_t i = start;
            while (hasSample(values[i])) {
                ++i;
            }
            result.firstInvalid = first + i;
            return result;
        }
        result.wraps = result.wraps || wraps != 0;
        if constexpr (kConvert) {
            // The block is valid, so every truncation is in range; it is still in cache.
            for (std::size_t i = start; i < end; ++i) {
                samples[i] = static_cast<int32_t>(values[i]);
            }
        }
    }
    return result;
}

// Calls action(typed pointer) for the values read as `type`.
template <typename Action>
auto dispatch(const void* values, SampleType type, Action action) noexcept {
    switch (type) {
        case SampleType::kInt8:
            return action(static_cast<const int8_t*>(values));
        case SampleType::kUint8:
            return action(static_cast<const uint8_t*>(values));
        case SampleType::kInt16:
            return action(static_cast<const int16_t*>(values));
        case SampleType::kUint16:
            return action(static_cast<const uint16_t*>(values));
        case SampleType::kInt32:
            return action(static_cast<const int32_t*>(values));
        case SampleType::kUint32:
            return action(static_cast<const uint32_t*>(values));
        case SampleType::kInt64:
            return action(static_cast<const int64_t*>(values));
        case SampleType::kUint64:
            return action(static_cast<const uint64_t*>(values));
        case SampleType::kSingle:
            return action(static_cast<const float*>(values));
        case SampleType::kDouble:
            break;
    }
    return action(static_cast<const double*>(values));
}
}  // namespace

SampleScan scanSamples(const void* values, SampleType type, std::size_t first,
                       std::size_t count) noexcept {
    return dispatch(values, type, [first, count](auto typed) {
        return scan<false>(typed, first, count, nullptr);
    });
}

SampleScan convertSamples(const void* values, SampleType type, std::size_t first, std::size_t count,
                          int32_t* samples) noexcept {
    return dispatch(values, type, [first, count, samples](auto typed) {
        return scan<true>(typed, first, count, samples);
    });
}

double sampleValue(const void* values, SampleType type, std::size_t index) noexcept {
    return dispatch(values, type,
                    [index](auto typed) { return static_cast<double>(typed[index]); });
}

bool truncateRate(double value, int32_t& rate) noexcept {
    return toSample(value, rate);
}
