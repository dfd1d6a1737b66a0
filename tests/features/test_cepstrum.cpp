#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "cepstrum.h"
#include "literal_features.h"

namespace {

std::vector<float> cepstrumRow(const float* channel) {
    CepstrumTables tables;
    buildCepstrumTables(tables);
    std::vector<float> row(39, 77.0f);
    computeCepstrum(tables, channel, row.data());
    return row;
}

TEST(Cepstrum, SilentChannelsGivePositiveZeros) {
    float channel[27] = {};
    const std::vector<float> row = cepstrumRow(channel);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(row[i], 0.0f);
        EXPECT_FALSE(std::signbit(row[i])) << i;
    }
}

TEST(Cepstrum, ConstantChannelsGiveNearZeroNotZero) {
    float channel[27];
    std::fill(channel, channel + 27, 5.0f);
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
    EXPECT_EQ(tables.lifter[1],
              static_cast<float>(1.0 + 11.0 * std::sin(static_cast<double>(0.142799661f))));
    EXPECT_NEAR(tables.lifter[1], 1.0 + 11.0 * std::sin(std::acos(-1.0) / 22.0), 1e-6);
    EXPECT_EQ(tables.lifter[11], 12.0f);
    EXPECT_EQ(tables.lifter[10], tables.lifter[12]);
    EXPECT_NEAR(tables.lifter[10], 11.9, 0.05);
    for (std::size_t i = 1; i < 11; ++i) {
        EXPECT_LT(tables.lifter[i], tables.lifter[i + 1]) << i;
    }
}

TEST(Cepstrum, MatchesTheCosineSumAndTouchesOnlyItsValues) {
    std::mt19937 random(17u);
    std::uniform_real_distribution<float> value(0.0f, 20.0f);
    float channel[27];
    for (float& x : channel) {
        x = value(random);
    }
    const std::vector<float> row = cepstrumRow(channel);
    const double pi = std::acos(-1.0);
    for (int32_t j = 1; j <= 12; ++j) {
        double sum = 0.0;
        for (int32_t k = 1; k <= 26; ++k) {
            sum += channel[k] * std::cos(pi * j * (k - 0.5) / 26.0);
        }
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

TEST(Cepstrum, TabledCosinesReproduceTheLiteralStepsBitForBitOnEveryPathAloneAndInPairs) {
    std::mt19937 random(5u);
    std::uniform_real_distribution<float> value(0.0f, 25.0f);
    CepstrumTables tables;
    buildCepstrumTables(tables);
    // Both ways of running the sums where the processor has AVX; the portable one alone
    // elsewhere.
    const bool wideAvailable = tables.wide;
    for (int trial = 0; trial < 200; ++trial) {
        float channel[27];
        for (float& x : channel) {
            x = trial % 7 == 0 ? 0.0f : value(random);
        }
        // A second frame for the pair: the same channels reversed.
        float reversed[27];
        for (int32_t k = 1; k <= 26; ++k) {
            reversed[k] = channel[27 - k];
        }
        float literal[12], literalReversed[12];
        literal::cepstrum(channel, literal);
        literal::cepstrum(reversed, literalReversed);
        for (bool wide : {false, wideAvailable}) {
            tables.wide = wide;
            float alone[12], first[12], second[12];
            computeCepstrum(tables, channel, alone);
            ASSERT_EQ(std::memcmp(alone, literal, sizeof alone), 0) << trial << " wide " << wide;
            computeCepstrumPair(tables, reversed, channel, first, second);
            ASSERT_EQ(std::memcmp(first, literalReversed, sizeof first), 0) << trial;
            ASSERT_EQ(std::memcmp(second, literal, sizeof second), 0) << trial << " wide " << wide;
        }
    }
}

}  // namespace
