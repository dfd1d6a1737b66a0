// The across-frames paths against the literal transcription, bit for bit: each stage with every
// lane its own frame, and the whole extraction at frame counts that leave every remainder of the
// lane count, also against the per-frame pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cepstrum.h"
#include "extraction.h"
#include "frame_conditioning.h"
#include "frame_geometry.h"
#include "literal_features.h"
#include "mel_filterbank.h"
#include "mfcc39.h"
#include "path_kernels.h"
#include "path_tests.h"
#include "path_variable.h"
#include "real_fft.h"
#include "test_inputs.h"

namespace {

class LanePath : public ::testing::TestWithParam<ArithmeticPath> {
  protected:
    const LaneKernels& kernels() const { return *pathKernels(GetParam()).lanes; }
    int32_t lanes() const { return framesSideBySide(GetParam()); }
};

// The values of lane `lane` of a block of `lanes` frames.
std::vector<float> laneOf(const std::vector<float>& block, int32_t lanes, int32_t lane) {
    std::vector<float> values(block.size() / static_cast<std::size_t>(lanes));
    for (std::size_t e = 0; e < values.size(); ++e) {
        values[e] = block[e * static_cast<std::size_t>(lanes) + static_cast<std::size_t>(lane)];
    }
    return values;
}

// The block whose lane l holds frames[l].
std::vector<float> blockOf(const std::vector<std::vector<float>>& frames) {
    const std::size_t lanes = frames.size();
    std::vector<float> block(frames[0].size() * lanes);
    for (std::size_t l = 0; l < lanes; ++l) {
        for (std::size_t e = 0; e < frames[l].size(); ++e) {
            block[e * lanes + l] = frames[l][e];
        }
    }
    return block;
}

// Random floats within +-scale; every third value a zero of either sign where `zeros`.
std::vector<float> randomValues(std::size_t count, uint32_t seed, float scale, bool zeros) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = zeros && i % 3 == 0 ? (random() % 2 == 0 ? 0.0f : -0.0f) : value(random);
    }
    return values;
}

// The literal transcription's 1-based work vector.
std::vector<float> literalVector(const std::vector<float>& values) {
    std::vector<float> v(values.size() + 1, 0.0f);
    std::copy(values.begin(), values.end(), v.begin() + 1);
    return v;
}

// Frames overlapping as the extraction's do through the conditioning and the transform: window
// lengths that leave every remainder of 2, 4 and 8, each in transforms of the smallest size that
// holds it and larger ones, so that the zero fill meets every stage; some lanes silent, some at
// the loudest value, the rest random. The conditioned frames' buffer holds garbage where the
// transform must write, and the zero of an odd window's last point, as the extraction leaves it.
TEST_P(LanePath, TransformGivesTheLiteralBits) {
    SKIP_UNLESS_PATH(GetParam());
    const int32_t lanes = this->lanes();
    std::mt19937 random(21u);
    std::uniform_int_distribution<int32_t> value(INT32_MIN, INT32_MAX);
    for (int32_t n : {2,  3,  4,  5,  6,   7,   8,   9,   10,  11,  13,  16,
                      17, 31, 32, 33, 160, 220, 256, 320, 441, 884, 961, 200000}) {
        int32_t smallest = 2;
        while (smallest < n) {
            smallest *= 2;
        }
        for (int32_t fftSize : {smallest, 2 * smallest, 8 * smallest}) {
            if (fftSize > 262144) {
                continue;
            }
            SCOPED_TRACE(::testing::Message() << "n " << n << ", N " << fftSize);
            const int32_t shift = n / 2 + 1;
            std::vector<int32_t> samples(static_cast<std::size_t>((lanes - 1) * shift + n));
            for (int32_t& s : samples) {
                s = value(random);
            }
            // Lane 1 silent (256 keeps only zero bits), the last one at -128 throughout.
            std::fill(samples.begin() + shift, samples.begin() + shift + n, 256);
            std::fill(samples.end() - n, samples.end(), -128);
            std::vector<float> window(static_cast<std::size_t>(n));
            buildHammingWindow(n, window.data());
            FftPlan plan;
            ASSERT_TRUE(buildFftPlan(fftSize, FftExchanges::kPointSwaps, plan));
            const std::size_t frameFloats = laneFrameFloats(n, lanes);
            std::vector<float> frame(frameFloats, 99.0f);
            std::fill(frame.end() - lanes, frame.end(), n % 2 == 1 ? 0.0f : 99.0f);
            std::vector<float> block(static_cast<std::size_t>(fftSize * lanes), 99.0f);
            std::vector<float> energies(static_cast<std::size_t>(lanes));
            kernels().transform(samples.data(), shift, n, window.data(), plan, frame.data(),
                                block.data(), energies.data());
            for (int32_t l = 0; l < lanes; ++l) {
                std::vector<float> literal(static_cast<std::size_t>(fftSize) + 1);
                const float energy =
                    literal::conditionFrame(samples.data() + l * shift, n, fftSize, literal.data());
                literal::realFft(literal.data(), fftSize);
                const std::vector<float> lane = laneOf(block, lanes, l);
                ASSERT_EQ(energies[static_cast<std::size_t>(l)], energy) << "lane " << l;
                ASSERT_EQ(std::memcmp(lane.data(), literal.data() + 1, lane.size() * sizeof(float)),
                          0)
                    << "lane " << l;
            }
        }
    }
}

