#include "sample_conversion.h"

#include <limits>
#include <type_traits>

// x86 builds check doubles two and singles four per SSE2 operation; the sanitizer build tests the
// plain loop.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(MFCC39_PORTABLE_PAIRS)
#include <emmintrin.h>
#define MFCC39_SSE2_SCAN 1
// x86 compilers that can build a function for AVX or AVX-512F inside a baseline build: the
// conversion then takes a register of those at a time where the processor has them.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define MFCC39_WIDE_SCAN 1
#endif
#endif

namespace {
constexpr int32_t kLowestUnwrapped = -128;  // samples from here ...
constexpr int32_t kHighestUnwrapped = 127;  // ... to here keep their value in the low 8 bits
// Floating-point audio lies within -kUnitBound ... kUnitBound.
constexpr double kUnitBound = 1.0;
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

// Whether a value lies within -1 ... 1, where floating-point audio lies.
template <typename T>
bool withinUnitRange(T value) noexcept {
    const double wide = value;
    return (wide >= -kUnitBound) & (wide <= kUnitBound);
}

// Whether some value is not a whole number, for values that all lie within -1 ... 1: there the
// whole numbers are -1, 0 and 1.
template <typename T>
bool holdsFraction(const T* values, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
        const double value = values[i];
        if ((value != 0.0) & (value > -kUnitBound) & (value < kUnitBound)) {
            return true;
        }
    }
    return false;
}

// Values checked per block: the checks run without branches over a block, so that they
// vectorise, and a block with an invalid value is searched again for the first one.
constexpr std::size_t kScanBlock = 4096;

struct BlockCheck {
    bool valid;       // every value has a sample
    bool wraps;       // some sample lies outside -128 ... 127
    bool withinUnit;  // the values are floating point and all lie within -1 ... 1
    double peak;      // the largest magnitude of a value, NaN passed over
};

// The largest magnitude of the values from `low` to `high`.
template <typename T>
double magnitude(T low, T high) noexcept {
    const double lowest = static_cast<double>(low);
    const double highest = static_cast<double>(high);
    return -lowest > highest ? -lowest : highest;
}

// The plain loop; it seeks whether the values lie within -1 ... 1 when kSeekUnit.
template <bool kSeekUnit, typename T>
BlockCheck plainCheck(const T* values, std::size_t count) noexcept {
    constexpr bool kUnit = kSeekUnit && std::is_floating_point_v<T>;
    unsigned valid = 1;
    unsigned wraps = 0;
    unsigned unit = kUnit ? 1 : 0;
    T low{};
    T high{};
    uint8_t byteMagnitude = 0;
    for (std::size_t i = 0; i < count; ++i) {
        valid &= static_cast<unsigned>(hasSample(values[i]));
        wraps |= static_cast<unsigned>(wrapsAround(values[i]));
        if constexpr (kUnit) {
            unit &= static_cast<unsigned>(withinUnitRange(values[i]));
        }
        if constexpr (std::is_same_v<T, int8_t>) {
            // SSE2 has the maximum of unsigned bytes, not of signed ones: a byte's magnitude fits.
            const auto size = static_cast<uint8_t>(values[i] < 0 ? -values[i] : values[i]);
            byteMagnitude = size > byteMagnitude ? size : byteMagnitude;
        } else {
            low = values[i] < low ? values[i] : low;  // a NaN compares false: passed over
            high = values[i] > high ? values[i] : high;
        }
    }
    if constexpr (std::is_same_v<T, int8_t>) {
        return BlockCheck{valid != 0, wraps != 0, unit != 0, static_cast<double>(byteMagnitude)};
    }
    return BlockCheck{valid != 0, wraps != 0, unit != 0, magnitude(low, high)};
}

template <typename T>
BlockCheck checkBlock(const T* values, std::size_t count) noexcept {
    return plainCheck<true>(values, count);
}

#if defined(MFCC39_SSE2_SCAN)
// The SSE2 operations of the range check on a register of doubles or of singles.
template <typename T>
struct Lanes;

