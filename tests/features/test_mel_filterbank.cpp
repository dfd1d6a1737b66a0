/*
 * Checks the mel filterbank, which shares the magnitude of each spectrum bin between two
 * neighbouring triangular channels and takes the logarithm of the 26 sums. The tables for a
 * transform size and sample period are built first, then the scratch is prepared from them, and
 * both go to the kernel with a spectrum. Some tests examine the tables themselves, others the
 * properties of the outputs, such as silence, total magnitude and scaling. The last one compares
 * the kernels of each tested path bit for bit with a literal transcription, for single frames and
 * for pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "literal_features.h"
#include "mel_filterbank.h"
#include "path_tests.h"
#include "test_inputs.h"

namespace {

// A rate's tables and the scratch to apply them with.
struct Bank {
    FilterBank tables;
    // Prepared from the tables above, so it belongs to that transform size and period only.
    FilterBankScratch scratch;
};

// Returns nothing because ASSERT_TRUE needs a void function; a failure here ends this helper, not
// the test that called it.
void build(int32_t fftSize, int32_t period, Bank& bank) {
    ASSERT_TRUE(buildFilterBank(fftSize, period, bank.tables));
    ASSERT_TRUE(prepareFilterBankScratch(bank.tables, bank.scratch));
}

// The 26 logged channels of a spectrum on the machine's path.
std::vector<float> channelsOf(Bank& bank, const std::vector<float>& spectrum) {
    std::vector<float> channel(26);
    machineFrameKernels().filterBank(bank.tables, bank.scratch, spectrum.data(), channel.data());
    return channel;
}

// A half spectrum of N values with random bins.
std::vector<float> randomSpectrum(int32_t fftSize, uint32_t seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    // Bin k has its real part at index 2k and its imaginary part at 2k + 1.
    std::vector<float> spectrum(static_cast<std::size_t>(fftSize));
    for (float& x : spectrum) {
        x = value(random);
    }
    return spectrum;
}

// The literal transcription's 1-based work vector of a spectrum.
std::vector<float> literalVector(const std::vector<float>& spectrum) {
    std::vector<float> v(spectrum.size() + 1, 0.0f);
    std::copy(spectrum.begin(), spectrum.end(), v.begin() + 1);
    return v;
}

// The literal channel sums before the floor and logarithm: sums[c] of channel c.
std::vector<double> channelSums(const std::vector<float>& spectrum, int32_t period) {
    float sums[27];
    literal::filterBankSums(literalVector(spectrum).data(), static_cast<int32_t>(spectrum.size()),
                            period, sums);
    // Slot 0 of the 1-based sums is dropped, so that channel c is at index c; widening float to
    // double changes no value.
    return std::vector<double>(sums + 1, sums + 27);
}

TEST(MelFilterBank, SixteenKilohertzFacts) {
    Bank bank;
    build(512, 625, bank);
    const FilterBank& t = bank.tables;
    EXPECT_EQ(t.halfSize, 256);
    // Bins are 16000 / 512 = 31.25 Hz apart, and 31.25 / 700 = 1 / 22.4.
    EXPECT_EQ(t.melStep, static_cast<float>(1.0 / 22.4));
    const float width = static_cast<float>(melOfBin(256, t.melStep));
    EXPECT_EQ(t.centreMel[26], width);
    // The mel step is held in single precision, which puts the width one unit in the last place
    // above the single-precision mel value of 8 kHz.
    const float eightKilohertz = static_cast<float>(1127.0 * std::log(1.0 + 80.0 / 7.0));
    EXPECT_EQ(width, std::nextafter(eightKilohertz, 1e9f));
    EXPECT_NEAR(t.centreMel[0], width / 27.0, 1e-3);
    EXPECT_EQ(t.belowWeight[0], 0.0f);
    // channelAbove[k] is the first centre at or above bin k. The first centre lies near 105.2 mel;
    // bins 1 and 2 are at about 49 and 96, below it, while bin 3 is at about 142 and so moves on
    // to centre 1.
    EXPECT_EQ(t.channelAbove[1], 0);
    EXPECT_EQ(t.channelAbove[2], 0);
    EXPECT_EQ(t.channelAbove[3], 1);
    EXPECT_EQ(t.channelAbove[231], 25);
    for (std::size_t k = 232; k < 256; ++k) {
        EXPECT_EQ(t.channelAbove[k], 26) << k;
    }
    // Channel c is fed by the bins whose channelAbove is c or c + 1: channel 0 by bins 1 ... 4,
    // channel 25 by bins 209 ... 255, every channel by at least one bin.
    std::vector<int32_t> first(26, 0), last(26, 0);
    for (int32_t k = 1; k < 256; ++k) {
        const int32_t above = t.channelAbove[static_cast<std::size_t>(k)];
        for (int32_t c : {above - 1, above}) {
            // Index -1 or 26 is no channel: the share that would go there is dropped at either end
            // of the range.
            if (c >= 0 && c < 26) {
                // Zero can mean "not set yet" because the loop starts at bin 1.
                if (first[static_cast<std::size_t>(c)] == 0) {
                    first[static_cast<std::size_t>(c)] = k;
                }
                last[static_cast<std::size_t>(c)] = k;
            }
        }
    }
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(last[0], 4);
    EXPECT_EQ(first[25], 209);
    EXPECT_EQ(last[25], 255);
    for (std::size_t c = 0; c < 26; ++c) {
        EXPECT_GT(first[c], 0) << c;
    }
    // The header's worked example of the layout.
    EXPECT_EQ(t.channelAbove[4], 1);
    EXPECT_EQ(t.channelAbove[5], 2);
    // Channel 0 collects bins 1 and 2 from above and bins 3 and 4 from below, in slots 0, 28, 56
    // and 84. Channel 1 starts at slot 1 with bin 3, then takes bin 4 at 29: successive terms of a
    // channel lie 28 slots apart.
    EXPECT_EQ(t.aboveSlot[1], 0);
    EXPECT_EQ(t.aboveSlot[2], 28);
    EXPECT_EQ(t.belowSlot[3], 56);
    EXPECT_EQ(t.belowSlot[4], 84);
    EXPECT_EQ(t.aboveSlot[3], 1);
    EXPECT_EQ(t.aboveSlot[4], 29);
    // Bin 1 has no channel below it, so its lower share is directed to the plane's last slot.
    EXPECT_EQ(static_cast<std::size_t>(t.belowSlot[1]), t.planeSlots - 1);
}

TEST(MelFilterBank, TablesHoldTheirInvariantsAtManyRates) {
    for (int32_t period : {100000, 10000, 1250, 907, 781, 625, 453, 312, 226, 208, 100, 1}) {
        int32_t fftSize = 2;
        // Finds the smallest power of two that holds 200000 / period samples: period 625 gives 320
        // samples and a size of 512.
        while (fftSize < 200000 / period) {
            fftSize *= 2;
        }
        Bank bank;
        build(fftSize, period, bank);
        const FilterBank& t = bank.tables;
        for (std::size_t c = 0; c < 26; ++c) {
            ASSERT_LT(t.centreMel[c], t.centreMel[c + 1]) << period;
        }
        // With the last centre no lower than the top of the band, every bin has a centre at or
        // above it and channelAbove cannot pass 26.
        EXPECT_GE(t.centreMel[26], static_cast<float>(melOfBin(fftSize / 2, t.melStep)));
        int32_t previous = 0;
        for (int32_t k = 1; k < fftSize / 2; ++k) {
            const int32_t c = t.channelAbove[static_cast<std::size_t>(k)];
            const float mel = static_cast<float>(melOfBin(k, t.melStep));
            ASSERT_GE(c, previous) << period << " " << k;
            ASSERT_LE(c, 26);
            // A bin lies above the centre before it and at or below its own, so one that falls
            // exactly on a centre belongs to that centre. Channel 0 has no centre before it and
            // uses 0 as its lower bound.
            ASSERT_LT(c > 0 ? t.centreMel[static_cast<std::size_t>(c - 1)] : 0.0f, mel);
            ASSERT_LE(mel, t.centreMel[static_cast<std::size_t>(c)]);
            const float w = t.belowWeight[static_cast<std::size_t>(k)];
            ASSERT_GE(w, 0.0f);
            ASSERT_LE(w, 1.0f);
            previous = c;
        }
    }
}

TEST(MelFilterBank, TwoPointTransformGivesZeroOutputs) {
    Bank bank;
    build(2, 100000, bank);
    EXPECT_EQ(bank.tables.belowWeight[0], 0.0f);
    // With two points there is no bin between 0 and N / 2, so even 1e6 in the first value adds
    // nothing; each sum is floored to 1, whose logarithm is 0.
    for (float channel : channelsOf(bank, {1e6f, 0.0f})) {
        EXPECT_EQ(channel, 0.0f);
    }
}

TEST(MelFilterBank, SilenceAndUnreachedChannelsGiveZero) {
    Bank bank;
    build(32, 10000, bank);  // 1 kHz: bin 1 lies above the second centre
    EXPECT_GE(bank.tables.channelAbove[1], 2);
    // Channel 0 takes only bins whose channelAbove is 0 or 1. Bin 1 is already at 2 or more and
    // later bins are no lower, so its sum stays empty.
    EXPECT_EQ(channelsOf(bank, randomSpectrum(32, 5u, 1e4f))[0], 0.0f);
    for (float channel : channelsOf(bank, std::vector<float>(32, 0.0f))) {
        EXPECT_EQ(channel, 0.0f);
    }
}

TEST(MelFilterBank, ChannelsSumTheMagnitudesLessTheDroppedShares) {
    Bank bank;
    build(512, 625, bank);
    const std::vector<float> spectrum = randomSpectrum(512, 11u, 1e4f);
    const std::vector<double> sums = channelSums(spectrum, 625);
    double expected = 0.0;
    for (int32_t k = 1; k < 256; ++k) {
        const double re = spectrum[static_cast<std::size_t>(2 * k)];
        const double im = spectrum[static_cast<std::size_t>(2 * k + 1)];
        const double magnitude = std::hypot(re, im);
        const int32_t c = bank.tables.channelAbove[static_cast<std::size_t>(k)];
        const double share = magnitude * bank.tables.belowWeight[static_cast<std::size_t>(k)];
        // The below share goes to channel c - 1 and the rest to channel c. In between both parts
        // are kept and add up to the magnitude; at c = 0 the below share is lost, and at c = 26 it
        // is all that remains.
        expected += c == 0 ? magnitude - share : c == 26 ? share : magnitude;
    }
    double total = 0.0;
    for (double sum : sums) {
        total += sum;
    }
    EXPECT_NEAR(total, expected, 1e-6 * expected);
    const std::vector<float> channel = channelsOf(bank, spectrum);
    for (std::size_t c = 0; c < 26; ++c) {
        EXPECT_EQ(channel[c], static_cast<float>(std::log(std::max(1.0, sums[c])))) << c;
    }
}

TEST(MelFilterBank, PowerOfTwoScalingShiftsTheLogsByItsLogarithm) {
    Bank bank;
    build(1024, 226, bank);
    std::vector<float> spectrum = randomSpectrum(1024, 3u, 1e3f);
    const std::vector<double> before = channelSums(spectrum, 226);
    const std::vector<float> low = channelsOf(bank, spectrum);
    for (float& x : spectrum) {
        // 64 is a power of two, so scaling alters only the exponents and the sums must grow by
        // exactly 64, with no tolerance.
        x *= 64.0f;
    }
    const std::vector<double> after = channelSums(spectrum, 226);
    const std::vector<float> high = channelsOf(bank, spectrum);
    for (std::size_t c = 0; c < 26; ++c) {
        EXPECT_EQ(after[c], 64.0 * before[c]) << c;
        // Below 1 the floor hides part of the change: a sum of 0.5 gives logs of 0 and ln 32, not
        // a difference of ln 64.
        if (before[c] >= 1.0) {
            EXPECT_NEAR(high[c] - low[c], std::log(64.0), 1e-5) << c;
        }
    }
}

class FilterBankPath : public FramePathTest {};

// The filterbank of each path against the literal one, bit for bit: sample periods of rates from
// 100 Hz to 10 MHz, with odd and even bin counts; spectra from loud to near the 1.0 floor, the
// second of each pair with zeros of both signs. Each spectrum alone, and both as a pair of frames.
TEST_P(FilterBankPath, ReproducesTheLiteralFilterBankBitForBit) {
    for (int32_t period : kFilterBankPeriods) {
        int32_t fftSize = 2;
        while (fftSize < 200000 / period) {
            fftSize *= 2;
        }
        Bank bank;
        build(fftSize, period, bank);
        for (float scale : {5e4f, 3.0f, 0.05f}) {
            SCOPED_TRACE(::testing::Message() << "period " << period << ", scale " << scale);
            const auto seed = static_cast<uint32_t>(period) + static_cast<uint32_t>(scale);
            const std::vector<float> plain = randomSpectrum(fftSize, seed, scale);
            std::vector<float> zeros = randomSpectrum(fftSize, seed + 1, scale);
            for (std::size_t e = 0; e < zeros.size(); e += 3) {
                // The zeros fall at indices 0, 3, 6 and so on: even indices, which hold real
                // parts, get -0.0 and odd ones +0.0.
                zeros[e] = e % 2 == 0 ? -0.0f : 0.0f;
            }
            float literalPlain[27], literalZeros[27];
            literal::filterBank(literalVector(plain).data(), fftSize, period, literalPlain);
            literal::filterBank(literalVector(zeros).data(), fftSize, period, literalZeros);
            float alone[26], first[26], second[26];
            kernels().filterBank(bank.tables, bank.scratch, zeros.data(), alone);
            ASSERT_EQ(std::memcmp(alone, literalZeros + 1, sizeof alone), 0);
            // The pair runs on the scratch the single frame has just used, so leftovers from that
            // call must not reach the results. Two different spectra also reveal outputs that are
            // swapped or mixed.
            kernels().filterBankPair(bank.tables, bank.scratch, plain.data(), zeros.data(), first,
                                     second);
            ASSERT_EQ(std::memcmp(first, literalPlain + 1, sizeof first), 0);
            ASSERT_EQ(std::memcmp(second, literalZeros + 1, sizeof second), 0);
        }
    }
}

INSTANTIATE_FRAME_PATHS(FilterBankPath);

}  // namespace
