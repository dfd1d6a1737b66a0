/*
 * Checks the whole extraction through its entry points: into a block it allocates, into a caller's
 * block, streamed from a callback, and with a context kept between calls. The allocating call,
 * wrapped by extract, is held to the literal steps bit for bit and then serves as the reference
 * for the caller's block and the streamed call. The context tests compare a reused context with
 * calls that build their own tables. Other tests pin frame counts, error codes and the values of
 * silent input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "arithmetic_path.h"
#include "frame_geometry.h"
#include "literal_features.h"
#include "mfcc39.h"
#include "path_variable.h"
#include "test_inputs.h"

namespace {

// Returns the features as a flat vector, 39 values a frame, or an empty one when there is no
// frame. It also checks on each call that the block is null exactly when the frame count is 0.
std::vector<float> extract(const std::vector<int32_t>& samples, int32_t rate) {
    FeatureMatrix block;
    const int32_t frames =
        computeFeatures(samples.data(), static_cast<int32_t>(samples.size()), rate, block);
    EXPECT_GE(frames, 0);
    EXPECT_EQ(frames == 0, block == nullptr);
    if (frames <= 0) {
        return {};
    }
    return std::vector<float>(block.get(), block.get() + static_cast<std::ptrdiff_t>(frames) * 39);
}

TEST(Extraction, MatchesTheLiteralStepsBitForBitAcrossRatesAndLengths) {
    const int32_t rates[] = {100,   101,   149,   150,   999,   1000,  4000,  8000,   11025,
                             12800, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 1234567};
    for (int32_t rate : rates) {
        FrameGeometry g{};
        ASSERT_TRUE(deriveGeometry(rate, g));
        const int32_t n = g.windowLength;
        const int32_t s = g.frameShift;
        // The lengths sit on both sides of the points where a frame is added. At 16000 Hz, with a
        // window of 320 and a shift of 160, they are 319, 320, 479, 480, 640, 799, 800 and 1763
        // samples, giving 0, 1, 1, 2, 3, 3, 4 and 10 frames.
        for (int32_t count :
             {n - 1, n, n + s - 1, n + s, n + 2 * s, n + 3 * s - 1, n + 3 * s, n + 9 * s + 3}) {
            // Values across the whole 32-bit range exercise the 8-bit wrap.
            const std::vector<int32_t> samples =
                randomSamples(static_cast<std::size_t>(count), static_cast<uint32_t>(rate + count),
                              count % 2 == 0 ? -128 : INT32_MIN, count % 2 == 0 ? 127 : INT32_MAX);
            const std::vector<float> fast = extract(samples, rate);
            const std::vector<float> literal = literal::computeFeatures(samples, rate);
            ASSERT_TRUE(literal::sameBits(fast, literal)) << rate << " " << count;
        }
    }
}

TEST(Extraction, LargestRateMatchesTheLiteralSteps) {
    // One window of 200000 samples and two shifts of 100000 make three frames.
    const std::vector<int32_t> samples = randomSamples(200000 + 100000 * 2, 1u, -128, 127);
    const std::vector<float> fast = extract(samples, 10000000);
    ASSERT_EQ(fast.size(), 3u * 39);
    const std::vector<float> literal = literal::computeFeatures(samples, 10000000);
    EXPECT_TRUE(literal::sameBits(fast, literal));
}

TEST(Extraction, ShortInputGivesNoFrameAndNoBlock) {
    // The block starts out non-null, so the check below shows that the call releases what it held
    // even when it has no frame to return.
    FeatureMatrix block(new float[1]);
    EXPECT_EQ(computeFeatures(nullptr, 0, 16000, block), 0);
    EXPECT_EQ(block, nullptr);
    // 319 samples are one short of the window at 16000 Hz. A negative count is likewise treated as
    // too short, not as an error.
    const std::vector<int32_t> samples(319, 5);
    EXPECT_EQ(computeFeatures(samples.data(), 319, 16000, block), 0);
    EXPECT_EQ(computeFeatures(samples.data(), -3, 16000, block), 0);
    EXPECT_EQ(block, nullptr);
}

TEST(Extraction, BadRatesAreRejectedBeforeAnySampleIsRead) {
    // 99 and 10000001 lie just outside the accepted range of 100 to 10000000.
    for (int32_t rate : {INT32_MIN, -44100, -1, 0, 1, 50, 99, 10000001, INT32_MAX}) {
        FeatureMatrix block(new float[1]);
        // A null array with a positive count: any read would fault.
        EXPECT_EQ(computeFeatures(nullptr, 1000000, rate, block), kFeaturesBadRate) << rate;
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(computeFeaturesInto(nullptr, 1000000, rate, nullptr), kFeaturesBadRate);
    }
}

TEST(Extraction, FrameCountsAndTheSmallestGeometry) {
    EXPECT_EQ(extract(std::vector<int32_t>(320, 3), 16000).size(), 39u);
    EXPECT_EQ(extract(std::vector<int32_t>(479, 3), 16000).size(), 39u);
    EXPECT_EQ(extract(std::vector<int32_t>(480, 3), 16000).size(), 2u * 39);
    EXPECT_EQ(extract(randomSamples(16000, 2u, -128, 127), 16000).size(), 99u * 39);
    // At 100 Hz the window is 2 samples and the shift 1, so 57 samples give 57 - 2 + 1 = 56
    // frames.
    EXPECT_EQ(extract(randomSamples(57, 2u, -128, 127), 100).size(), 56u * 39);
    // At 44100 Hz the window is 884 samples and the shift 442, slightly more than the 882 and 441
    // that 20 ms and 10 ms would come to. Three shifts after the first window make four frames.
    EXPECT_EQ(extract(randomSamples(884 + 442 * 3, 2u, -128, 127), 44100).size(), 4u * 39);
}

TEST(Extraction, SilentInputHasFlatFeatures) {
    // Multiples of 256 convert to 0: every frame is silent.
    std::vector<int32_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 256 * static_cast<int32_t>(i % 5) - 512;
    }
    const std::vector<float> f = extract(samples, 16000);
    ASSERT_EQ(f.size(), 99u * 39);
    for (std::size_t t = 0; t < 99; ++t) {
        for (std::size_t v = 0; v < 39; ++v) {
            // Value 12, the one after the twelve cepstral values, is 1 for a silent frame; the
            // other 38 are exactly zero.
            ASSERT_EQ(f[t * 39 + v], v == 12 ? 1.0f : 0.0f) << t << " " << v;
        }
    }
}

TEST(Extraction, FeaturesStayInTheirDocumentedRanges) {
    const std::vector<float> f = extract(randomSamples(48000, 9u, -128, 127), 48000);
    ASSERT_FALSE(f.empty());
    for (std::size_t i = 0; i < f.size(); ++i) {
        ASSERT_TRUE(std::isfinite(f[i])) << i;
        if (i % 39 == 12) {
            ASSERT_GE(f[i], -0.16f);
            ASSERT_LE(f[i], 1.0f);
        }
    }
}

TEST(Extraction, IntoACallersBlockGivesTheSameValues) {
    const std::vector<int32_t> samples = randomSamples(8000, 4u, -300, 300);
    const int32_t frames = featureFrameCount(8000, 8000);
    ASSERT_EQ(frames, 99);
    std::vector<float> block(static_cast<std::size_t>(frames) * 39);
    EXPECT_EQ(computeFeaturesInto(samples.data(), 8000, 8000, block.data()), frames);
    EXPECT_EQ(block, extract(samples, 8000));
    // 159 samples are one short of the window at 8000 Hz, so nothing is written and the output may
    // be null.
    EXPECT_EQ(computeFeaturesInto(samples.data(), 159, 8000, nullptr), 0);
}

// A source over an array, recording the stretches asked for.
struct ArraySource {
    const std::vector<int32_t>* samples;
    int32_t calls = 0;
    int32_t failOnCall = -1;  // -1: never fail
    int32_t nextFirst = 0;    // the stretches must come in increasing order
    bool inOrder = true;
};

// Copies one stretch out of the array and notes whether the request was in order and within its
// bounds. The result is kept in inOrder for the test to check once the extraction has returned.
bool supply(void* context, int32_t first, int32_t length, int32_t* out) {
    ArraySource& source = *static_cast<ArraySource*>(context);
    source.inOrder = source.inOrder && first >= source.nextFirst && length > 0 &&
                     static_cast<std::size_t>(first) + static_cast<std::size_t>(length) <=
                         source.samples->size();
    // This is the start of the stretch, not its end, so the next one may overlap it but may not
    // begin earlier.
    source.nextFirst = first;
    // Calls are numbered from 0 and the failing one is counted too: with failOnCall = 1 the second
    // call fails and calls ends at 2.
    if (source.calls++ == source.failOnCall) {
        return false;
    }
    std::copy(source.samples->begin() + first, source.samples->begin() + first + length, out);
    return true;
}

TEST(Extraction, StreamedSamplesGiveTheSameBitsAcrossStretchBoundaries) {
    // Long enough for several stretches at each rate, the last one short.
    const struct {
        int32_t rate, count;
    } cases[] = {
        {100, 140000}, {8000, 150001}, {16000, 200000}, {44100, 300000}, {10000000, 1234567}};
    for (const auto& c : cases) {
        const std::vector<int32_t> samples = randomSamples(
            static_cast<std::size_t>(c.count), static_cast<uint32_t>(c.rate), -300, 300);
        const std::vector<float> whole = extract(samples, c.rate);
        std::vector<float> streamed(whole.size());
        ArraySource source{&samples};
        const int32_t frames =
            computeFeaturesFromSource(supply, &source, c.count, c.rate, streamed.data());
        ASSERT_EQ(static_cast<std::size_t>(frames) * 39, whole.size()) << c.rate;
        // With a single stretch no boundary would be crossed and the comparison of bits below
        // would prove nothing about them.
        EXPECT_GT(source.calls, 1) << c.rate;
        EXPECT_TRUE(source.inOrder) << c.rate;
        EXPECT_TRUE(literal::sameBits(streamed, whole)) << c.rate;
    }
}

TEST(Extraction, AStreamedCallStopsWhenItsSourceGivesUp) {
    const std::vector<int32_t> samples = randomSamples(200000, 8u, -128, 127);
    std::vector<float> block(static_cast<std::size_t>(featureFrameCount(200000, 16000)) * 39);
    for (int32_t failOn : {0, 1}) {
        ArraySource source{&samples};
        source.failOnCall = failOn;
        EXPECT_EQ(computeFeaturesFromSource(supply, &source, 200000, 16000, block.data()),
                  kFeaturesSourceFailed);
        // The count shows that the source is not asked again once it has returned false.
        EXPECT_EQ(source.calls, failOn + 1);
    }
    // A short input and a bad rate are settled before the source is called or the output touched,
    // so the null output is never used.
    ArraySource unused{&samples};
    EXPECT_EQ(computeFeaturesFromSource(supply, &unused, 319, 16000, nullptr), 0);
    EXPECT_EQ(computeFeaturesFromSource(supply, &unused, 200000, 99, nullptr), kFeaturesBadRate);
    EXPECT_EQ(unused.calls, 0);
}

// One context through a run of calls that changes the rate, the length, the path and whether the
// samples are streamed, with an input shorter than a window and a bad rate among them: every call
// gives the bits of a call that builds its own tables, its input different from the one before
// so that anything left over from it would show.
TEST(FeatureContext, EachCallGivesTheBitsOfACallWithTablesOfItsOwn) {
    const struct {
        int32_t rate, count;
        // Neighbouring calls of one rate reuse the tables and a change of rate replaces them. 320
        // samples are exactly one window at 16000 Hz, 100 are too few, and 99 Hz is the bad rate;
        // good calls follow both of the latter.
        bool streamed;
    } calls[] = {{16000, 16000, false}, {16000, 23456, true},      {16000, 320, false},
                 {44100, 90000, true},  {44100, 50000, false},     {16000, 100, false},
                 {99, 16000, true},     {16000, 70000, true},      {8000, 8000, false},
                 {100, 40, true},       {10000000, 500000, false}, {8000, 30000, true}};
    for (ArithmeticPath path : kEveryPath) {
        if (!pathAvailable(path)) {
            continue;
        }
        // The path stays forced for the whole run of calls, so the fresh and the kept results come
        // from the same arithmetic. Each path starts with a new context.
        const PathVariable forced(pathName(path));
        FeatureContext context;
        uint32_t seed = 1u;
        for (const auto& c : calls) {
            SCOPED_TRACE(::testing::Message() << pathName(path) << ", " << c.rate << " Hz, "
                                              << c.count << (c.streamed ? " streamed" : ""));
            const std::vector<int32_t> samples =
                randomSamples(static_cast<std::size_t>(c.count), seed++);
            const int32_t frames = featureFrameCount(c.count, c.rate);
            // A bad rate makes the frame count negative, which must not reach the size of the
            // vector.
            std::vector<float> fresh(static_cast<std::size_t>(frames > 0 ? frames : 0) * 39);
            std::vector<float> kept(fresh.size());
            ASSERT_EQ(computeFeaturesInto(samples.data(), c.count, c.rate, fresh.data()), frames);
            ArraySource source{&samples};
            const int32_t made =
                c.streamed
                    ? computeFeaturesFromSource(context, supply, &source, c.count, c.rate,
                                                kept.data())
                    : computeFeaturesInto(context, samples.data(), c.count, c.rate, kept.data());
            // For the bad rate both sides are the same error code, and for the short input both
            // are 0.
            ASSERT_EQ(made, frames);
            EXPECT_TRUE(literal::sameBits(kept, fresh));
        }
    }
}

// Another path forced between two calls of one rate takes that path: a context it cannot run
// gives kFeaturesPathUnavailable and is usable after.
TEST(FeatureContext, APathForcedBetweenCallsIsTakenOrRefused) {
    const std::vector<int32_t> samples = randomSamples(4000, 3u);
    std::vector<float> first(static_cast<std::size_t>(featureFrameCount(4000, 16000)) * 39);
    std::vector<float> second(first.size());
    FeatureContext context;
    // (4000 - 320) / 160 + 1 = 24 frames.
    ASSERT_EQ(computeFeaturesInto(context, samples.data(), 4000, 16000, first.data()), 24);
    {
        const PathVariable forced("lanes16");
        EXPECT_EQ(computeFeaturesInto(context, samples.data(), 4000, 16000, second.data()),
                  kFeaturesPathUnavailable);
    }
    {
        const PathVariable forced("pairs");
        // The context refused a call just before, and must now produce the bits of the first call,
        // which ran without a path forced by this test.
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 4000, 16000, second.data()), 24);
    }
    EXPECT_TRUE(literal::sameBits(first, second));
    // A moved context must work in its new place; the one moved from is not used again.
    FeatureContext moved(std::move(context));
    ASSERT_EQ(computeFeaturesInto(moved, samples.data(), 4000, 16000, second.data()), 24);
    EXPECT_TRUE(literal::sameBits(first, second));
}

}  // namespace