template <>
struct Lanes<double> {
    using Vector = __m128d;
    static constexpr std::size_t kWidth = 2;
    static Vector zero() noexcept { return _mm_setzero_pd(); }
    static Vector load(const double* at) noexcept { return _mm_loadu_pd(at); }
    static Vector broadcast(double value) noexcept { return _mm_set1_pd(value); }
    static Vector lower(Vector a, Vector b) noexcept { return _mm_min_pd(a, b); }
    static Vector higher(Vector a, Vector b) noexcept { return _mm_max_pd(a, b); }
    static Vector unordered(Vector a) noexcept { return _mm_cmpunord_pd(a, a); }
    static Vector either(Vector a, Vector b) noexcept { return _mm_or_pd(a, b); }
    static bool any(Vector a) noexcept { return _mm_movemask_pd(a) != 0; }
    static double lowest(Vector a) noexcept {
        return _mm_cvtsd_f64(_mm_min_sd(a, _mm_unpackhi_pd(a, a)));
    }
    static double highest(Vector a) noexcept {
        return _mm_cvtsd_f64(_mm_max_sd(a, _mm_unpackhi_pd(a, a)));
    }
};

template <>
struct Lanes<float> {
    using Vector = __m128;
    static constexpr std::size_t kWidth = 4;
    static Vector zero() noexcept { return _mm_setzero_ps(); }
    static Vector load(const float* at) noexcept { return _mm_loadu_ps(at); }
    static Vector broadcast(float value) noexcept { return _mm_set1_ps(value); }
    static Vector lower(Vector a, Vector b) noexcept { return _mm_min_ps(a, b); }
    static Vector higher(Vector a, Vector b) noexcept { return _mm_max_ps(a, b); }
    static Vector unordered(Vector a) noexcept { return _mm_cmpunord_ps(a, a); }
    static Vector either(Vector a, Vector b) noexcept { return _mm_or_ps(a, b); }
    static bool any(Vector a) noexcept { return _mm_movemask_ps(a) != 0; }
    static double lowest(Vector a) noexcept {
        const Vector half = _mm_min_ps(a, _mm_movehl_ps(a, a));
        return static_cast<double>(_mm_cvtss_f32(_mm_min_ss(half, _mm_shuffle_ps(half, half, 1))));
    }
    static double highest(Vector a) noexcept {
        const Vector half = _mm_max_ps(a, _mm_movehl_ps(a, a));
        return static_cast<double>(_mm_cvtss_f32(_mm_max_ss(half, _mm_shuffle_ps(half, half, 1))));
    }
};

// The lowest and highest value of a run, lane by lane, and whether one was NaN (which the
// minimum and maximum operations pass over).
template <typename T>
struct LaneRange {
    using L = Lanes<T>;
    typename L::Vector low;
    typename L::Vector high;
    typename L::Vector unordered;

    void add(typename L::Vector value) noexcept {
        low = L::lower(low, value);
        high = L::higher(high, value);
        unordered = L::either(unordered, L::unordered(value));
    }
    void add(const LaneRange& other) noexcept {
        low = L::lower(low, other.low);
        high = L::higher(high, other.high);
        unordered = L::either(unordered, other.unordered);
    }
};

// The compiler does not vectorise the plain loop over doubles, nor over singles once they are
// widened for the tests. Values whose truncation lies within -128 ... 127, the usual input, fit
// 32 bits too, so the lowest and highest value, a register of values per operation, settle a
// block of them and tell whether it lies within -1 ... 1; any other block takes the plain loop.
// Two ranges advance side by side, so that each chain of minimum and maximum operations waits on
// its own last step. Zero, where they start, is within every range tested.
template <typename T>
BlockCheck rangeCheck(const T* values, std::size_t count) noexcept {
    using L = Lanes<T>;
    LaneRange<T> first{L::zero(), L::zero(), L::zero()};
    LaneRange<T> second = first;
    std::size_t i = 0;
    for (; i + 2 * L::kWidth <= count; i += 2 * L::kWidth) {
        first.add(L::load(values + i));
        second.add(L::load(values + i + L::kWidth));
    }
    for (; i < count; ++i) {  // fewer than two registers' worth
        first.add(L::broadcast(values[i]));
    }
    first.add(second);
    const double low = L::lowest(first.low);
    const double high = L::highest(first.high);
    if (!L::any(first.unordered) && low > static_cast<double>(kLowestUnwrapped - 1) &&
        high < static_cast<double>(kHighestUnwrapped + 1)) {
        return BlockCheck{true, false, low >= -kUnitBound && high <= kUnitBound,
                          magnitude(low, high)};
    }
    // A value beyond -129 ... 128, so not within -1 ... 1, or NaN, which makes the block invalid.
    return plainCheck<false>(values, count);
}

