/*
 * Computes cosines, sines and natural logarithms in double-double arithmetic, an unevaluated sum
 * of two doubles, and returns the leading double of the result. The arithmetic is built from sums
 * and products that also recover their own rounding error. Sine and cosine share one path: the
 * argument is reduced to within pi / 4 of a multiple of pi / 2, a Taylor series is summed, and the
 * quadrant fixes the sign. The logarithm splits off the power of two and sums an atanh series. All
 * of it relies on plain double operations rounded to nearest and evaluated as written;
 * reassociating them would cancel the error terms to zero. The file also defines kOwnLogTable,
 * which the functions here do not read.
 */
#include "own_math.h"

#include <cmath>

namespace {

// A value hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
    // The value rounded to double, which is why the public functions can return it alone.
    double hi;
    // What hi misses. The operations below end in a renormalising step to keep this part small
    // against hi.
    double lo;
};

// a + b exactly.
DoubleDouble twoSum(double a, double b) noexcept {
    // bPart is the part of b that reached s, and s - bPart the part of a; what the two are short
    // of b and a is the rounding error. Neither operand has to be the larger. For a = 1 and b =
    // 2^-60, s is 1, bPart is 0 and lo comes out as 2^-60.
    const double s = a + b;
    const double bPart = s - a;
    return DoubleDouble{s, (a - (s - bPart)) + (b - bPart)};
}

// a + b exactly, for |a| >= |b|.
DoubleDouble quickTwoSum(double a, double b) noexcept {
    // s - a is the part of b that reached s, so the rest of b is the error. With |a| < |b| that
    // subtraction may itself round, and lo would then be wrong; callers pass the dominant part
    // first.
    const double s = a + b;
    return DoubleDouble{s, b - (s - a)};
}

constexpr double kSplitter = 134217729.0;  // 2^27 + 1: splits a double into two halves of 26 bits

