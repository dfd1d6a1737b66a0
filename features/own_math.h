// The extraction's own cos, sin and log, where the platform's C library must not decide a kept
// bit. They are evaluated in double-double arithmetic (about 104 bits) and rounded once to double:
// plain double operations only, hence the same result on every IEEE-754 platform built without
// contraction.
//
// Correct rounding holds wherever the double-double value does not fall within its error of a
// rounding boundary; the tests prove it against a multiple-precision reference for every argument
// the extraction gives these functions: every table argument at every rate, and every float whose
// log logAsFloat hands to tableLog.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// cos x, for |x| < 2^20 (the tables' angles are below 40).
double tableCos(double x) noexcept;

// sin x, for |x| < 2^20.
double tableSin(double x) noexcept;

// values[i] = cos((i + 1/2) theta) for i = 0 ... count - 1, the products exact: as tableCos of
// each, for a few dozen steps, at a fraction of the cost.
void tableHalfOddCosines(double theta, int32_t count, double* values) noexcept;

// The natural logarithm of x, for finite x > 0.
double tableLog(double x) noexcept;

// The own log of a float, in double precision from basic operations alone, for the per-frame logs
// (ownLog): x = m 2^e with m in [1, 2) taken from the float's bits; the table entry of the interval
// [1 + j / 128, 1 + (j + 1) / 128) that holds m gives a float `inverse` near 1 / m, so that
// r = m inverse - 1 is exact and |r| < 2^-7, and -ln(2^a inverse) to about 106 bits as hi + lo,
// a being 1 from j = 53 on (m above sqrt 2, which counts toward the next power of two, so that no
// term cancels near x = 1; the intervals next to 1 have the inverses 1 and 1/2, and hi = lo = 0).
// Then ln x = (e + a) ln 2 - ln(2^a inverse) + ln(1 + r), the last by its series to r^9.
struct OwnLogEntry {
    double inverse;
    double hi;
    double lo;
};
constexpr int32_t kOwnLogIntervals = 128;
extern const OwnLogEntry kOwnLogTable[kOwnLogIntervals];

// What ownLog takes of a float x >= 2^-126 (a normal float): its significand m, its exponent
// (with the entry's a), and the entry of m's interval.
struct OwnLogOperands {
    double significand;
    double exponent;
    const OwnLogEntry* entry;
};

// The pieces of a float's bits that ownLogOperands takes apart (vector code takes them so too).
constexpr int kOwnLogFractionBits = 23;
constexpr int kOwnLogIntervalShift = kOwnLogFractionBits - 7;  // the top 7 fraction bits
constexpr uint32_t kOwnLogIntervalMask = kOwnLogIntervals - 1;
constexpr uint32_t kOwnLogFraction = (uint32_t{1} << kOwnLogFractionBits) - 1;
constexpr uint32_t kOwnLogOneBits = 0x3f800000u;  // 1.0f: the exponent of a significand in [1, 2)
constexpr int32_t kOwnLogBias = 127;
constexpr uint32_t kOwnLogAboveRootTwo = 53;  // the first interval above sqrt 2

inline OwnLogOperands ownLogOperands(float x) noexcept {
    constexpr int kFractionBits = kOwnLogFractionBits;
    constexpr int kIntervalShift = kOwnLogIntervalShift;
    constexpr uint32_t kFraction = kOwnLogFraction;
    constexpr uint32_t kOneBits = kOwnLogOneBits;
    constexpr int32_t kBias = kOwnLogBias;
    constexpr uint32_t kAboveRootTwo = kOwnLogAboveRootTwo;
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t interval = (bits & kFraction) >> kIntervalShift;
    const uint32_t significandBits = (bits & kFraction) | kOneBits;
    float significand = 0.0f;
    std::memcpy(&significand, &significandBits, sizeof significand);
    const auto exponent =
        static_cast<int32_t>(bits >> kFractionBits) - kBias + (interval >= kAboveRootTwo ? 1 : 0);
    return OwnLogOperands{static_cast<double>(significand), static_cast<double>(exponent),
                          &kOwnLogTable[interval]};
}