// Sample periods of rates from 100 Hz to 10 MHz, with odd and even bin counts; spectra from loud
// to near the 1.0 floor, every other lane with zeros of both signs. Three blocks through one
// scratch, as the extraction runs them.
TEST_P(LanePath, FilterBankGivesTheLiteralBits) {
    SKIP_UNLESS_PATH(GetParam());
    const int32_t lanes = this->lanes();
    for (int32_t period : kFilterBankPeriods) {
        int32_t fftSize = 2;
        while (fftSize < 200000 / period) {
            fftSize *= 2;
        }
        FilterBank bank;
        ASSERT_TRUE(buildFilterBank(fftSize, period, bank));
        // Scratch that the kernel must write before it reads: NaN would reach the channels. Its
        // zero slot stays as the extraction leaves it.
        std::vector<double> shares(laneShareDoubles(bank, lanes),
                                   std::numeric_limits<double>::quiet_NaN());
        std::fill(shares.end() - lanes, shares.end(), 0.0);
        for (float scale : {5e4f, 3.0f, 0.05f}) {
            SCOPED_TRACE(::testing::Message() << "period " << period << ", scale " << scale);
            std::vector<std::vector<float>> spectra;
            for (int32_t l = 0; l < lanes; ++l) {
                const auto seed = static_cast<uint32_t>(period + l) + static_cast<uint32_t>(scale);
                spectra.push_back(
                    randomValues(static_cast<std::size_t>(fftSize), seed, scale, l % 2 == 1));
            }
            std::vector<float> channels(static_cast<std::size_t>(kChannelCount * lanes));
            kernels().filterBank(bank, shares.data(), blockOf(spectra).data(), channels.data());
            for (int32_t l = 0; l < lanes; ++l) {
                float literal[27];
                literal::filterBank(literalVector(spectra[static_cast<std::size_t>(l)]).data(),
                                    fftSize, period, literal);
                const std::vector<float> lane = laneOf(channels, lanes, l);
                ASSERT_EQ(std::memcmp(lane.data(), literal + 1, sizeof(float) * kChannelCount), 0)
                    << "lane " << l;
            }
        }
    }
}

