#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "literal_features.h"
#include "regression.h"

namespace {

// T frames whose static values are filled by `value(frame, column)`, the rest by a sentinel.
template <typename Fill>
std::vector<float> frames(int32_t count, Fill value) {
    std::vector<float> block(static_cast<std::size_t>(count) * 39, -999.0f);
    for (int32_t t = 0; t < count; ++t) {
        for (int32_t c = 0; c < 13; ++c) {
            block[static_cast<std::size_t>(t * 39 + c)] = value(t, c);
        }
    }
    return block;
}

float at(const std::vector<float>& block, int32_t frame, int32_t column) {
    return block[static_cast<std::size_t>(frame * 39 + column)];
}

TEST(Regression, RampDeltasAndAccelerations) {
    const struct {
        int32_t frames;
        std::vector<float> deltas;
        std::vector<double> accelerations;
    } cases[] = {
        {4, {0.5f, 0.8f, 0.8f, 0.5f}, {0.09, 0.03, -0.03, -0.09}},
        {8,
         {0.5f, 0.8f, 1, 1, 1, 1, 0.8f, 0.5f},
         {0.13, 0.15, 0.12, 0.04, -0.04, -0.12, -0.15, -0.13}},
    };
    for (const auto& c : cases) {
        std::vector<float> block =
            frames(c.frames, [](int32_t t, int32_t) { return static_cast<float>(t); });
        addDeltaAndAcceleration(block.data(), c.frames);
        for (int32_t t = 0; t < c.frames; ++t) {
            const auto i = static_cast<std::size_t>(t);
            for (int32_t v = 0; v < 13; ++v) {
                EXPECT_EQ(at(block, t, v), static_cast<float>(t));
                EXPECT_EQ(at(block, t, 13 + v), c.deltas[i]) << c.frames << " " << t;
                EXPECT_NEAR(at(block, t, 26 + v), c.accelerations[i], 1e-6) << c.frames << " " << t;
            }
        }
    }
}

TEST(Regression, ConstantValuesHaveZeroDeltas) {
    for (int32_t count = 1; count <= 9; ++count) {
        std::vector<float> block =
            frames(count, [](int32_t, int32_t c) { return 0.25f * static_cast<float>(c); });
        addDeltaAndAcceleration(block.data(), count);
        for (int32_t t = 0; t < count; ++t) {
            for (int32_t v = 13; v < 39; ++v) {
                ASSERT_EQ(at(block, t, v), 0.0f) << count << " " << t << " " << v;
            }
        }
    }
}

TEST(Regression, RunsAgreeWithTheClampedFormulaForEveryLength) {
    // Lengths 1 ... 3 take the direct formula; from 4 on the head, body and tail runs must give
    // the same values bit for bit. Columns 0 ... 3 step from +0 to -0 at frame 2c, so that some
    // deltas are sums of -0 terms alone, which show a sum started or folded otherwise.
    std::mt19937 random(3u);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    for (int32_t count = 1; count <= 40; ++count) {
        std::vector<float> block = frames(count, [&](int32_t t, int32_t c) {
            const float drawn = value(random);
            return c < 4 ? (t < 2 * c ? 0.0f : -0.0f) : drawn;
        });
        std::vector<float> literal = block;
        addDeltaAndAcceleration(block.data(), count);
        literal::clampedRegression(literal.data(), count, 0, 13);
        literal::clampedRegression(literal.data(), count, 13, 26);
        ASSERT_EQ(std::memcmp(block.data(), literal.data(), block.size() * sizeof(float)), 0)
            << count;
    }
}

TEST(Regression, ShortUtterancesStayWithinTheirFrames) {
    // Exactly T frames are allocated, so the sanitizers see any read or write past them.
    for (int32_t count = 1; count <= 3; ++count) {
        std::vector<float> block =
            frames(count, [](int32_t t, int32_t) { return static_cast<float>(t * t); });
        addDeltaAndAcceleration(block.data(), count);
        if (count == 1) {
            EXPECT_EQ(at(block, 0, 13), 0.0f);
        } else if (count == 2) {
            EXPECT_EQ(at(block, 0, 13), 0.3f);  // (1 + 2) / 10
            EXPECT_EQ(at(block, 1, 13), 0.3f);
        } else {
            EXPECT_EQ(at(block, 0, 13), 0.9f);  // (1 + 2 x 4) / 10
            EXPECT_EQ(at(block, 1, 13), 1.2f);  // (4 + 2 x 4) / 10
            EXPECT_EQ(at(block, 2, 13), 1.1f);  // (3 + 2 x 4) / 10
        }
    }
}

}  // namespace
