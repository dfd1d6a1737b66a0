/*
 * Checks the in-place normalisation of one log energy per 39-value frame, where the loudest frame
 * becomes 1 and energies too far below it are raised to a floor. The helper builds the block, runs
 * the call and returns the energies, while the tests compare them with values computed
 * independently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "energy_normalisation.h"

namespace {

// Lays the energies out 39 values apart, normalises them and reads them back.
std::vector<float> normalise(const std::vector<float>& energies) {
    std::vector<float> block(energies.size() * 39, 3.0f);
    for (std::size_t t = 0; t < energies.size(); ++t) {
        block[t * 39] = energies[t];
    }
    normaliseLogEnergy(block.data(), static_cast<int32_t>(energies.size()), 50.0f, 0.1f);
    std::vector<float> result;
    for (std::size_t t = 0; t < energies.size(); ++t) {
        result.push_back(block[t * 39]);
        for (std::size_t v = 1; v < 39; ++v) {
            EXPECT_EQ(block[t * 39 + v], 3.0f);
        }
    }
    return result;
}

float expected(double maximum, double e) {
    // Works in double with 0.1f widened and rounds once at the end, so the tests can demand exact
    // equality.
    return static_cast<float>(1.0 - (maximum - e) * static_cast<double>(0.1f));
}

// About 11.51: a maximum of 20 puts the floor near 8.49.
const double kFloorDistance = (std::log(10.0) * 50.0) * 0.1;

TEST(EnergyNormalisation, SingleFrameBecomesOne) {
    EXPECT_EQ(normalise({-3.5f}), std::vector<float>{1.0f});
    EXPECT_EQ(normalise({-1e10f}), std::vector<float>{1.0f});
}

TEST(EnergyNormalisation, AllSilentFramesBecomeOne) {
    EXPECT_EQ(normalise({-1e10f, -1e10f, -1e10f}), std::vector<float>(3, 1.0f));
}

TEST(EnergyNormalisation, WorkedExamples) {
    const float floor10 = static_cast<float>(10.0 - kFloorDistance);
    EXPECT_EQ(normalise({10.0f, 5.0f, -1e10f}),
              (std::vector<float>{1.0f, expected(10, 5), expected(10, floor10)}));
    // With the floor near 8.49, 9 stays and gives about -0.1, while 8 is raised and gives about
    // -0.151.
    const std::vector<float> r = normalise({20.0f, 9.0f, 8.0f});
    EXPECT_EQ(r[1], expected(20, 9));
    EXPECT_LT(r[1], -0.1f);
    EXPECT_EQ(r[2], expected(20, static_cast<float>(20.0 - kFloorDistance)));
    EXPECT_NEAR(r[2], 1.0 - 0.5 * std::log(10.0), 1e-6);
}

TEST(EnergyNormalisation, EnergyAtTheFloorMatchesARaisedOne) {
    const float floorLevel = static_cast<float>(20.0 - kFloorDistance);
    const std::vector<float> r = normalise({20.0f, floorLevel, -40.0f, 20.0f});
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(r[1], r[2]);
}

TEST(EnergyNormalisation, NoFramesTouchesNothing) {
    float value = 42.0f;
    normaliseLogEnergy(&value, 0, 50.0f, 0.1f);
    EXPECT_EQ(value, 42.0f);
}

}  // namespace
