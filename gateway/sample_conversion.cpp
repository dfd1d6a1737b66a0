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

template <typename T>
SampleScan scan(const T* values, std::size_t count) noexcept {
    SampleScan result{count, false};
    for (std::size_t i = 0; i < count; ++i) {
        int32_t sample = 0;
        if (!toSample(values[i], sample)) {
            result.firstInvalid = i;
            return result;
        }
        result.wraps = result.wraps || sample < kLowestUnwrapped || sample > kHighestUnwrapped;
    }
    return result;
}

template <typename T>
void convert(const T* values, std::size_t count, int32_t* samples) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        toSample(values[i], samples[i]);
    }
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

SampleScan scanSamples(const void* values, SampleType type, std::size_t count) noexcept {
    return dispatch(values, type, [count](auto typed) { return scan(typed, count); });
}

void convertSamples(const void* values, SampleType type, std::size_t count,
                    int32_t* samples) noexcept {
    dispatch(values, type, [count, samples](auto typed) { convert(typed, count, samples); });
}

double sampleValue(const void* values, SampleType type, std::size_t index) noexcept {
    return dispatch(values, type,
                    [index](auto typed) { return static_cast<double>(typed[index]); });
}

bool truncateRate(double value, int32_t& rate) noexcept {
    return toSample(value, rate);
}
