/*
 * Checks the step that turns 26 channel values into twelve weighted cosine sums, together with the
 * tables it reads. The plain tests build the tables and either inspect them directly or run the
 * kernel of the fastest path on this machine through cepstrumRow. The parameterised test at the
 * end takes the kernels of each per-frame path instead and compares them with the literal steps
 * bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cepstrum.h"
#include "literal_features.h"
#include "own_math.h"
#include "path_tests.h"

namespace {

// The row is prefilled with 77, a marker that shows a caller which of the 39 values the kernel
// wrote.
std::vector<float> cepstrumRow(const float* channel) {
    CepstrumTables tables;
    buildCepstrumTables(tables);
    std::vector<float> row(39, 77.0f);
    machineFrameKernels().cepstrum(tables, channel, row.data());
    return row;
}

TEST(Cepstrum, SilentChannelsGivePositiveZeros) {
    float channel[26] = {};
    const std::vector<float> row = cepstrumRow(channel);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(row[i], 0.0f);
        // -0.0f compares equal to 0.0f, so the sign needs a check of its own.
        EXPECT_FALSE(std::signbit(row[i])) << i;
    }
}

// In exact arithmetic each cosine sums to zero over the 26 channels, so a constant input leaves
// nothing but rounding residue. The residue must be small but present in at least one value: a row
// forced to zero fails.
TEST(Cepstrum, ConstantChannelsGiveNearZeroNotZero) {
    float channel[26];
    std::fill(channel, channel + 26, 5.0f);
    const std::vector<float> row = cepstrumRow(channel);
    bool anyNonZero = false;
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_LT(std::fabs(row[i]), 2e-5f) << i;
        anyNonZero = anyNonZero || row[i] != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

TEST(Cepstrum, LifterWeights) {
    CepstrumTables tables;
    buildCepstrumTables(tables);
    // lifter[j] weighs c(j + 1).
    EXPECT_EQ(tables.lifter[0],
              static_cast<float>(1.0 + 11.0 * std::sin(static_cast<double>(0.142799661f))));
    EXPECT_NEAR(tables.lifter[0], 1.0 + 11.0 * std::sin(std::acos(-1.0) / 22.0), 1e-6);
    // The weight of c(j) is 1 + 11 sin(j pi / 22). The sine peaks at j = 11, giving 12, and c10
    // and c12 lie symmetrically about that peak, both near 11.89.
    EXPECT_EQ(tables.lifter[10], 12.0f);
    EXPECT_EQ(tables.lifter[9], tables.lifter[11]);
    EXPECT_NEAR(tables.lifter[9], 11.9, 0.05);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_LT(tables.lifter[i], tables.lifter[i + 1]) << i;
    }
}

// The table advances each column by a rotation; every entry must still be the correctly rounded
// cosine of its own angle, as tableCos gives it (which its own test holds to MPFR).
TEST(Cepstrum, CosineTableIsTheOwnCosineOfEachAngle) {
    CepstrumTables tables;
    buildCepstrumTables(tables);
    for (int32_t j = 0; j < 12; ++j) {
        const double angle = static_cast<double>(j + 1) * static_cast<double>(0.120830484f);
        for (int32_t k = 0; k < 26; ++k) {
            const double expected = tableCos((static_cast<double>(k) + 0.5) * angle);
            EXPECT_EQ(std::memcmp(&tables.cosine[k][j], &expected, sizeof expected), 0)
                << "k " << k << ", j " << j;
        }
    }
}

TEST(Cepstrum, MatchesTheCosineSumAndTouchesOnlyItsValues) {
    std::mt19937 random(17u);
    std::uniform_real_distribution<float> value(0.0f, 20.0f);
    float channel[26];
    for (float& x : channel) {
        x = value(random);
    }
    const std::vector<float> row = cepstrumRow(channel);
    const double pi = std::acos(-1.0);
    for (int32_t j = 1; j <= 12; ++j) {
        double sum = 0.0;
        for (int32_t k = 1; k <= 26; ++k) {
            sum += channel[k - 1] * std::cos(pi * j * (k - 0.5) / 26.0);
        }
        // This reference uses pi in double precision while the tables start from angles rounded to
        // float, so the two agree within a tolerance and not bit for bit.
        const double expected =
            std::sqrt(2.0 / 26.0) * sum * (1.0 + 11.0 * std::sin(pi * j / 22.0));
        EXPECT_NEAR(row[static_cast<std::size_t>(j - 1)], expected,
                    1e-4 * (1.0 + std::fabs(expected)))
            << j;
    }
    for (std::size_t i = 12; i < 39; ++i) {
        EXPECT_EQ(row[i], 77.0f) << i;
    }
}

class CepstrumPath : public FramePathTest {};

// The tabled cosines of each path against the literal steps, bit for bit, one frame alone and two
// as a pair.
TEST_P(CepstrumPath, ReproducesTheLiteralStepsBitForBitAloneAndInPairs) {
    std::mt19937 random(5u);
    std::uniform_real_distribution<float> value(0.0f, 25.0f);
    CepstrumTables tables;
    buildCepstrumTables(tables);
    for (int trial = 0; trial < 200; ++trial) {
        // The literal steps read channel[1 ... 26]; the stage reads channel[0 ... 25].
        float literalChannel[27];
        for (float& x : literalChannel) {
            // Every seventh trial is silent, which takes all-zero channels through the single and
            // the pair kernel.
            x = trial % 7 == 0 ? 0.0f : value(random);
        }
        const float* channel = literalChannel + 1;
        // A second frame for the pair: the same channels reversed.
        float literalReversed[27];
        for (int32_t k = 1; k <= 26; ++k) {
            literalReversed[k] = literalChannel[27 - k];
        }
        const float* reversed = literalReversed + 1;
        float literal[12], literalOfReversed[12];
        literal::cepstrum(literalChannel, literal);
        literal::cepstrum(literalReversed, literalOfReversed);
        float alone[12], first[12], second[12];
        kernels().cepstrum(tables, channel, alone);
        ASSERT_EQ(std::memcmp(alone, literal, sizeof alone), 0) << trial;
        // The reversed frame goes first, so a kernel that swapped the two frames or mixed their
        // values would fail here.
        kernels().cepstrumPair(tables, reversed, channel, first, second);
        ASSERT_EQ(std::memcmp(first, literalOfReversed, sizeof first), 0) << trial;
        ASSERT_EQ(std::memcmp(second, literal, sizeof second), 0) << trial;
    }
}

INSTANTIATE_FRAME_PATHS(CepstrumPath);

}  // namespace
