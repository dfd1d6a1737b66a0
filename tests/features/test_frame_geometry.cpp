/*
 * Checks how a sample rate becomes the sample period, window, shift and transform size, how many
 * frames an input then yields, and how an input value becomes a 16-bit sample. Tables hold known
 * results, and a sweep over the rates checks the relations that the later stages depend on.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "frame_geometry.h"
#include "mfcc39.h"

namespace {

struct GeometryCase {
    int32_t rate, period, window, shift, fft;
};

TEST(FrameGeometry, CommonRates) {
    // Divisions drop the remainder at each step. At 44100 the period is 10000000 / 44100 = 226,
    // the window 200000 / 226 = 884 and the shift 100000 / 226 = 442; 1024 is the next power of
    // two.
    const GeometryCase cases[] = {
        {100, 100000, 2, 1, 2},       {8000, 1250, 160, 80, 256},
        {11025, 907, 220, 110, 256},  {12800, 781, 256, 128, 256},
        {16000, 625, 320, 160, 512},  {22050, 453, 441, 220, 512},
        {32000, 312, 641, 320, 1024}, {44100, 226, 884, 442, 1024},
        {48000, 208, 961, 480, 1024}, {10000000, 1, 200000, 100000, 262144},
    };
    for (const GeometryCase& c : cases) {
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(c.rate, g)) << c.rate;
        EXPECT_EQ(g.samplePeriod, c.period) << c.rate;
        EXPECT_EQ(g.windowLength, c.window) << c.rate;
        EXPECT_EQ(g.frameShift, c.shift) << c.rate;
        EXPECT_EQ(g.fftSize, c.fft) << c.rate;
    }
}

TEST(FrameGeometry, EveryValidRateHasUsableLengths) {
    // Tries each rate below 100000, then strides by 997 to keep the sweep short.
    for (int32_t rate = kMinRate; rate <= kMaxRate; rate += rate < 100000 ? 1 : 997) {
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(rate, g));
        ASSERT_GE(g.windowLength, 2) << rate;
        ASSERT_GE(g.frameShift, 1) << rate;
        ASSERT_GE(g.fftSize, g.windowLength) << rate;
        // Half the transform must be too small for the window, so the size is never doubled once
        // too often.
        ASSERT_LT(g.fftSize / 2, g.windowLength) << rate;
    }
}

TEST(FrameGeometry, RejectsRatesOutsideTheValidRange) {
    for (int32_t rate : {INT32_MIN, -16000, -1, 0, 1, 99, 10000001, INT32_MAX}) {
        // The sevens show whether a rejected rate still overwrote the period.
        FrameGeometry g{7, 7, 7, 7};
        EXPECT_FALSE(deriveGeometry(rate, g)) << rate;
        EXPECT_EQ(g.samplePeriod, 7);
        EXPECT_EQ(featureFrameCount(100000, rate), kFeaturesBadRate) << rate;
    }
}

TEST(FrameGeometry, FrameCountsAt16kHz) {
    const struct {
        int32_t count, frames;
    } cases[] = {{-5, 0}, {0, 0}, {319, 0}, {320, 1}, {479, 1}, {480, 2}, {16000, 99}};
    for (const auto& c : cases) {
        EXPECT_EQ(featureFrameCount(c.count, 16000), c.frames) << c.count;
    }
}

TEST(FrameGeometry, FrameCountOfTheLongestInputsDoesNotOverflow) {
    // Window 2 and shift 1 give INT32_MAX - 2 + 1. Adding the shift to the count first would
    // overflow.
    EXPECT_EQ(featureFrameCount(INT32_MAX, 100), INT32_MAX - 1);
    EXPECT_EQ(featureFrameCount(INT32_MAX, 10000000), (INT32_MAX - 200000) / 100000 + 1);
}

TEST(SampleConversion, OnlyTheLowByteCountsScaledTo16Bits) {
    const struct {
        int32_t input;
        int16_t sample;
    } cases[] = {{1, 256},       {-1, -256},        {127, 32512},  {-128, -32768}, {128, -32768},
                 {255, -256},    {256, 0},          {-129, 32512}, {1000, -6144},  {32767, -256},
                 {INT32_MIN, 0}, {INT32_MAX, -256}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(toSample16(c.input), c.sample) << c.input;
    }
}

}  // namespace
