/*
 * Checks how a frame of samples is made ready for the Fourier transform: the 16-bit values are
 * pre-emphasised, multiplied by a Hamming window and padded with zeros, while the energy comes
 * from the samples before those steps. The first tests compare small or constant frames with
 * values worked out by hand, mostly through a helper that builds the window before it calls the
 * kernel. The parameterised test at the end compares random frames bit for bit with a literal
 * transcription.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame_conditioning.h"
#include "literal_features.h"
#include "path_tests.h"

namespace {

const float kEdge = static_cast<float>(0.54 - 0.46);  // both ends of every Hamming window

struct Conditioned {
    std::vector<float> fft;
    float energy;
};

// Runs conditionFrame over inputs whose 16-bit samples are input x 256, on the machine's path.
Conditioned condition(const std::vector<int32_t>& input, int32_t fftSize) {
    const auto n = static_cast<int32_t>(input.size());
    std::vector<float> window(input.size());
    buildHammingWindow(n, window.data());
    // The buffer starts at 99 so that a point the kernel fails to write shows up; starting at zero
    // would hide a missing zero fill.
    Conditioned c{std::vector<float>(static_cast<std::size_t>(fftSize), 99.0f), 0.0f};
    c.energy =
        machineFrameKernels().condition(input.data(), n, window.data(), c.fft.data(), fftSize);
    return c;
}

TEST(HammingWindow, SmallWindows) {
    float two[2];
    buildHammingWindow(2, two);
    EXPECT_EQ(two[0], kEdge);
    EXPECT_EQ(two[1], kEdge);
    EXPECT_EQ(kEdge, 0.08f);
    float three[3];
    buildHammingWindow(3, three);
    EXPECT_EQ(three[0], kEdge);
    // The step is pi here, so the middle weight is 0.54 + 0.46 = 1.
    EXPECT_EQ(three[1], 1.0f);
    EXPECT_EQ(three[2], kEdge);
}

TEST(HammingWindow, UsesTheSinglePrecisionStepAt16kHz) {
    std::vector<float> window(320);
    buildHammingWindow(320, window.data());
    // The step is rounded to float before it is multiplied by i. The comparison below is exact, so
    // a step kept in double could fail it.
    const float step = static_cast<float>(6.28318530717959 / 319.0);
    for (int32_t i = 0; i < 320; ++i) {
        const double angle = i * static_cast<double>(step);
        ASSERT_EQ(window[static_cast<std::size_t>(i)],
                  static_cast<float>(0.54 - 0.46 * std::cos(angle)));
    }
    EXPECT_EQ(window[0], kEdge);
    EXPECT_EQ(window[319], kEdge);
    EXPECT_GT(window[159], 0.999f);
}

TEST(ConditionFrame, SilentFrameGivesZeroEnergyAndZeroInput) {
    const Conditioned c = condition(std::vector<int32_t>(320, 256), 512);  // 256 wraps to 0
    EXPECT_EQ(c.energy, 0.0f);
    EXPECT_EQ(frameLogEnergy(c.energy), -1e10f);
    for (std::size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(c.fft[i], 0.0f) << i;
    }
}

TEST(ConditionFrame, ConstantFrameDiffersToTheFirstSampleFactor) {
    const Conditioned c = condition(std::vector<int32_t>(320, 3), 512);
    const float level = 768.0f;
    EXPECT_EQ(c.energy, static_cast<float>(320.0 * level * level));
    // The factor is 1 - 0.975f. Scaling the first sample by it gives the same 19.2 or so as 768 -
    // 0.975 x 768 does for the later ones, so one value serves the whole frame.
    const float emphasised = static_cast<float>(static_cast<double>(level) * 0.02499997615814209f);
    std::vector<float> window(320);
    buildHammingWindow(320, window.data());
    for (std::size_t i = 0; i < 320; ++i) {
        ASSERT_EQ(c.fft[i], static_cast<float>(static_cast<double>(window[i]) * emphasised)) << i;
    }
    for (std::size_t i = 320; i < 512; ++i) {
        ASSERT_EQ(c.fft[i], 0.0f) << i;
    }
}

TEST(ConditionFrame, ImpulseIsFollowedByMinusTheCoefficient) {
    // Window length 3 has weights 0.08, 1, 0.08: the middle sample is seen unwindowed.
    const Conditioned c = condition({0, 1, 0}, 4);
    EXPECT_EQ(c.fft[0], 0.0f);
    EXPECT_EQ(c.fft[1], 256.0f);
    // The sample after the impulse becomes 0 - 0.975 x 256 = -249.6, and the edge weight 0.08
    // brings it to about -19.97.
    EXPECT_EQ(c.fft[2], static_cast<float>(kEdge * static_cast<double>(-0.975f * 256.0f)));
    EXPECT_EQ(c.fft[3], 0.0f);
    EXPECT_EQ(c.energy, 65536.0f);
}

TEST(ConditionFrame, PreEmphasisUsesOnlyTheFramesOwnSamples) {
    // The first sample of a frame is scaled, never differenced against what precedes it.
    const std::vector<int32_t> wave = {5, -7, 11, 2, -3};
    std::vector<float> window(4), fromStart(4), fromOne(4);
    buildHammingWindow(4, window.data());
    // The value 5 lies just before this frame; differencing against it would change the first
    // output and break the match with the standalone copy.
    conditionFrame(wave.data() + 1, 4, window.data(), fromOne.data(), 4);
    const std::vector<int32_t> alone = {-7, 11, 2, -3};
    conditionFrame(alone.data(), 4, window.data(), fromStart.data(), 4);
    EXPECT_EQ(fromOne, fromStart);
}

TEST(ConditionFrame, LoudestFrameEnergyIsExact) {
    const Conditioned c = condition(std::vector<int32_t>(320, -128), 512);
    // -128 x 256 = -32768, whose square is 2^30; 320 of them sum to 5 x 2^36, which a float holds
    // without rounding.
    EXPECT_EQ(c.energy, 343597383680.0f);
    EXPECT_EQ(frameLogEnergy(c.energy), static_cast<float>(std::log(343597383680.0)));
}

TEST(FrameLogEnergy, LogarithmOfPositiveEnergies) {
    for (float e : {65536.0f, 1.0f, 1e-30f, 3.4e38f}) {
        EXPECT_EQ(frameLogEnergy(e), static_cast<float>(std::log(static_cast<double>(e)))) << e;
    }
    EXPECT_EQ(frameLogEnergy(0.0f), -1e10f);
}

class ConditioningPath : public FramePathTest {};

// Each path against the literal steps, at window lengths that leave every remainder of 2 and 4,
// the frame inside a larger transform so that the zero fill is checked too.
TEST_P(ConditioningPath, GivesTheLiteralBits) {
    std::mt19937 random(21u);
    // The full 32-bit range makes most samples wrap when reduced to 16 bits, so the wrap is
    // compared as well.
    std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX);
    for (int32_t n : {2, 3, 4, 5, 6, 7, 8, 9, 160, 220, 320, 441, 884, 961}) {
        const auto size = static_cast<std::size_t>(n);
        const int32_t fftSize = 2 * n;
        std::vector<int32_t> samples(size);
        for (int32_t& s : samples) {
            s = value(random);
        }
        std::vector<float> literal(2 * size + 1);
        const float literalEnergy =
            literal::conditionFrame(samples.data(), n, fftSize, literal.data());
        std::vector<float> window(size), fft(2 * size, 99.0f);
        buildHammingWindow(n, window.data());
        const float energy =
            kernels().condition(samples.data(), n, window.data(), fft.data(), fftSize);
        EXPECT_EQ(energy, literalEnergy) << n;
        // The literal output is 1-based, hence the + 1. Comparing bytes also tells -0.0 from 0.0,
        // which a float comparison treats as equal.
        EXPECT_EQ(std::memcmp(fft.data(), literal.data() + 1, 2 * size * sizeof(float)), 0) << n;
    }
}

INSTANTIATE_FRAME_PATHS(ConditioningPath);

}  // namespace
