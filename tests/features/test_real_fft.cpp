/*
 * Checks the real and complex FFT kernels against hand-worked values, a direct sum in double
 * precision and a literal transcription compared bit for bit. A test builds a plan for N floats,
 * then hands it with the data to a kernel that transforms in place, so the input is copied first
 * wherever it is needed again. The plan's layout has to match the kernels that run it, which is
 * why it is taken from their fftLayout. In the real transform's output, elements 2k and 2k+1 are
 * the real and imaginary parts of bin k for k below N/2, and element 1 is zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "literal_features.h"
#include "path_tests.h"
#include "real_fft.h"

namespace {

const double kPi = std::acos(-1.0);

// A whole number that a float holds exactly, so an equality check shows whether the slot was
// overwritten.
constexpr float kSentinel = 12345.0f;

// The half spectrum of `values` on the machine's path; a sentinel past the end checks that the
// transform stays within its N values.
std::vector<float> transform(const std::vector<float>& values) {
    const auto n = static_cast<int32_t>(values.size());
    const FrameKernels& kernels = machineFrameKernels();
    FftPlan plan;
    EXPECT_TRUE(buildFftPlan(n, kernels.fftLayout, plan));
    std::vector<float> v(values);
    // Appended before data() is taken, since push_back may reallocate; n was read earlier and does
    // not count this slot.
    v.push_back(kSentinel);
    kernels.realFft(plan, v.data());
    EXPECT_EQ(v.back(), kSentinel);
    v.pop_back();
    return v;
}

// The literal transcription's 1-based work vector of the values.
std::vector<float> literalVector(const std::vector<float>& values) {
    // Slot 0 keeps the sentinel and the values start at index 1, so comparisons with this vector
    // begin at data() + 1.
    std::vector<float> v(values.size() + 1, kSentinel);
    std::copy(values.begin(), values.end(), v.begin() + 1);
    return v;
}

// The fixed seed makes a run repeatable, but the standard leaves the distribution's algorithm
// open, so expectations must not rest on particular drawn values.
std::vector<float> randomValues(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
    std::vector<float> values(count);
    for (float& x : values) {
        x = value(random);
    }
    return values;
}

TEST(RealFft, TwoPoints) {
    const std::vector<float> v = transform({3.0f, -1.25f});
    EXPECT_EQ(v[0], 1.75f);
    EXPECT_EQ(v[1], 0.0f);
}

// With the positive exponent, X[1] = x0 + i x1 - x2 - i x3 = (3 - 0.5) + i(-1.25 - 2) = 2.5 -
// 3.25i; X[0] is the plain sum, 4.25.
TEST(RealFft, FourPointsWorkedExample) {
    const std::vector<float> v = transform({3.0f, -1.25f, 0.5f, 2.0f});
    EXPECT_EQ(v[0], 4.25f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 2.5f);
    EXPECT_EQ(v[3], -3.25f);
}

// A constant puts its whole sum in bin 0. The alternating signal lies entirely in bin N/2, which
// has no slot in the output, so all its elements are zero. An impulse at t = 0 gives 1 + 0i in
// each bin.
TEST(RealFft, ConstantAlternatingAndImpulseAreExact) {
    for (int32_t n : {8, 64, 512, 4096}) {
        const auto size = static_cast<std::size_t>(n);
        const std::vector<float> constant = transform(std::vector<float>(size, 3.0f));
        EXPECT_EQ(constant[0], 3.0f * static_cast<float>(n)) << n;
        std::vector<float> alternating(size), impulse(size, 0.0f);
        for (std::size_t t = 0; t < size; ++t) {
            alternating[t] = t % 2 == 0 ? 7.0f : -7.0f;
        }
        impulse[0] = 1.0f;
        const std::vector<float> a = transform(alternating);
        const std::vector<float> d = transform(impulse);
        for (std::size_t e = 0; e < size; ++e) {
            if (e > 0) {
                ASSERT_EQ(constant[e], 0.0f) << n << " " << e;
            }
            ASSERT_EQ(a[e], 0.0f) << n << " " << e;
            ASSERT_EQ(d[e], e % 2 == 0 ? 1.0f : 0.0f) << n << " " << e;
        }
    }
}

TEST(RealFft, OneSineCycleHasThePositiveExponentsSign) {
    const std::size_t n = 256;
    std::vector<float> sine(n);
    for (std::size_t t = 0; t < n; ++t) {
        // The sum of sin(a) * (cos(a) + i sin(a)) over one cycle is i * n/2, here +128i; a
        // negative exponent would give -128 instead.
        sine[t] = static_cast<float>(std::sin(2.0 * kPi * static_cast<double>(t) / n));
    }
    const std::vector<float> v = transform(sine);
    EXPECT_NEAR(v[3], 128.0f, 1e-3);  // the imaginary part of X[1]
    for (std::size_t e = 0; e < n; ++e) {
        if (e != 3) {
            ASSERT_NEAR(v[e], 0.0f, 1e-3) << e;
        }
    }
}

TEST(RealFft, AgreesWithADirectDoublePrecisionTransform) {
    // At n = 2 only bin 0 exists, so the loop over the later bins does nothing.
    for (int32_t n = 2; n <= 4096; n *= 2) {
        const auto size = static_cast<std::size_t>(n);
        const std::vector<float> x = randomValues(size, static_cast<uint32_t>(n));
        const std::vector<float> v = transform(x);
        std::vector<std::complex<double>> direct(size / 2);
        double largest = 0.0;
        for (std::size_t k = 0; k < size / 2; ++k) {
            std::complex<double> sum = 0.0;
            for (std::size_t t = 0; t < size; ++t) {
                // The exponential repeats every `size` steps, so reducing t * k first keeps the
                // angle within one turn and spares std::sin and std::cos large arguments.
                const double angle = 2.0 * kPi * static_cast<double>((t * k) % size) / n;
                sum += static_cast<double>(x[t]) * std::polar(1.0, angle);
            }
            direct[k] = sum;
            largest = std::max(largest, std::abs(sum));
        }
        // The error is judged against the largest bin, because rounding in the sums scales with
        // the whole signal and a small bin may have a large relative error.
        const double tolerance = 1e-6 * largest;
        EXPECT_NEAR(v[0], direct[0].real(), tolerance) << n;
        EXPECT_EQ(v[1], 0.0f) << n;
        for (std::size_t k = 1; k < size / 2; ++k) {
            ASSERT_NEAR(v[2 * k], direct[k].real(), tolerance) << n << " bin " << k;
            ASSERT_NEAR(v[2 * k + 1], direct[k].imag(), tolerance) << n << " bin " << k;
        }
    }
}

TEST(ComplexFft, AgreesWithADirectTransformInNaturalOrder) {
    for (int32_t n = 2; n <= 2048; n *= 2) {
        const auto size = static_cast<std::size_t>(n);
        // n counts floats, so there are n/2 complex points; n = 2 is a single point, which the
        // transform must leave as it is.
        const std::size_t points = size / 2;
        std::vector<float> v = randomValues(size, 7u + static_cast<uint32_t>(n));
        const std::vector<float> z = v;
        const FrameKernels& kernels = machineFrameKernels();
        FftPlan plan;
        ASSERT_TRUE(buildFftPlan(n, kernels.fftLayout, plan));
        kernels.complexFft(plan, v.data());
        // Starting at 1 keeps the tolerance from falling below 1e-6.
        double largest = 1.0;
        std::vector<std::complex<double>> direct(points);
        for (std::size_t k = 0; k < points; ++k) {
            for (std::size_t p = 0; p < points; ++p) {
                const double angle =
                    2.0 * kPi * static_cast<double>((p * k) % points) / static_cast<double>(points);
                direct[k] += std::complex<double>(z[2 * p], z[2 * p + 1]) * std::polar(1.0, angle);
            }
            largest = std::max(largest, std::abs(direct[k]));
        }
        for (std::size_t k = 0; k < points; ++k) {
            ASSERT_NEAR(v[2 * k], direct[k].real(), 1e-6 * largest) << n << " " << k;
            ASSERT_NEAR(v[2 * k + 1], direct[k].imag(), 1e-6 * largest) << n << " " << k;
        }
    }
}

// Random values, with zeros of both signs scattered in (the butterflies' sums must keep them).
std::vector<float> valuesWithSignedZeros(std::size_t count, uint32_t seed) {
    std::vector<float> values = randomValues(count, seed);
    // Multiples of 3 are alternately even and odd, so the signs alternate too: +0 at 0, -0 at 3,
    // +0 at 6.
    for (std::size_t t = 0; t < count; t += 3) {
        values[t] = t % 2 == 0 ? 0.0f : -0.0f;
    }
    return values;
}

// Zeros of random sign only: every sum stays a zero, so the sign of each output shows whether
// every product, even one by a zero twiddle component, was formed as written.
std::vector<float> signedZeros(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<float> values(count);
    for (float& x : values) {
        x = random() % 2 == 0 ? 0.0f : -0.0f;
    }
    return values;
}

// Gives the parameterised tests their own suite name; kernels() is inherited and supplies the path
// under test.
class FftPath : public FramePathTest {};

// Both transforms of each path against the literal transcription, bit for bit, at every size from
// 2 on, so that each path meets its odd leftovers and smallest cases (the wide path: the bit
// reversal fused with the first stage, two butterflies per operation, and two unpacking points
// per operation).
TEST_P(FftPath, ReproducesTheInlineRecurrenceBitForBit) {
    for (int32_t n = 2; n <= 262144; n *= 2) {
        // The seed also selects the kind of input: 99 for random values, 7 for random values with
        // zeros mixed in, 5 for zeros alone.
        for (uint32_t seed : {99u, 7u, 5u}) {
            const auto size = static_cast<std::size_t>(n);
            const std::vector<float> x =
                seed == 99u  ? randomValues(size, seed + static_cast<uint32_t>(n))
                : seed == 7u ? valuesWithSignedZeros(size, seed)
                             : signedZeros(size, seed + static_cast<uint32_t>(n));
            FftPlan plan;
            ASSERT_TRUE(buildFftPlan(n, kernels().fftLayout, plan));
            std::vector<float> planned = x;
            kernels().complexFft(plan, planned.data());
            std::vector<float> literal = literalVector(x);
            literal::complexFft(literal.data(), n);
            // Compared as bytes because == treats +0 and -0 as equal and would hide a wrong sign.
            ASSERT_EQ(std::memcmp(planned.data(), literal.data() + 1, sizeof(float) * size), 0)
                << "complex " << n;
            // The complex transform overwrote both work vectors, so each is refilled from x; the
            // plan is used again as it is.
            planned = x;
            kernels().realFft(plan, planned.data());
            literal = literalVector(x);
            literal::realFft(literal.data(), n);
            ASSERT_EQ(std::memcmp(planned.data(), literal.data() + 1, sizeof(float) * size), 0)
                << n;
        }
    }
}

INSTANTIATE_FRAME_PATHS(FftPath);

// Asks for point swaps explicitly, whatever layout the machine's kernels use. For n = 16 there are
// 8 points with 3-bit indices: 1 (001) trades with 4 (100) and 3 (011) with 6 (110), which doubled
// to element indices gives 2, 8 and 6, 12.
TEST(ComplexFft, BitReversalExchangesTheDocumentedPoints) {
    // Element index pairs (first element of each point) that the permutation exchanges.
    const struct {
        int32_t n;
        std::vector<int32_t> swaps;
    } cases[] = {{2, {}}, {4, {}}, {8, {2, 4}}, {16, {2, 8, 6, 12}}};
    for (const auto& c : cases) {
        FftPlan plan;
        ASSERT_TRUE(buildFftPlan(c.n, FftExchanges::kPointSwaps, plan));
        // exchangeCount counts pairs while the list holds single indices; a mismatch ends the test
        // before entries are read by position.
        ASSERT_EQ(plan.exchangeCount * 2, static_cast<int32_t>(c.swaps.size())) << c.n;
        for (std::size_t i = 0; i < c.swaps.size(); ++i) {
            EXPECT_EQ(plan.exchanges[i], c.swaps[i]) << c.n;
        }
    }
}

}  // namespace