// ln x from ownLogOperands' values, for T a double or a vector of doubles (one x to each lane, the
// same operations in each), into `log`: within 2 ulps of the exact log, as frame_log_study
// measures for every normal float. Taken and given by reference, so that a vector of any width
// crosses no call.
#if defined(__GNUC__)
#define MFCC39_OWN_LOG_INLINE inline __attribute__((always_inline))  // into vector code too
#else
#define MFCC39_OWN_LOG_INLINE inline
#endif
template <typename T>
MFCC39_OWN_LOG_INLINE void ownLog(const T& significand, const T& exponent, const T& inverse,
                                  const T& hi, const T& lo, T& log) noexcept {
    constexpr double kLn2Hi = 0x1.62e42fefa3a00p-1;    // ln 2 in 44 bits: times any exponent, exact
    constexpr double kLn2Lo = -0x1.0ca86c3898d00p-49;  // the rest of ln 2
    // The series of ln(1 + r) from r^2 on: (-1)^(k + 1) / k for k = 2 ... 9.
    constexpr double kSeries[] = {-0x1p-1,
                                  0x1.5555555555555p-2,
                                  -0x1p-2,
                                  0x1.999999999999ap-3,
                                  -0x1.5555555555555p-3,
                                  0x1.2492492492492p-3,
                                  -0x1p-3,
                                  0x1.c71c71c71c71cp-4};
    constexpr int kTerms = sizeof kSeries / sizeof kSeries[0];
    const T r = significand * inverse - 1.0;  // exact: both factors have 24 bits
    T q = r * kSeries[kTerms - 1] + kSeries[kTerms - 2];
    for (int k = kTerms - 3; k >= 0; --k) {
        q = q * r + kSeries[k];
    }
    const T high = exponent * kLn2Hi + hi;
    const T low = exponent * kLn2Lo + lo;
    log = high + (r + ((r * r) * q + low));
}

// Whether float(y) could differ from the float of a value within kLogMargin ulps of y: y lies that
// close to a float rounding boundary. The log of a positive float is 0 or at least 2^-25 in
// size, a normal float's range.
constexpr uint64_t kBelowFloat = (uint64_t{1} << 29) - 1;  // the double bits a float drops
constexpr uint64_t kFloatMidpoint = uint64_t{1} << 28;     // half a float ulp in those bits
constexpr uint64_t kLogMargin = 4;                         // ulps of double either side

inline bool nearFloatBoundary(double y) noexcept {
    uint64_t bits = 0;
    std::memcpy(&bits, &y, sizeof bits);
    return (bits & kBelowFloat) - kFloatMidpoint + kLogMargin <= 2 * kLogMargin;
}

// The smallest normal float: below it ownLogOperands does not apply.
constexpr float kSmallestNormalFloat = 0x1p-126f;

// float(log x) with log correctly rounded, for a float x > 0 (the per-frame logs): ownLog, which
// lies within 2 ulps of the exact log, except where its result lies within kLogMargin ulps of a
// float rounding boundary (about 1 float x in 5 x 10^7) or x is subnormal: there tableLog's. The
// same float on every platform: only basic operations decide it.
inline float logOfOwn(float x, double own) noexcept {
    return static_cast<float>(nearFloatBoundary(own) ? tableLog(static_cast<double>(x)) : own);
}

inline float logAsFloat(float x) noexcept {
    if (!(x >= kSmallestNormalFloat)) {
        return static_cast<float>(tableLog(static_cast<double>(x)));
    }
    const OwnLogOperands operands = ownLogOperands(x);
    const OwnLogEntry& entry = *operands.entry;
    double own = 0.0;
    ownLog(operands.significand, operands.exponent, entry.inverse, entry.hi, entry.lo, own);
    return logOfOwn(x, own);
}