// Random channels, some frames all zeros, into rows whose other values stay as they were.
TEST_P(LanePath, CepstrumGivesTheLiteralBits) {
    SKIP_UNLESS_PATH(GetParam());
    const int32_t lanes = this->lanes();
    std::mt19937 random(5u);
    std::uniform_real_distribution<float> value(0.0f, 25.0f);
    CepstrumTables tables;
    buildCepstrumTables(tables);
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<std::vector<float>> frames;
        for (int32_t l = 0; l < lanes; ++l) {
            std::vector<float> channel(kChannelCount);
            for (float& x : channel) {
                x = (trial + l) % 7 == 0 ? 0.0f : value(random);
            }
            frames.push_back(channel);
        }
        std::vector<float> rows(static_cast<std::size_t>(kFeaturesPerFrame * lanes), 77.0f);
        kernels().cepstrum(tables, blockOf(frames).data(), rows.data(), kFeaturesPerFrame);
        for (int32_t l = 0; l < lanes; ++l) {
            float literal[39];
            std::fill(literal, literal + 39, 77.0f);
            literal::cepstrum(literalVector(frames[static_cast<std::size_t>(l)]).data(), literal);
            ASSERT_EQ(std::memcmp(rows.data() + l * kFeaturesPerFrame, literal, sizeof literal), 0)
                << trial << " lane " << l;
        }
    }
}

// The features of `samples` on `path`; empty when the call gives no frame.
std::vector<float> onPath(const std::vector<int32_t>& samples, int32_t rate, ArithmeticPath path) {
    const auto count = static_cast<int32_t>(samples.size());
    const int32_t frames = featureFrameCount(count, rate);
    std::vector<float> block(static_cast<std::size_t>(frames > 0 ? frames : 0) * 39);
    EXPECT_EQ(computeFeaturesOnPath(samples.data(), count, rate, path, block.data()), frames);
    return block;
}

// Frame counts 1 ... 2 L + 1: blocks with nothing left over and every remainder of L, on the
// rates of the frame geometry's table and beyond.
TEST_P(LanePath, ExtractionMatchesTheLiteralStepsAndThePairs) {
    SKIP_UNLESS_PATH(GetParam());
    const int32_t lanes = this->lanes();
    for (int32_t rate :
         {100, 101, 149, 999, 4000, 8000, 11025, 16000, 22050, 44100, 48000, 96000, 1234567}) {
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(rate, g));
        for (int32_t frames = 1; frames <= 2 * lanes + 1; ++frames) {
            const int32_t count = g.windowLength + (frames - 1) * g.frameShift + frames % 3;
            const std::vector<int32_t> samples = randomSamples(
                static_cast<std::size_t>(count), static_cast<uint32_t>(rate + frames));
            const std::vector<float> lanesFeatures = onPath(samples, rate, GetParam());
            ASSERT_TRUE(literal::sameBits(lanesFeatures, literal::computeFeatures(samples, rate)))
                << rate << " " << frames;
            ASSERT_TRUE(
                literal::sameBits(lanesFeatures, onPath(samples, rate, ArithmeticPath::kPairs)))
                << rate << " " << frames;
        }
    }
}

// A sweep of 60 rates from 100 Hz to 10 MHz, evenly spaced in their logarithm, each with two
// blocks and three frames left over: the same bits as the pairs, which the tests of the
// per-frame stages hold to the literal steps.
TEST_P(LanePath, MatchesThePairsAcrossASweepOfRates) {
    SKIP_UNLESS_PATH(GetParam());
    constexpr int32_t kRates = 60;
    const int32_t frames = 2 * lanes() + 3;
    for (int32_t r = 0; r < kRates; ++r) {
        const auto rate = static_cast<int32_t>(
            std::lround(100.0 * std::pow(1e5, static_cast<double>(r) / (kRates - 1))));
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(rate, g));
        const int32_t count = g.windowLength + (frames - 1) * g.frameShift;
        const std::vector<int32_t> samples =
            randomSamples(static_cast<std::size_t>(count), static_cast<uint32_t>(rate));
        ASSERT_TRUE(literal::sameBits(onPath(samples, rate, GetParam()),
                                      onPath(samples, rate, ArithmeticPath::kPairs)))
            << rate;
    }
}

