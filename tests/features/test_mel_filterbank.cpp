#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "literal_features.h"
#include "mel_filterbank.h"

namespace {

// A half spectrum of N values (1-based) with random bins.
std::vector<float> randomSpectrum(int32_t fftSize, uint32_t seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> spectrum(static_cast<std::size_t>(fftSize) + 1);
    for (float& x : spectrum) {
        x = value(random);
    }
    return spectrum;
}

// The channel sums before the floor and logarithm, from the same tables.
std::vector<double> channelSums(const FilterBank& bank, const std::vector<float>& spectrum) {
    std::vector<float> sums(27, 0.0f);
    for (int32_t k = 2; k <= bank.halfSize; ++k) {
        const double re = spectrum[static_cast<std::size_t>(2 * k - 1)];
        const double im = spectrum[static_cast<std::size_t>(2 * k)];
        const double magnitude = std::sqrt(im * im + re * re);
        const int32_t m = bank.lowerChannel[static_cast<std::size_t>(k)];
        const double share = magnitude * bank.lowerWeight[static_cast<std::size_t>(k)];
        if (m > 0) {
            sums[static_cast<std::size_t>(m)] =
                static_cast<float>(sums[static_cast<std::size_t>(m)] + share);
        }
        if (m < 26) {
            sums[static_cast<std::size_t>(m + 1)] =
                static_cast<float>(sums[static_cast<std::size_t>(m + 1)] + (magnitude - share));
        }
    }
    return std::vector<double>(sums.begin(), sums.end());
}

TEST(MelFilterBank, SixteenKilohertzFacts) {
    FilterBank bank;
    ASSERT_TRUE(buildFilterBank(512, 625, bank));
    EXPECT_EQ(bank.halfSize, 256);
    EXPECT_EQ(bank.melStep, static_cast<float>(1.0 / 22.4));
    const float width = static_cast<float>(melOfBin(257, bank.melStep));
    EXPECT_EQ(bank.centreMel[27], width);
    // The mel step is held in single precision, which puts the width one unit in the last place
    // above the single-precision mel value of 8 kHz.
    const float eightKilohertz = static_cast<float>(1127.0 * std::log(1.0 + 80.0 / 7.0));
    EXPECT_EQ(width, std::nextafter(eightKilohertz, 1e9f));
    EXPECT_NEAR(bank.centreMel[1], width / 27.0, 1e-3);
    EXPECT_EQ(bank.lowerChannel[1], -1);
    EXPECT_EQ(bank.lowerWeight[1], 0.0f);
    EXPECT_EQ(bank.lowerChannel[2], 0);
    EXPECT_EQ(bank.lowerChannel[3], 0);
    EXPECT_EQ(bank.lowerChannel[4], 1);
    EXPECT_EQ(bank.lowerChannel[232], 25);
    for (std::size_t k = 233; k <= 256; ++k) {
        EXPECT_EQ(bank.lowerChannel[k], 26) << k;
    }
    // Channel j is fed by bins with lower channel j - 1 or j: channel 1 by bins 2 ... 5,
    // channel 26 by bins 210 ... 256, every channel by at least one bin.
    std::vector<int32_t> first(27, 0), last(27, 0);
    for (int32_t k = 2; k <= 256; ++k) {
        const int32_t m = bank.lowerChannel[static_cast<std::size_t>(k)];
        for (int32_t j : {m, m + 1}) {
            if (j >= 1 && j <= 26) {
                if (first[static_cast<std::size_t>(j)] == 0) {
                    first[static_cast<std::size_t>(j)] = k;
                }
                last[static_cast<std::size_t>(j)] = k;
            }
        }
    }
    EXPECT_EQ(first[1], 2);
    EXPECT_EQ(last[1], 5);
    EXPECT_EQ(first[26], 210);
    EXPECT_EQ(last[26], 256);
    for (std::size_t j = 1; j <= 26; ++j) {
        EXPECT_GT(first[j], 0) << j;
    }
}

TEST(MelFilterBank, TablesHoldTheirInvariantsAtManyRates) {
    for (int32_t period : {100000, 10000, 1250, 907, 781, 625, 453, 312, 226, 208, 100, 1}) {
        int32_t fftSize = 2;
        while (fftSize < 200000 / period) {
            fftSize *= 2;
        }
        FilterBank bank;
        ASSERT_TRUE(buildFilterBank(fftSize, period, bank));
        for (std::size_t i = 1; i < 27; ++i) {
            ASSERT_LT(bank.centreMel[i], bank.centreMel[i + 1]) << period;
        }
        EXPECT_GE(bank.centreMel[27], static_cast<float>(melOfBin(fftSize / 2 + 1, bank.melStep)));
        int32_t previous = 0;
        for (int32_t k = 2; k <= fftSize / 2; ++k) {
            const int32_t m = bank.lowerChannel[static_cast<std::size_t>(k)];
            const float mel = static_cast<float>(melOfBin(k, bank.melStep));
            ASSERT_GE(m, previous) << period << " " << k;
            ASSERT_LE(m, 26);
            ASSERT_LT(m > 0 ? bank.centreMel[static_cast<std::size_t>(m)] : 0.0f, mel);
            ASSERT_LE(mel, bank.centreMel[static_cast<std::size_t>(m + 1)]);
            const float w = bank.lowerWeight[static_cast<std::size_t>(k)];
            ASSERT_GE(w, 0.0f);
            ASSERT_LE(w, 1.0f);
            previous = m;
        }
    }
}

TEST(MelFilterBank, TwoPointTransformGivesZeroOutputs) {
    FilterBank bank;
    ASSERT_TRUE(buildFilterBank(2, 100000, bank));
    EXPECT_EQ(bank.lowerChannel[1], -1);
    EXPECT_EQ(bank.lowerWeight[1], 0.0f);
    const float spectrum[3] = {0.0f, 1e6f, 0.0f};
    float channel[27];
    applyFilterBank(bank, spectrum, channel);
    for (std::size_t j = 1; j <= 26; ++j) {
        EXPECT_EQ(channel[j], 0.0f);
    }
}

TEST(MelFilterBank, SilenceAndUnreachedChannelsGiveZero) {
    FilterBank bank;
    ASSERT_TRUE(buildFilterBank(32, 10000, bank));  // 1 kHz: bin 2 lies above the second centre
    EXPECT_GE(bank.lowerChannel[2], 2);
    std::vector<float> spectrum = randomSpectrum(32, 5u, 1e4f);
    float channel[27];
    applyFilterBank(bank, spectrum.data(), channel);
    EXPECT_EQ(channel[1], 0.0f);
    std::vector<float> silence(33, 0.0f);
    applyFilterBank(bank, silence.data(), channel);
    for (std::size_t j = 1; j <= 26; ++j) {
        EXPECT_EQ(channel[j], 0.0f);
    }
}

TEST(MelFilterBank, ChannelsSumTheMagnitudesLessTheDroppedShares) {
    FilterBank bank;
    ASSERT_TRUE(buildFilterBank(512, 625, bank));
    const std::vector<float> spectrum = randomSpectrum(512, 11u, 1e4f);
    const std::vector<double> sums = channelSums(bank, spectrum);
    double expected = 0.0;
    for (int32_t k = 2; k <= 256; ++k) {
        const double re = spectrum[static_cast<std::size_t>(2 * k - 1)];
        const double im = spectrum[static_cast<std::size_t>(2 * k)];
        const double magnitude = std::hypot(re, im);
        const int32_t m = bank.lowerChannel[static_cast<std::size_t>(k)];
        const double share = magnitude * bank.lowerWeight[static_cast<std::size_t>(k)];
        expected += m == 0 ? magnitude - share : m == 26 ? share : magnitude;
    }
    double total = 0.0;
    for (std::size_t j = 1; j <= 26; ++j) {
        total += sums[j];
    }
    EXPECT_NEAR(total, expected, 1e-6 * expected);
    float channel[27];
    applyFilterBank(bank, spectrum.data(), channel);
    for (std::size_t j = 1; j <= 26; ++j) {
        EXPECT_EQ(channel[j], static_cast<float>(std::log(std::max(1.0, sums[j])))) << j;
    }
}

TEST(MelFilterBank, PowerOfTwoScalingShiftsTheLogsByItsLogarithm) {
    FilterBank bank;
    ASSERT_TRUE(buildFilterBank(1024, 226, bank));
    std::vector<float> spectrum = randomSpectrum(1024, 3u, 1e3f);
    const std::vector<double> before = channelSums(bank, spectrum);
    float low[27], high[27];
    applyFilterBank(bank, spectrum.data(), low);
    for (float& x : spectrum) {
        x *= 64.0f;
    }
    const std::vector<double> after = channelSums(bank, spectrum);
    applyFilterBank(bank, spectrum.data(), high);
    for (std::size_t j = 1; j <= 26; ++j) {
        EXPECT_EQ(after[j], 64.0 * before[j]) << j;
        if (before[j] >= 1.0) {
            EXPECT_NEAR(high[j] - low[j], std::log(64.0), 1e-5) << j;
        }
    }
}

TEST(MelFilterBank, ReproducesTheLiteralFilterBankBitForBitOnEveryPath) {
    // Sample periods of rates from 100 Hz to 10 MHz, with odd and even bin counts; spectra from
    // loud to near the 1.0 floor, the second of each pair with zeros of both signs. Each
    // spectrum alone, and both as a pair of frames.
    for (int32_t period :
         {100000, 10000, 5000, 1250, 907, 781, 625, 453, 312, 226, 208, 113, 37, 2, 1}) {
        int32_t fftSize = 2;
        while (fftSize < 200000 / period) {
            fftSize *= 2;
        }
        FilterBank bank;
        ASSERT_TRUE(buildFilterBank(fftSize, period, bank));
        // Both ways of running the sums where the processor has AVX; the portable one alone
        // elsewhere.
        const bool wideAvailable = bank.wide;
        for (float scale : {5e4f, 3.0f, 0.05f}) {
            const auto seed = static_cast<uint32_t>(period) + static_cast<uint32_t>(scale);
            const std::vector<float> plain = randomSpectrum(fftSize, seed, scale);
            std::vector<float> zeros = randomSpectrum(fftSize, seed + 1, scale);
            for (std::size_t e = 1; e < zeros.size(); e += 3) {
                zeros[e] = e % 2 == 0 ? 0.0f : -0.0f;
            }
            float literalPlain[27], literalZeros[27];
            literal::filterBank(plain.data(), fftSize, period, literalPlain);
            literal::filterBank(zeros.data(), fftSize, period, literalZeros);
            for (bool wide : {false, wideAvailable}) {
                SCOPED_TRACE(::testing::Message()
                             << "period " << period << ", scale " << scale << ", wide " << wide);
                bank.wide = wide;
                float alone[27], first[27], second[27];
                applyFilterBank(bank, zeros.data(), alone);
                ASSERT_EQ(std::memcmp(alone + 1, literalZeros + 1, 26 * sizeof(float)), 0);
                applyFilterBankPair(bank, plain.data(), zeros.data(), first, second);
                ASSERT_EQ(std::memcmp(first + 1, literalPlain + 1, 26 * sizeof(float)), 0);
                ASSERT_EQ(std::memcmp(second + 1, literalZeros + 1, 26 * sizeof(float)), 0);
            }
        }
    }
}

}  // namespace