// a * b exactly (Dekker's product: no fused multiply-add needed).
DoubleDouble twoProduct(double a, double b) noexcept {
    // Each factor is split into a high and a low half short enough for the partial products to be
    // exact. For a = b = 2^27 + 1 the halves are 2^27 and 1, p rounds to 2^54 + 2^28, and lo
    // recovers the missing 1. A factor near the top of the double range would overflow when
    // multiplied by kSplitter.
    const double p = a * b;
    const double ta = kSplitter * a;
    const double aHi = ta - (ta - a);
    const double aLo = a - aHi;
    const double tb = kSplitter * b;
    const double bHi = tb - (tb - b);
    const double bLo = b - bHi;
    // The order matters: p is taken from the largest partial product first, so that the leading
    // digits cancel before the smaller products are added.
    return DoubleDouble{p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

// Adds the high and the low parts separately, each with its error, then folds the low results into
// the high one from larger to smaller. Renormalising after each fold meets quickTwoSum()'s
// condition for the next and holds up even when x and y nearly cancel, as they do in reduce().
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
    // The high parts are multiplied exactly and the two cross products are added in plain double.
    // x.lo * y.lo is left out: it is around 2^-106 of the product, at the limit of what the pair
    // holds.
    const DoubleDouble p = twoProduct(x.hi, y.hi);
    return quickTwoSum(p.hi, p.lo + (x.hi * y.lo + x.lo * y.hi));
}

DoubleDouble multiply(DoubleDouble x, double y) noexcept {
    // A plain double has no low part, so a single cross product remains.
    const DoubleDouble p = twoProduct(x.hi, y);
    return quickTwoSum(p.hi, p.lo + x.lo * y);
}

// x / d for a small whole number d.
DoubleDouble divide(DoubleDouble x, double d) noexcept {
    // Long division in two digits: q1 is the rounded quotient, q1 * d is formed exactly, and what
    // it leaves of x, divided by d, is the correction q2. The high parts are subtracted first
    // because they nearly cancel, which leaves the low parts their full weight.
    const double q1 = x.hi / d;
    const DoubleDouble p = twoProduct(q1, d);
    const double q2 = (((x.hi - p.hi) - p.lo) + x.lo) / d;
    return quickTwoSum(q1, q2);
}

DoubleDouble divide(DoubleDouble x, DoubleDouble y) noexcept {
    // Long division in three digits, each the leading part of the remainder over y.hi. As y.hi is
    // only an approximation of y, each digit is slightly off, and the remainder, taken against the
    // whole of y, lets the next digit correct it. y.hi must not be zero.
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
// The leading two parts of ln 2; kLn2Tail below is the third, used in tableLog() so that a large
// exponent does not magnify the error of the constant.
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
    // The quotient only has to pick a nearby whole number, so the first part of pi / 2 is precise
    // enough. nearbyint() follows the current rounding mode, which must be to nearest for the
    // remainder to stay within pi / 4. For x = 3 the quotient is about 1.91, so q = 2 and the
    // remainder is about -0.1416.
    q = std::nearbyint(x / kHalfPi[0]);
    DoubleDouble r{x, 0.0};
    // The parts go from largest to smallest. The first subtraction cancels most of x, and the
    // later parts then supply the digits that cancellation exposes. The error left by the cut-off
    // constant grows with q, so small arguments come out best.
    for (double part : kHalfPi) {
        r = add(r, negate(twoProduct(q, part)));
    }
    return r;
}

// sin r (odd) or cos r (even) by its Taylor series, |r| <= pi / 4.
DoubleDouble series(DoubleDouble r, bool cosine) noexcept {
    const DoubleDouble square = multiply(r, r);
    // The zeroth term: 1 for the cosine, r itself for the sine. Each later term is made from the
    // one before it.
    DoubleDouble term = cosine ? DoubleDouble{1.0, 0.0} : r;
    DoubleDouble sum = term;
    double k = cosine ? 0.0 : 1.0;  // the power of the current term
    for (int i = 1; i <= kSineExactTerms; ++i) {
        // Going from power k to k + 2 multiplies by r^2 and divides by (k + 1)(k + 2): for the
        // sine, r^3 / (2 * 3), then a further r^2 / (4 * 5). The term is kept without its
        // alternating sign, which is applied as it is added.
        term = divide(multiply(term, square), (k + 1.0) * (k + 2.0));
        k += 2.0;
        sum = add(sum, i % 2 == 1 ? negate(term) : term);
    }
    // These terms are small enough for plain double, and they are gathered apart so that their sum
    // enters the double-double once. k and the sign pattern carry on from the loop above.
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
    // fmod() keeps the sign of q, so 4 is added for negative values: q = -1 gives quadrant 3, and
    // q = -4 gives 4, which the last modulo turns into 0. The cosine then counts one quadrant
    // further on.
    const int phase = (quadrant + (cosine ? 1 : 0)) % 4;
    // Odd phases use the cosine series, and phases 2 and 3 negate it. For x = 3, with q = 2 and r
    // about -0.1416, the sine has phase 2 and gives -sin r, about 0.1411; the cosine has phase 3
    // and gives -cos r, about -0.9900.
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

// Fills values[i] with cos((i + 1/2) theta) for i from 0 to count - 1; a count of zero or less
// writes nothing. For theta = pi / 4 the first two are cos(pi / 8), about 0.9239, and cos(3 pi /
// 8), about 0.3827. The series is evaluated four times whatever the count, and each further angle
// costs four multiplications.
void tableHalfOddCosines(double theta, int32_t count, double* values) noexcept {
    // The angle (i + 1/2) theta advances by theta: a rotation in double-double, whose error
    // after the table's 26 steps is still some 2^-95 of 1.
    DoubleDouble c = sinusoid(kHalf * theta, true);
    DoubleDouble s = sinusoid(kHalf * theta, false);
    const DoubleDouble stepCos = sinusoid(theta, true);
    const DoubleDouble stepSin = sinusoid(theta, false);
    for (int32_t i = 0; i < count; ++i) {
        values[i] = c.hi;
        // The angle-sum formulas for cosine and sine. The new cosine waits in nextCos because the
        // sine's update still needs the old one; assigning c first would mix two angles. The full
        // pairs are carried forward, so rounding values[i] to a double does not feed into later
        // entries.
        const DoubleDouble nextCos = add(multiply(c, stepCos), negate(multiply(s, stepSin)));
        s = add(multiply(s, stepCos), multiply(c, stepSin));
        c = nextCos;
    }
}

// x must be positive and finite, as nothing here tests for other input.
double tableLog(double x) noexcept {
    // x = m 2^e with m in [sqrt(1/2), sqrt(2)); ln m = 2 atanh s with s = (m - 1) / (m + 1).
    int e = 0;
    // frexp() gives m in [1/2, 1); doubling the small ones centres the range around 1 and keeps
    // |s| below 0.172. For x = 10, m = 0.625 with e = 4 becomes 1.25 with e = 3. It also makes e
    // zero for x close to 1, so a tiny logarithm is not the difference of two large numbers.
    double m = std::frexp(x, &e);
    if (m < kRootHalf) {
        m *= 2.0;
        --e;
    }
    // m - 1 is exact for m in this range, so its low part is zero; m + 1 may round and therefore
    // needs twoSum(). In the example s = 0.25 / 2.25 = 1/9.
    const DoubleDouble s = divide(DoubleDouble{m - 1.0, 0.0}, twoSum(m, 1.0));
    const DoubleDouble square = multiply(s, s);
    DoubleDouble power = s;
    DoubleDouble sum = s;
    for (int k = 1; k <= kAtanhExactTerms; ++k) {
        // power is s^(2k + 1), undivided, so that the next term can be built from it; the division
        // by 2k + 1 goes into the sum alone.
        power = multiply(power, square);
        sum = add(sum, divide(power, 2.0 * k + 1.0));
    }
    double tail = 0.0;
    // Carries on from s^15, where the exact loop ends, so the first term added here is s^17 / 17.
    // The tail is summed in plain double and added once.
    double small = power.hi;
    for (int k = kAtanhExactTerms + 1; k <= kAtanhTerms; ++k) {
        small *= square.hi;
        tail += small / (2.0 * k + 1.0);
    }
    sum = add(sum, DoubleDouble{tail, 0.0});
    const auto exponent = static_cast<double>(e);
    // The exponent is a small whole number, so its product with the third part of ln 2 fits in
    // plain double as a correction.
    DoubleDouble total = add(multiply(kLn2, exponent), DoubleDouble{exponent * kLn2Tail, 0.0});
    // The series gave atanh s, and ln m is twice that. For x = 10 this adds 2 * 0.11157 = 0.22314
    // to 3 ln 2 = 2.07944, which gives 2.30259.
    total = add(total, multiply(sum, 2.0));
    return total.hi;
}

// Made with a multiple-precision log: each hi the double nearest -ln(2^a inverse), each lo the
// double nearest the rest.
const OwnLogEntry kOwnLogTable[kOwnLogIntervals] = {
    {0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0},                             // 0
    {0x1.fa11ca0000000p-1, 0x1.7dc49e7810addp-7, 0x1.8494a240c11b8p-61},    // 1
    {0x1.f6310a0000000p-1, 0x1.3cea5df46a5c8p-6, -0x1.765a22a70ef09p-61},   // 2
    {0x1.f25f640000000p-1, 0x1.b9fc0afaf91a1p-6, 0x1.ea334206f1a7fp-65},    // 3
    {0x1.ee9c800000000p-1, 0x1.1b0d90923d990p-5, -0x1.e9ae9df101997p-60},   // 4
    {0x1.eae8080000000p-1, 0x1.58a5b57c8e4dcp-5, 0x1.c6a8e74f1fcffp-61},    // 5
    {0x1.e741aa0000000p-1, 0x1.95c836cc8e3f4p-5, 0x1.e683b0fa78541p-61},    // 6
    {0x1.e3a9180000000p-1, 0x1.d276b22db0b5dp-5, -0x1.7870f0ef4ab4bp-59},   // 7
    {0x1.e01e020000000p-1, 0x1.075982498e472p-4, -0x1.fb25acff68f9dp-59},   // 8
    {0x1.dca01e0000000p-1, 0x1.253f6120a1419p-4, -0x1.8a1259e302f7ap-58},   // 9
    {0x1.d92f220000000p-1, 0x1.42edcd9a646f2p-4, -0x1.5f1582feaf49bp-58},   // 10
    {0x1.d5cac80000000p-1, 0x1.60658ad3750c4p-4, -0x1.188458ebcc614p-58},   // 11
    {0x1.d272ca0000000p-1, 0x1.7da76907b12cfp-4, -0x1.73b7eff915a12p-60},   // 12
    {0x1.cf26e60000000p-1, 0x1.9ab42252033afp-4, -0x1.c99e337dce8bep-63},   // 13
    {0x1.cbe6da0000000p-1, 0x1.b78c7d2b0edb1p-4, -0x1.fcf0f47751aabp-58},   // 14
    {0x1.c8b2660000000p-1, 0x1.d4313a96cb361p-4, 0x1.4b0dd7773d0fep-58},    // 15
    {0x1.c5894e0000000p-1, 0x1.f0a30391162cap-4, -0x1.80d0c48b83f68p-62},   // 16
    {0x1.c26b540000000p-1, 0x1.06714f3ca5972p-3, -0x1.4e7379db88c08p-59},   // 17
    {0x1.bf583e0000000p-1, 0x1.14785c6e742bep-3, -0x1.4477d42daf5b9p-57},   // 18
    {0x1.bc4fd60000000p-1, 0x1.2266f328a5acep-3, 0x1.e47c0717be8bbp-61},    // 19
    {0x1.b951e20000000p-1, 0x1.303d74c647fddp-3, 0x1.6b5199274c898p-57},    // 20
    {0x1.b65e2e0000000p-1, 0x1.3dfc2c26cc62bp-3, -0x1.93a8d9e3256b5p-62},   // 21
    {0x1.b374840000000p-1, 0x1.4ba37269a55f0p-3, -0x1.f367d96839876p-57},   // 22
    {0x1.b094b40000000p-1, 0x1.5933896982097p-3, 0x1.7116d231c3f5dp-57},    // 23
    {0x1.adbe880000000p-1, 0x1.66acd4072ad51p-3, -0x1.d201c9c47fc0fp-59},   // 24
    {0x1.aaf1d20000000p-1, 0x1.740f93fc037bap-3, 0x1.dfce1e9130fd3p-57},    // 25
    {0x1.a82e660000000p-1, 0x1.815c059c357ffp-3, -0x1.89e4bbf1dee80p-58},   // 26
    {0x1.a574100000000p-1, 0x1.8e92902886d46p-3, -0x1.169d814e56763p-57},   // 27
    {0x1.a2c2a80000000p-1, 0x1.9bb36547dfb89p-3, -0x1.8a1c998d17394p-61},   // 28
    {0x1.a01a020000000p-1, 0x1.a8becdf082f1cp-3, 0x1.493c82b98db76p-58},    // 29
    {0x1.9d79f20000000p-1, 0x1.b5b51740fb5abp-3, 0x1.f327f7825570fp-57},    // 30
    {0x1.9ae24e0000000p-1, 0x1.c2968890c18cbp-3, -0x1.6f6c364d84555p-64},   // 31
    {0x1.9852f00000000p-1, 0x1.cf6359209c5eep-3, 0x1.639a216c061e3p-57},    // 32
    {0x1.95cbb00000000p-1, 0x1.dc1bcdcabec8bp-3, 0x1.c34c632d8b75fp-57},    // 33
    {0x1.934c680000000p-1, 0x1.e8c0250aa5a60p-3, -0x1.2e03a39ca7345p-59},   // 34
    {0x1.90d4f20000000p-1, 0x1.f550a0ecb7b4bp-3, -0x1.5057e10ede540p-64},   // 35
    {0x1.8e65280000000p-1, 0x1.00e6c38ad501ep-2, 0x1.88d52b24cad58p-58},    // 36
    {0x1.8bfce80000000p-1, 0x1.071b860cd590dp-2, 0x1.f1707f98133d5p-58},    // 37
    {0x1.899c100000000p-1, 0x1.0d46b3d9ab750p-2, 0x1.a1f63b293b43ap-56},    // 38
    {0x1.87427c0000000p-1, 0x1.13686fa13a8b1p-2, -0x1.0a675a9140c2cp-58},   // 39
    {0x1.84f00c0000000p-1, 0x1.1980d34542370p-2, -0x1.10c2e4dad040fp-56},   // 40
    {0x1.82a4a00000000p-1, 0x1.1f8ffa248a2f3p-2, -0x1.49fdf99b6f5b1p-56},   // 41
    {0x1.8060180000000p-1, 0x1.2596011df763ap-2, -0x1.deed8ae041291p-59},   // 42
    {0x1.7e22560000000p-1, 0x1.2b93013789d31p-2, -0x1.64eb73873ef99p-56},   // 43
    {0x1.7beb3a0000000p-1, 0x1.31871a4144190p-2, -0x1.7135ba3e86ad9p-57},   // 44
    {0x1.79baa60000000p-1, 0x1.37726827fd863p-2, -0x1.6c589289f1453p-57},   // 45
    {0x1.7790820000000p-1, 0x1.3d54f7e81f71cp-2, -0x1.bea6701908e51p-56},   // 46
    {0x1.756cac0000000p-1, 0x1.432ef2f84e814p-2, -0x1.bc98b83e79d6fp-59},   // 47
    {0x1.734f0c0000000p-1, 0x1.490068ec009d2p-2, 0x1.c201e6ee8196ap-56},    // 48
    {0x1.7137860000000p-1, 0x1.4ec9758200275p-2, -0x1.7450d828f6d1ap-57},   // 49
    {0x1.6f26020000000p-1, 0x1.548a2aa6dd268p-2, -0x1.a89d025e1c2ffp-57},   // 50
    {0x1.6d1a620000000p-1, 0x1.5a42ac334cfe4p-2, 0x1.b38694373d63fp-57},    // 51
    {0x1.6b14900000000p-1, 0x1.5ff308ea793dbp-2, -0x1.7c60de1bc6f0bp-57},   // 52
    {0x1.6914740000000p-1, -0x1.602d09a7091eap-2, -0x1.12edc8315e6bbp-59},  // 53
    {0x1.6719f40000000p-1, -0x1.5a8caf83edf9bp-2, 0x1.dbb0a7f5b7836p-56},   // 54
    {0x1.6524f80000000p-1, -0x1.54f430c7be1a7p-2, 0x1.659fb9add722fp-57},   // 55
    {0x1.63356c0000000p-1, -0x1.4f638013a980cp-2, -0x1.a9a690bbcc2c5p-59},  // 56
    {0x1.614b360000000p-1, -0x1.49da7dbfcc41ap-2, -0x1.92cdaaef39fddp-56},  // 57
    {0x1.5f66440000000p-1, -0x1.4459202d39f3fp-2, -0x1.a2edbb1647005p-56},  // 58
    {0x1.5d867c0000000p-1, -0x1.3edf45841683dp-2, -0x1.61d6805503b2ep-56},  // 59
    {0x1.5babcc0000000p-1, -0x1.396ce231bbf51p-2, -0x1.b4ea63072b644p-57},  // 60
    {0x1.59d6200000000p-1, -0x1.3401e3eaecb92p-2, 0x1.e6aaa4dce4fd4p-57},   // 61
    {0x1.5805600000000p-1, -0x1.2e9e2b8e12286p-2, 0x1.e7dae5d9d17bep-58},   // 62
    {0x1.56397c0000000p-1, -0x1.2941b0b986b7ap-2, 0x1.44b72f6c32ba5p-56},   // 63
    {0x1.54725e0000000p-1, -0x1.23ec584deba46p-2, 0x1.69914b323a107p-57},   // 64
    {0x1.52aff60000000p-1, -0x1.1e9e183c899eep-2, -0x1.82b0fa819e349p-58},  // 65
    {0x1.50f22e0000000p-1, -0x1.1956d385bc2fap-2, -0x1.271d68d22dc07p-56},  // 66
    {0x1.4f38f60000000p-1, -0x1.14167e6767782p-2, -0x1.a3024d732193fp-56},  // 67
    {0x1.4d843c0000000p-1, -0x1.0edd064378081p-2, 0x1.2b5a4f75aeadap-56},   // 68
    {0x1.4bd3ee0000000p-1, -0x1.09aa57a26c6d4p-2, 0x1.029e8c9cfbeacp-56},   // 69
    {0x1.4a27fa0000000p-1, -0x1.047e5e31e83aap-2, -0x1.000d0a1e6cfc0p-57},  // 70
    {0x1.4880520000000p-1, -0x1.feb22276a07ccp-3, -0x1.a7de006adaa19p-57},  // 71
    {0x1.46dce40000000p-1, -0x1.f474b5c4df214p-3, -0x1.40e3058e4f930p-60},  // 72
    {0x1.453d9e0000000p-1, -0x1.ea4448d84aaf3p-3, -0x1.63c6e5e4c4a36p-57},  // 73
    {0x1.43a2740000000p-1, -0x1.e020d27235a90p-3, -0x1.fb529131e139ap-57},  // 74
    {0x1.420b520000000p-1, -0x1.d60a15710350ep-3, -0x1.3c40ecfb308e3p-58},  // 75
    {0x1.40782e0000000p-1, -0x1.cc001295b3c2fp-3, 0x1.2d2e64f67d3d6p-57},   // 76
    {0x1.3ee8f40000000p-1, -0x1.c20289a17f9b3p-3, -0x1.6d1aa31edfb45p-57},  // 77
    {0x1.3d5d9a0000000p-1, -0x1.b81178d3823b1p-3, 0x1.7ce1f12bb0ebcp-57},   // 78
    {0x1.3bd60e0000000p-1, -0x1.ae2ca9be72bcdp-3, 0x1.45a34ee98423fp-57},   // 79
    {0x1.3a52440000000p-1, -0x1.a4540b3e6aafcp-3, 0x1.28df6f14320e7p-58},   // 80
    {0x1.38d22e0000000p-1, -0x1.9a877e06baa1ep-3, 0x1.9207531a8a38bp-59},   // 81
    {0x1.3755be0000000p-1, -0x1.90c6e177cbcb7p-3, -0x1.b112d8651d7f3p-59},  // 82
    {0x1.35dce60000000p-1, -0x1.8712139d0e994p-3, -0x1.bd85f35f3d7f5p-57},  // 83
    {0x1.34679a0000000p-1, -0x1.7d68fe72f5ab3p-3, -0x1.5be80a20c7057p-57},  // 84
    {0x1.32f5ce0000000p-1, -0x1.73cb8adcfd12dp-3, -0x1.84e5c59ceb9c0p-57},  // 85
    {0x1.3187760000000p-1, -0x1.6a39a0a3bd37bp-3, 0x1.aacccb728d6b2p-57},   // 86
    {0x1.301c820000000p-1, -0x1.60b30b8309461p-3, -0x1.316ccf0cb73cdp-57},  // 87
    {0x1.2eb4ea0000000p-1, -0x1.5737cbb818cddp-3, 0x1.89b28f2355c72p-57},   // 88
    {0x1.2d50a00000000p-1, -0x1.4dc7b817bc1c7p-3, -0x1.6d82b87518f61p-57},  // 89
    {0x1.2bef980000000p-1, -0x1.4462b3bc9b3b6p-3, -0x1.3eb19007120d3p-57},  // 90
    {0x1.2a91ca0000000p-1, -0x1.3b08bc0d7f28ap-3, 0x1.f5c9d7d45cf8dp-58},   // 91
    {0x1.2937260000000p-1, -0x1.31b996aba4f81p-3, -0x1.84c74c26f6eebp-57},  // 92
    {0x1.27dfa40000000p-1, -0x1.28753ef11ab9ap-3, -0x1.f86b30d15ccbbp-57},  // 93
    {0x1.268b380000000p-1, -0x1.1f3b93bf25d3fp-3, -0x1.9164f985780d5p-58},  // 94
    {0x1.2539d80000000p-1, -0x1.160c80c4b27b0p-3, -0x1.42a900b31295bp-57},  // 95
    {0x1.23eb7a0000000p-1, -0x1.0ce7f0c4cc27dp-3, -0x1.8dd6138866b88p-57},  // 96
    {0x1.22a0120000000p-1, -0x1.03cdbf7d1ec0cp-3, 0x1.f1d2c8b30d9b8p-61},   // 97
    {0x1.2157980000000p-1, -0x1.f57bc799005dbp-4, 0x1.b361575007a38p-58},   // 98
    {0x1.2012020000000p-1, -0x1.e3708b530482ep-4, 0x1.60c9cb56f4ba4p-60},   // 99
    {0x1.1ecf440000000p-1, -0x1.d1797ba21935fp-4, -0x1.46d7c186c013ap-58},  // 100
    {0x1.1d8f560000000p-1, -0x1.bf9680f9fc9fcp-4, -0x1.b8d7724de6ee0p-61},  // 101
    {0x1.1c52300000000p-1, -0x1.adc78265aea86p-4, -0x1.6fb1ee5d321f4p-59},  // 102
    {0x1.1b17c60000000p-1, -0x1.9c0c2ba4d252ep-4, -0x1.ab85d2f52749dp-58},  // 103
    {0x1.19e0120000000p-1, -0x1.8a647d391dc19p-4, -0x1.20be7db33464ep-58},  // 104
    {0x1.18ab080000000p-1, -0x1.78d01f23d82cep-4, -0x1.1794b0e70c647p-59},  // 105
    {0x1.1778a20000000p-1, -0x1.674f0ee365a66p-4, 0x1.4ccd763dd2594p-58},   // 106
    {0x1.1648d60000000p-1, -0x1.55e10e20e0324p-4, -0x1.2807057d9d5acp-58},  // 107
    {0x1.151b9a0000000p-1, -0x1.4485dc8dbdfa6p-4, -0x1.e9a3457d2d1b8p-58},  // 108
    {0x1.13f0e80000000p-1, -0x1.333d734183f00p-4, -0x1.892a635ea15dcp-58},  // 109
    {0x1.12c8b80000000p-1, -0x1.2207ac8785473p-4, 0x1.d81ffdaab4b92p-59},   // 110
    {0x1.11a3020000000p-1, -0x1.10e4612cae81fp-4, 0x1.3508bb009e147p-61},   // 111
    {0x1.107fbc0000000p-1, -0x1.ffa694dab92fdp-5, -0x1.13070c1be888fp-62},  // 112
    {0x1.0f5ee00000000p-1, -0x1.dda8b7c67ee35p-5, -0x1.4e6cad449a15cp-59},  // 113
    {0x1.0e40660000000p-1, -0x1.bbced3a68f3bdp-5, -0x1.eee84097532f6p-59},  // 114
    {0x1.0d24460000000p-1, -0x1.9a188df73de25p-5, 0x1.59d680ba78807p-61},   // 115
    {0x1.0c0a780000000p-1, -0x1.7885892357793p-5, -0x1.a5ef60dabcdbap-59},  // 116
    {0x1.0af2f80000000p-1, -0x1.5715df403ce3fp-5, -0x1.5103600213f73p-59},  // 117
    {0x1.09ddba0000000p-1, -0x1.35c8b2ca13042p-5, 0x1.d9085d1ce7fbcp-59},   // 118
    {0x1.08cabc0000000p-1, -0x1.149e5680059fap-5, 0x1.934388bf4acb8p-61},   // 119
    {0x1.07b9f20000000p-1, -0x1.e72bccc13cd9fp-6, -0x1.db665acb49c07p-61},  // 120
    {0x1.06ab5a0000000p-1, -0x1.a55f624c5c427p-6, -0x1.f306a56bda5b1p-60},  // 121
    {0x1.059eea0000000p-1, -0x1.63d615c690bd6p-6, 0x1.a0ed4d3ca1f1fp-60},   // 122
    {0x1.04949c0000000p-1, -0x1.228f827ea2d0ep-6, 0x1.06bfe19fe49f7p-60},   // 123
    {0x1.038c6c0000000p-1, -0x1.c3177b4c75deep-7, 0x1.7f38df42be44ep-62},   // 124
    {0x1.0286500000000p-1, -0x1.4192bb96832bfp-7, 0x1.c55162cf66d18p-61},   // 125
    {0x1.0182440000000p-1, -0x1.8121bb458686fp-8, 0x1.1f479ca8f73b5p-64},   // 126
    {0x1.0000000000000p-1, 0x0.0p+0, 0x0.0p+0},                             // 127
};