template <>
BlockCheck checkBlock(const double* values, std::size_t count) noexcept {
    return rangeCheck(values, count);
}

template <>
BlockCheck checkBlock(const float* values, std::size_t count) noexcept {
    return rangeCheck(values, count);
}

// The lowest and the highest of some values, and whether one was NaN (which the minimum and
// maximum operations pass over); zero, where they start, is within every range tested.
struct ValueRange {
    double low = 0.0;
    double high = 0.0;
    bool unordered = false;

    void add(const ValueRange& other) noexcept {
        low = other.low < low ? other.low : low;
        high = other.high > high ? other.high : high;
        unordered = unordered || other.unordered;
    }
};

// What the lowest and highest value of a block tell, when none is NaN (every value then lies
// between them): whether every value has a sample, whether some wraps or all lie within -1 ... 1,
// and the largest magnitude.
BlockCheck checkOfRange(const ValueRange& range) noexcept {
    const bool valid = !range.unordered && range.low > kBelowInt32 && range.high < kAboveInt32;
    return BlockCheck{valid,
                      range.low <= static_cast<double>(kLowestUnwrapped - 1) ||
                          range.high >= static_cast<double>(kHighestUnwrapped + 1),
                      range.low >= -kUnitBound && range.high <= kUnitBound,
                      magnitude(range.low, range.high)};
}

// The range of values[0 ... count - 1], each truncated into samples on the way, a register of
// values per operation. The truncation's instruction gives a fixed value for a value with no
// sample, which only an invalid block holds, whose samples hold nothing of use.
ValueRange rangeAndConvert(const double* values, std::size_t count, int32_t* samples) noexcept {
    __m128d low = _mm_setzero_pd();
    __m128d high = low;
    __m128d low2 = low;
    __m128d high2 = low;
    __m128d unordered = low;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d a = _mm_loadu_pd(values + i);
        const __m128d b = _mm_loadu_pd(values + i + 2);
        low = _mm_min_pd(low, a);
        high = _mm_max_pd(high, a);
        low2 = _mm_min_pd(low2, b);
        high2 = _mm_max_pd(high2, b);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i),
                         _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)));
    }
    for (; i < count; ++i) {  // fewer than four
        const __m128d a = _mm_set1_pd(values[i]);
        low = _mm_min_pd(low, a);
        high = _mm_max_pd(high, a);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(a, a));
        samples[i] = _mm_cvttsd_si32(a);
    }
    using L = Lanes<double>;
    return ValueRange{L::lowest(_mm_min_pd(low, low2)), L::highest(_mm_max_pd(high, high2)),
                      L::any(unordered)};
}

ValueRange rangeAndConvert(const float* values, std::size_t count, int32_t* samples) noexcept {
    __m128 low = _mm_setzero_ps();
    __m128 high = low;
    __m128 low2 = low;
    __m128 high2 = low;
    __m128 unordered = low;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_loadu_ps(values + i);
        const __m128 b = _mm_loadu_ps(values + i + 4);
        low = _mm_min_ps(low, a);
        high = _mm_max_ps(high, a);
        low2 = _mm_min_ps(low2, b);
        high2 = _mm_max_ps(high2, b);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_cvttps_epi32(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i + 4), _mm_cvttps_epi32(b));
    }
    for (; i < count; ++i) {  // fewer than eight
        const __m128 a = _mm_set1_ps(values[i]);
        low = _mm_min_ps(low, a);
        high = _mm_max_ps(high, a);
        unordered = _mm_or_ps(unordered, _mm_cmpunord_ps(a, a));
        samples[i] = _mm_cvttss_si32(a);
    }
    using L = Lanes<float>;
    return ValueRange{L::lowest(_mm_min_ps(low, low2)), L::highest(_mm_max_ps(high, high2)),
                      L::any(unordered)};
}

