#include "sample_conversion.h"

#include <limits>
#include <type_traits>

// x86 builds check doubles two per SSE2 operation; the sanitizer build tests the plain loop.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(MFCC39_PORTABLE_PAIRS)
#include <emmintrin.h>
#define MFCC39_SSE2_SCAN 1
#endif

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
            // Constants, not calls, on the right: clang takes a call beside & for a mistaken &&.
            constexpr T kLowest = std::numeric_limits<int32_t>::min();
            constexpr T kHighest = std::numeric_limits<int32_t>::max();
            return (value >= kLowest) & (value <= kHighest);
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

struct BlockCheck {
    bool valid;  // every value has a sample
    bool wraps;  // some sample lies outside -128 ... 127
};

template <typename T>
BlockCheck plainCheck(const T* values, std::size_t count) noexcept {
    unsigned valid = 1;
    unsigned wraps = 0;
    for (std::size_t i = 0; i < count; ++i) {
        valid &= static_cast<unsigned>(hasSample(values[i]));
        wraps |= static_cast<unsigned>(wrapsAround(values[i]));
    }
    return BlockCheck{valid != 0, wraps != 0};
}

template <typename T>
BlockCheck checkBlock(const T* values, std::size_t count) noexcept {
    return plainCheck(values, count);
}

#if defined(MFCC39_SSE2_SCAN)
// The compiler does not vectorise the plain loop over doubles. Values whose truncation lies
// within -128 ... 127, the usual input, fit 32 bits too, so one test of that range, two values
// per operation, settles a block of them; any other block takes the plain loop.
template <>
BlockCheck checkBlock(const double* values, std::size_t count) noexcept {
    const __m128d below = _mm_set1_pd(static_cast<double>(kLowestUnwrapped - 1));
    const __m128d above = _mm_set1_pd(static_cast<double>(kHighestUnwrapped + 1));
    // NaN fails both comparisons.
    __m128d inside = _mm_cmpeq_pd(below, below);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128d value = _mm_loadu_pd(values + i);
        inside =
            _mm_and_pd(inside, _mm_and_pd(_mm_cmpgt_pd(value, below), _mm_cmplt_pd(value, above)));
    }
    bool unwrapped = _mm_movemask_pd(inside) == 3;
    if (i < count) {
        unwrapped = unwrapped && hasSample(values[i]) && !wrapsAround(values[i]);
    }
    return unwrapped ? BlockCheck{true, false} : plainCheck(values, count);
}
#endif

// Checks every value and, when kConvert, truncates it into samples block by block, while the
// block is still in cache, so that the values are read from memory once.
template <bool kConvert, typename T>
SampleScan scan(const T* values, std::size_t first, std::size_t count, int32_t* samples) noexcept {
    SampleScan result{first + count, false};
    values += first;
    for (std::size_t start = 0; start < count; start += kScanBlock) {
        const std::size_t end = count - start > kScanBlock ? start + kScanBlock : count;
        const BlockCheck check = checkBlock(values + start, end - start);
        if (!check.valid) {
            std::size_t i = start;
            while (hasSample(values[i])) {
                ++i;
            }
            result.firstInvalid = first + i;
            return result;
        }
        result.wraps = result.wraps || check.wraps;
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
    return withSampleType(type, [values, &action](auto zero) {
        return action(static_cast<const decltype(zero)*>(values));
    });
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
