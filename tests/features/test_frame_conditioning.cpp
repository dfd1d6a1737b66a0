#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "double_pair.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"

namespace {

const float kEdge = static_cast<float>(0.54 - 0.46);  // both ends of every Hamming window

struct Conditioned {
    std::vector<float> x, fft;
    float energy;
};

// Runs conditionFrame over inputs whose 16-bit samples are input x 256.
Conditioned condition(const std::vector<int32_t>& input, int32_t fftSize) {
    const auto n = static_cast<int32_t>(input.size());
    std::vector<float> table(input.size() + 1);
    buildHammingWindow(n, table.data());
    Conditioned c{std::vector<float>(input.size() + 1),
                  std::vector<float>(static_cast<std::size_t>(fftSize) + 1, 99.0f), 0.0f};
    c.energy = conditionFrame(input.data(), n, table.data(), c.x.data(), c.fft.data(), fftSize,
                              widePathsAvailable());
    return c;
}

TEST(HammingWindow, SmallWindows) {
    float two[3];
    buildHammingWindow(2, two);
    EXPECT_EQ(two[1], kEdge);
    EXPECT_EQ(two[2], kEdge);
    EXPECT_EQ(kEdge, 0.08f);
    float three[4];
    buildHammingWindow(3, three);
    EXPECT_EQ(three[1], kEdge);
    EXPECT_EQ(three[2], 1.0f);
    EXPECT_EQ(three[3], kEdge);
}

TEST(HammingWindow, UsesTheSinglePrecisionStepAt16kHz) {
    std::vector<float> table(321);
    buildHammingWindow(320, table.data());
    const float step = static_cast<float>(6.28318530717959 / 319.0);
    for (int32_t i = 1; i <= 320; ++i) {
        const double angle = (i - 1) * static_cast<double>(step);
        ASSERT_EQ(table[static_cast<std::size_t>(i)],
                  static_cast<float>(0.54 - 0.46 * std::cos(angle)));
    }
    EXPECT_EQ(table[1], kEdge);
    EXPECT_EQ(table[320], kEdge);
    EXPECT_GT(table[160], 0.999f);
}

TEST(ConditionFrame, SilentFrameGivesZeroEnergyAndZeroInput) {
    const Conditioned c = condition(std::vector<int32_t>(320, 256), 512);  // 256 wraps to 0
    EXPECT_EQ(c.energy, 0.0f);
    EXPECT_EQ(frameLogEnergy(c.energy), -1e10f);
    for (std::size_t i = 1; i <= 512; ++i) {
        ASSERT_EQ(c.fft[i], 0.0f) << i;
    }
}

TEST(ConditionFrame, ConstantFrameDiffersToTheFirstSampleFactor) {
    const Conditioned c = condition(std::vector<int32_t>(320, 3), 512);
    const float level = 768.0f;
    EXPECT_EQ(c.energy, static_cast<float>(320.0 * level * level));
    const float emphasised = static_cast<float>(static_cast<double>(level) * 0.02499997615814209f);
    std::vector<float> table(321);
    buildHammingWindow(320, table.data());
    for (std::size_t i = 1; i <= 320; ++i) {
        ASSERT_EQ(c.fft[i], static_cast<float>(static_cast<double>(table[i]) * emphasised)) << i;
    }
    for (std::size_t i = 321; i <= 512; ++i) {
        ASSERT_EQ(c.fft[i], 0.0f) << i;
    }
}

TEST(ConditionFrame, ImpulseIsFollowedByMinusTheCoefficient) {
    // Window length 3 has weights 0.08, 1, 0.08: the middle sample is seen unwindowed.
    const Conditioned c = condition({0, 1, 0}, 4);
    EXPECT_EQ(c.x[1], 0.0f);
    EXPECT_EQ(c.x[2], 256.0f);
    EXPECT_EQ(c.x[3], static_cast<float>(kEdge * static_cast<double>(-0.975f * 256.0f)));
    EXPECT_EQ(c.fft[4], 0.0f);
    EXPECT_EQ(c.energy, 65536.0f);
}

TEST(ConditionFrame, PreEmphasisUsesOnlyTheFramesOwnSamples) {
    // The first sample of a frame is scaled, never differenced against what precedes it.
    const std::vector<int32_t> wave = {5, -7, 11, 2, -3};
    std::vector<float> table(5), x(5), fromStart(5), fromOne(5);
    buildHammingWindow(4, table.data());
    conditionFrame(wave.data() + 1, 4, table.data(), x.data(), fromOne.data(), 4, false);
    const std::vector<int32_t> alone = {-7, 11, 2, -3};
    conditionFrame(alone.data(), 4, table.data(), x.data(), fromStart.data(), 4, false);
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(fromOne[i], fromStart[i]);
    }
}

TEST(ConditionFrame, LoudestFrameEnergyIsExact) {
    const Conditioned c = condition(std::vector<int32_t>(320, -128), 512);
    EXPECT_EQ(c.energy, 343597383680.0f);
    EXPECT_EQ(frameLogEnergy(c.energy), static_cast<float>(std::log(343597383680.0)));
}

TEST(FrameLogEnergy, LogarithmOfPositiveEnergies) {
    for (float e : {65536.0f, 1.0f, 1e-30f, 3.4e38f}) {
        EXPECT_EQ(frameLogEnergy(e), static_cast<float>(std::log(static_cast<double>(e)))) << e;
    }
    EXPECT_EQ(frameLogEnergy(0.0f), -1e10f);
}

TEST(ConditionFrame, BothPathsGiveTheSameBits) {
    // The literal steps, written out, for the pairwise path and (where the processor has AVX)
    // the four-wide one, at window lengths that leave every remainder of 2 and 4.
    std::mt19937 random(21u);
    std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX);
    for (int32_t n : {2, 3, 4, 5, 6, 7, 8, 9, 160, 220, 320, 441, 884, 961}) {
        const auto size = static_cast<std::size_t>(n);
        std::vector<int32_t> samples(size);
        for (int32_t& s : samples) {
            s = value(random);
        }
        std::vector<float> table(size + 1);
        buildHammingWindow(n, table.data());
        std::vector<float> literal(size + 1);
        double sum = 0.0;
        for (std::size_t i = 1; i <= size; ++i) {
            literal[i] = static_cast<float>(toSample16(samples[i - 1]));
            sum += static_cast<double>(literal[i]) * literal[i];
        }
        for (std::size_t i = size; i >= 2; --i) {
            literal[i] =
                static_cast<float>(literal[i] - static_cast<double>(0.975f) * literal[i - 1]);
        }
        literal[1] = static_cast<float>(literal[1] * static_cast<double>(0.02499997615814209f));
        for (std::size_t i = 1; i <= size; ++i) {
            literal[i] = static_cast<float>(static_cast<double>(table[i]) * literal[i]);
        }
        for (bool wide : {false, true}) {
            if (wide && !widePathsAvailable()) {
                continue;
            }
            std::vector<float> x(size + 1), fft(size + 1);
            const float energy =
                conditionFrame(samples.data(), n, table.data(), x.data(), fft.data(), n, wide);
            EXPECT_EQ(energy, static_cast<float>(sum)) << n << " " << wide;
            EXPECT_EQ(std::memcmp(fft.data() + 1, literal.data() + 1, size * sizeof(float)), 0)
                << n << " " << wide;
        }
    }
}

}  // namespace