#if defined(MFCC39_WIDE_SCAN)
// rangeAndConvert() a register of AVX or AVX-512F at a time, the values left over by SSE2's.
__attribute__((target("avx"))) ValueRange rangeAndConvertAvx(const double* values,
                                                             std::size_t count,
                                                             int32_t* samples) noexcept {
    __m256d low = _mm256_setzero_pd();
    __m256d high = low;
    __m256d unordered = low;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256d a = _mm256_loadu_pd(values + i);
        low = _mm256_min_pd(low, a);
        high = _mm256_max_pd(high, a);
        unordered = _mm256_or_pd(unordered, _mm256_cmp_pd(a, a, _CMP_UNORD_Q));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm256_cvttpd_epi32(a));
    }
    using L = Lanes<double>;
    ValueRange range{
        L::lowest(_mm_min_pd(_mm256_castpd256_pd128(low), _mm256_extractf128_pd(low, 1))),
        L::highest(_mm_max_pd(_mm256_castpd256_pd128(high), _mm256_extractf128_pd(high, 1))),
        _mm256_movemask_pd(unordered) != 0};
    range.add(rangeAndConvert(values + i, count - i, samples + i));
    return range;
}

__attribute__((target("avx"))) ValueRange rangeAndConvertAvx(const float* values, std::size_t count,
                                                             int32_t* samples) noexcept {
    __m256 low = _mm256_setzero_ps();
    __m256 high = low;
    __m256 unordered = low;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 a = _mm256_loadu_ps(values + i);
        low = _mm256_min_ps(low, a);
        high = _mm256_max_ps(high, a);
        unordered = _mm256_or_ps(unordered, _mm256_cmp_ps(a, a, _CMP_UNORD_Q));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i), _mm256_cvttps_epi32(a));
    }
    using L = Lanes<float>;
    ValueRange range{
        L::lowest(_mm_min_ps(_mm256_castps256_ps128(low), _mm256_extractf128_ps(low, 1))),
        L::highest(_mm_max_ps(_mm256_castps256_ps128(high), _mm256_extractf128_ps(high, 1))),
        _mm256_movemask_ps(unordered) != 0};
    range.add(rangeAndConvert(values + i, count - i, samples + i));
    return range;
}

// GCC 12's AVX-512 intrinsics start from an undefined register (`__m512d __Y = __Y;`) that it
// then warns of as uninitialised where they are inlined; the warning is for that idiom alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx512f"))) ValueRange rangeAndConvertAvx512(const double* values,
                                                                    std::size_t count,
                                                                    int32_t* samples) noexcept {
    __m512d low = _mm512_setzero_pd();
    __m512d high = low;
    __mmask8 unordered = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m512d a = _mm512_loadu_pd(values + i);
        low = _mm512_min_pd(low, a);
        high = _mm512_max_pd(high, a);
        unordered = static_cast<__mmask8>(unordered | _mm512_cmp_pd_mask(a, a, _CMP_UNORD_Q));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + i), _mm512_cvttpd_epi32(a));
    }
    ValueRange range{_mm512_reduce_min_pd(low), _mm512_reduce_max_pd(high), unordered != 0};
    range.add(rangeAndConvert(values + i, count - i, samples + i));
    return range;
}

__attribute__((target("avx512f"))) ValueRange rangeAndConvertAvx512(const float* values,
                                                                    std::size_t count,
                                                                    int32_t* samples) noexcept {
    __m512 low = _mm512_setzero_ps();
    __m512 high = low;
    __mmask16 unordered = 0;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 a = _mm512_loadu_ps(values + i);
        low = _mm512_min_ps(low, a);
        high = _mm512_max_ps(high, a);
        unordered = static_cast<__mmask16>(unordered | _mm512_cmp_ps_mask(a, a, _CMP_UNORD_Q));
        _mm512_storeu_si512(samples + i, _mm512_cvttps_epi32(a));
    }
    ValueRange range{static_cast<double>(_mm512_reduce_min_ps(low)),
                     static_cast<double>(_mm512_reduce_max_ps(high)), unordered != 0};
    range.add(rangeAndConvert(values + i, count - i, samples + i));
    return range;
}
#pragma GCC diagnostic pop
#endif

// rangeAndConvert() in registers of `width`.
template <typename T>
ValueRange rangeAndConvertOf(ScanWidth width, const T* values, std::size_t count,
                             int32_t* samples) noexcept {
#if defined(MFCC39_WIDE_SCAN)
    if (width == ScanWidth::kAvx512) {
        return rangeAndConvertAvx512(values, count, samples);
    }
    if (width == ScanWidth::kAvx) {
        return rangeAndConvertAvx(values, count, samples);
    }
#endif
    static_cast<void>(width);
    return rangeAndConvert(values, count, samples);
}
#endif