// One block and one frame left over at 10 MHz, where a frame has 2 M points.
TEST_P(LanePath, LargestRateMatchesTheLiteralSteps) {
    SKIP_UNLESS_PATH(GetParam());
    const int32_t frames = lanes() + 1;
    const std::vector<int32_t> samples =
        randomSamples(200000 + 100000 * static_cast<std::size_t>(frames - 1), 3u);
    EXPECT_TRUE(literal::sameBits(onPath(samples, 10000000, GetParam()),
                                  literal::computeFeatures(samples, 10000000)));
}

bool supply(void* context, int32_t first, int32_t length, int32_t* out) {
    const auto& samples = *static_cast<const std::vector<int32_t>*>(context);
    std::copy(samples.begin() + first, samples.begin() + first + length, out);
    return true;
}

// The path forced by name: streamed stretches of whole blocks, the last one with frames left
// over, give the literal bits.
TEST_P(LanePath, ForcedByNameStreamsTheLiteralBits) {
    SKIP_UNLESS_PATH(GetParam());
    const PathVariable forced(pathName(GetParam()));
    for (int32_t rate : {16000, 44100, 10000000}) {
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(rate, g));
        const int32_t frames = rate == 10000000 ? 2 * lanes() + 1 : 1000 + lanes() - 1;
        const int32_t count = g.windowLength + (frames - 1) * g.frameShift;
        const std::vector<int32_t> samples =
            randomSamples(static_cast<std::size_t>(count), static_cast<uint32_t>(rate));
        std::vector<float> streamed(static_cast<std::size_t>(frames) * 39);
        ASSERT_EQ(computeFeaturesFromSource(supply, const_cast<std::vector<int32_t>*>(&samples),
                                            count, rate, streamed.data()),
                  frames);
        EXPECT_TRUE(literal::sameBits(streamed, literal::computeFeatures(samples, rate))) << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LanePath,
                         ::testing::Values(ArithmeticPath::kLanes2, ArithmeticPath::kLanes4,
                                           ArithmeticPath::kLanes8),
                         pathTestName);

// A path forced by a name that no path has, or that this processor cannot run, ends the call
// with kFeaturesPathUnavailable before anything is read; one it can run gives the same values
// as the fastest path.
TEST(ForcedPath, AnUnavailablePathIsAClearErrorAndNotACrash) {
    const std::vector<int32_t> samples = randomSamples(4000, 9u);
    const std::vector<float> fastest = onPath(samples, 16000, availablePath());
    for (const char* name : {"pairs", "wide", "lanes2", "lanes4", "lanes8", "lanes16", "AVX"}) {
        const PathVariable forced(name);
        ArithmeticPath path = ArithmeticPath::kPairs;
        const bool runs = pathByName(name, path) && pathAvailable(path);
        FeatureMatrix block;
        const int32_t frames = computeFeatures(samples.data(), 4000, 16000, block);
        if (runs) {
            ASSERT_EQ(frames, 24) << name;
            EXPECT_EQ(std::memcmp(block.get(), fastest.data(), fastest.size() * sizeof(float)), 0)
                << name;
        } else {
            EXPECT_EQ(frames, kFeaturesPathUnavailable) << name;
            EXPECT_EQ(block, nullptr);
            // A null array with a positive count: any read would fault.
            EXPECT_EQ(computeFeaturesInto(nullptr, 4000, 16000, nullptr), kFeaturesPathUnavailable);
            EXPECT_EQ(computeFeaturesFromSource(supply, nullptr, 4000, 16000, nullptr),
                      kFeaturesPathUnavailable);
        }
    }
}

TEST(ForcedPath, AnEmptyVariableLeavesTheChoiceToTheMachine) {
    const PathVariable forced("");
    ArithmeticPath path = ArithmeticPath::kPairs;
    ASSERT_TRUE(choosePath(path));
    EXPECT_EQ(path, availablePath());
}

}  // namespace
