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

// float(log x) with log correctly rounded, for a float x > 0 (the per-frame logs): the C library's
// log, except where its result lies within kLogMargin ulps of a float rounding boundary (about
// 1 float x in 5 x 10^7), where a last-place difference could change the float: there tableLog's.
// Hence the same float from any library whose log is within kLogMargin ulps.
inline float logAsFloat(float x) noexcept {
    constexpr uint64_t kBelowFloat = (uint64_t{1} << 29) - 1;  // the double bits a float drops
    constexpr uint64_t kMidpoint = uint64_t{1} << 28;          // half a float ulp in those bits
    constexpr uint64_t kLogMargin = 4;                         // ulps of double either side
    const double y = std::log(static_cast<double>(x));
    uint64_t bits = 0;
    std::memcpy(&bits, &y, sizeof bits);
    // log of a positive float is 0 or at least 2^-25 in size, a normal float's range.
    if ((bits & kBelowFloat) - kMidpoint + kLogMargin > 2 * kLogMargin) {
        return static_cast<float>(y);
    }
    return static_cast<float>(tableLog(static_cast<double>(x)));
}