// checkBlock() and the truncation of every value into samples: a pass for each, the block still
// in cache for the second; in one pass, a register of values per operation, where
// rangeAndConvert() has them.
template <typename T>
BlockCheck checkAndConvertBlock(ScanWidth width, const T* values, std::size_t count,
                                int32_t* samples) noexcept {
#if defined(MFCC39_SSE2_SCAN)
    if constexpr (std::is_floating_point_v<T>) {
        return checkOfRange(rangeAndConvertOf(width, values, count, samples));
    }
#endif
    static_cast<void>(width);
    const BlockCheck check = checkBlock(values, count);
    if (check.valid) {
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = static_cast<int32_t>(values[i]);
        }
    }
    return check;
}

// Checks every value and, when kConvert, truncates it into samples block by block, so that the
// values are read from memory once.
template <bool kConvert, typename T>
SampleScan scan(const T* values, std::size_t first, std::size_t count, int32_t* samples,
                ScanWidth width) noexcept {
    SampleScan result{first + count, false, std::is_floating_point_v<T>, false, 0.0};
    values += first;
    for (std::size_t start = 0; start < count; start += kScanBlock) {
        const std::size_t end = count - start > kScanBlock ? start + kScanBlock : count;
        BlockCheck check;
        if constexpr (kConvert) {
            check = checkAndConvertBlock(width, values + start, end - start, samples + start);
        } else {
            check = checkBlock(values + start, end - start);
        }
        if (!check.valid) {
            std::size_t i = start;
            while (hasSample(values[i])) {
                ++i;
            }
            result.firstInvalid = first + i;
            return result;
        }
        result.wraps = result.wraps || check.wraps;
        result.withinUnit = result.withinUnit && check.withinUnit;
        result.peak = check.peak > result.peak ? check.peak : result.peak;
        if constexpr (std::is_floating_point_v<T>) {
            // Sought while the values may still be unscaled audio; the block is still in cache.
            if (result.withinUnit && !result.unscaled) {
                result.unscaled = holdsFraction(values + start, end - start);
            }
            result.unscaled = result.unscaled && result.withinUnit;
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
        return scan<false>(typed, first, count, nullptr, ScanWidth::kSse2);
    });
}

SampleScan convertSamples(const void* values, SampleType type, std::size_t first, std::size_t count,
                          int32_t* samples) noexcept {
    return convertSamplesIn(widestScanWidth(), values, type, first, count, samples);
}

SampleScan convertSamplesIn(ScanWidth width, const void* values, SampleType type, std::size_t first,
                            std::size_t count, int32_t* samples) noexcept {
    return dispatch(values, type, [first, count, samples, width](auto typed) {
        return scan<true>(typed, first, count, samples, width);
    });
}

bool scanWidthRuns(ScanWidth width) noexcept {
    switch (width) {
        case ScanWidth::kSse2:
            return true;
#if defined(MFCC39_WIDE_SCAN)
        case ScanWidth::kAvx:
            return __builtin_cpu_supports("avx");
        case ScanWidth::kAvx512:
            return __builtin_cpu_supports("avx512f");
#endif
        default:
            return false;
    }
}

ScanWidth widestScanWidth() noexcept {
    return scanWidthRuns(ScanWidth::kAvx512) ? ScanWidth::kAvx512
           : scanWidthRuns(ScanWidth::kAvx)  ? ScanWidth::kAvx
                                             : ScanWidth::kSse2;
}

void addScanFlags(SampleScan& total, const SampleScan& following) noexcept {
    total.wraps = total.wraps || following.wraps;
    total.peak = following.peak > total.peak ? following.peak : total.peak;
    total.unscaled =
        (total.unscaled || following.unscaled) && total.withinUnit && following.withinUnit;
    total.withinUnit = total.withinUnit && following.withinUnit;
}

double sampleValue(const void* values, SampleType type, std::size_t index) noexcept {
    return dispatch(values, type,
                    [index](auto typed) { return static_cast<double>(typed[index]); });
}

bool truncateRate(double value, int32_t& rate) noexcept {
    return toSample(value, rate);
}
