#include "own_math.h"

#include <cmath>

namespace {

// A value hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly.
DoubleDouble twoSum(double a, double b) noexcept {
    const double s = a + b;
    const double bPart = s - a;
    return DoubleDouble{s, (a - (s - bPart)) + (b - bPart)};
}

// a + b exactly, for |a| >= |b|.
DoubleDouble quickTwoSum(double a, double b) noexcept {
    const double s = a + b;
    return DoubleDouble{s, b - (s - a)};
}

constexpr double kSplitter = 134217729.0;  // 2^27 + 1: splits a double into two halves of 26 bits

// a * b exactly (Dekker's product: no fused multiply-add needed).
DoubleDouble twoProduct(double a, double b) noexcept {
    const double p = a * b;
    const double ta = kSplitter * a;
    const double aHi = ta - (ta - a);
    const double aLo = a - aHi;
    const double tb = kSplitter * b;
    const double bHi = tb - (tb - b);
    const double bLo = b - bHi;
    return DoubleDouble{p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

DoubleDouble add(DoubleDouble x, DoubleDouble y) noexcept {
    DoubleDouble s = twoSum(x.hi, y.hi);
    const DoubleDouble t = twoSum(x.lo, y.lo);
    s = quickTwoSum(s.hi, s.lo + t.hi);
    return quickTwoSum(s.hi, s.lo + t.lo);
}

DoubleDouble negate(DoubleDouble x) noexcept {
    return DoubleDouble{-x.hi, -x.lo};
}

DoubleDouble multiply(DoubleDouble x, DoubleDouble y) noexcept {
    const DoubleDouble p = twoProduct(x.hi, y.hi);
    return quickTwoSum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

DoubleDouble multiply(DoubleDouble x, double y) noexcept {
    const DoubleDouble p = twoProduct(x.hi, y);
    return quickTwoSum(p.hi, p.lo + x.lo * y);
}

// x / d for a small whole number d.
DoubleDouble divide(DoubleDouble x, double d) noexcept {
    const double q1 = x.hi / d;
    const DoubleDouble p = twoProduct(q1, d);
    const double q2 = (((x.hi - p.hi) - p.lo) + x.lo) / d;
    return quickTwoSum(q1, q2);
}

DoubleDouble divide(DoubleDouble x, DoubleDouble y) noexcept {
    const double q1 = x.hi / y.hi;
    DoubleDouble r = add(x, negate(multiply(y, q1)));
    const double q2 = r.hi / y.hi;
    r = add(r, negate(multiply(y, q2)));
    const double q3 = r.hi / y.hi;
    return add(quickTwoSum(q1, q2), DoubleDouble{q3, 0.0});
}

// pi / 2 and ln 2, each to about 160 bits as three doubles.
constexpr double kHalfPi[3] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
                               -0x1.f1976b7ed8fbcp-110};
constexpr double kHalf = 0.5;
constexpr DoubleDouble kLn2{0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};
constexpr double kLn2Tail = 0x1.7b57a079a1934p-111;
constexpr double kRootHalf = 0x1.6a09e667f3bcdp-1;  // sqrt(1/2), where the reduced m starts

// Terms of the series until they fall below 2^-110 of the first, for the reduced ranges below;
// the first ones in double-double, the rest, below 2^-35 of the first, in plain double.
constexpr int kSineTerms = 15;       // |r| <= pi / 4: (pi/4)^29 / 29! < 2^-110
constexpr int kSineExactTerms = 6;   // then (pi/4)^14 / 14! < 2^-35
constexpr int kAtanhTerms = 22;      // |s| <= 0.172: 0.172^44 / 45 < 2^-110 of 0.172
constexpr int kAtanhExactTerms = 7;  // then 0.172^16 / 17 < 2^-35

// x - q pi / 2, for the quadrant q nearest to x: a remainder in [-pi/4, pi/4].
DoubleDouble reduce(double x, double& q) noexcept {
    q = std::nearbyint(x / kHalfPi[0]);
    DoubleDouble r{x, 0.0};
    for (double part : kHalfPi) {
        r = add(r, negate(twoProduct(q, part)));
    }
    return r;
}

// sin r (odd) or cos r (even) by its Taylor series, |r| <= pi / 4.
DoubleDouble series(DoubleDouble r, bool cosine) noexcept {
    const DoubleDouble square = multiply(r, r);
    DoubleDouble term = cosine ? DoubleDouble{1.0, 0.0} : r;
    DoubleDouble sum = term;
    double k = cosine ? 0.0 : 1.0;  // the power of the current term
    for (int i = 1; i <= kSineExactTerms; ++i) {
        term = divide(multiply(term, square), (k + 1.0) * (k + 2.0));
        k += 2.0;
        sum = add(sum, i % 2 == 1 ? negate(term) : term);
    }
    double tail = 0.0;
    double small = term.hi;
    for (int i = kSineExactTerms + 1; i <= kSineTerms; ++i) {
        small = small * square.hi / ((k + 1.0) * (k + 2.0));
        k += 2.0;
        tail += i % 2 == 1 ? -small : small;
    }
    return add(sum, DoubleDouble{tail, 0.0});
}

// cos x or sin x in double-double (cos x = sin(x + pi / 2)).
DoubleDouble sinusoid(double x, bool cosine) noexcept {
    double q = 0.0;
    const DoubleDouble r = reduce(x, q);
    // The quadrant modulo 4 picks the series and the sign.
    const auto quadrant = static_cast<int>(std::fmod(q, 4.0) + (q < 0.0 ? 4.0 : 0.0)) % 4;
    const int phase = (quadrant + (cosine ? 1 : 0)) % 4;
    const DoubleDouble value = series(r, phase % 2 == 1);
    return phase >= 2 ? negate(value) : value;
}

}  // namespace

double tableCos(double x) noexcept {
    return sinusoid(x, true).hi;
}

double tableSin(double x) noexcept {
    return sinusoid(x, false).hi;
}

void tableHalfOddCosines(double theta, int32_t count, double* values) noexcept {
    // The angle (i + 1/2) theta advances by theta: a rotation in double-double, whose error
    // after the table's 26 steps is still some 2^-95 of 1.
    DoubleDouble c = sinusoid(kHalf * theta, true);
    DoubleDouble s = sinusoid(kHalf * theta, false);
    const DoubleDouble stepCos = sinusoid(theta, true);
    const DoubleDouble stepSin = sinusoid(theta, false);
    for (int32_t i = 0; i < count; ++i) {
        values[i] = c.hi;
        const DoubleDouble nextCos = add(multiply(c, stepCos), negate(multiply(s, stepSin)));
        s = add(multiply(s, stepCos), multiply(c, stepSin));
        c = nextCos;
    }
}

double tableLog(double x) noexcept {
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh s with s = (m - 1) / (m + 1).
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < kRootHalf) {
        m *= 2.0;
        --e;
    }
    const DoubleDouble s = divide(DoubleDouble{m - 1.0, 0.0}, twoSum(m, 1.0));
    const DoubleDouble square = multiply(s, s);
    DoubleDouble power = s;
    DoubleDouble sum = s;
    for (int k = 1; k <= kAtanhExactTerms; ++k) {
        power = multiply(power, square);
        sum = add(sum, divide(power, 2.0 * k + 1.0));
    }
    double tail = 0.0;
    double small = power.hi;
    for (int k = kAtanhExactTerms + 1; k <= kAtanhTerms; ++k) {
        small *= square.hi;
        tail += small / (2.0 * k + 1.0);
    }
    sum = add(sum, DoubleDouble{tail, 0.0});
    const auto exponent = static_cast<double>(e);
    DoubleDouble total = add(multiply(kLn2, exponent), DoubleDouble{exponent * kLn2Tail, 0.0});
    total = add(total, multiply(sum, 2.0));
    return total.hi;
}
