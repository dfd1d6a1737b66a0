// Fails the allocator on chosen calls and checks that every failure is reported cleanly, with
// nothing left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "counting_allocator.h"
#include "mfcc39.h"

namespace {

TEST(AllocationFailure, EveryFailedAllocationIsReportedAndNothingLeaks) {
    std::vector<int32_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int32_t>((i * 37) % 256) - 128;
    }
    counting_allocator::failAfter(-1);
    FeatureMatrix block;
    ASSERT_EQ(computeFeatures(samples.data(), 16000, 16000, block), 99);
    const int allocations = counting_allocator::attempts();
    ASSERT_GT(allocations, 3);
    block.reset();
    ASSERT_EQ(counting_allocator::liveAllocations(), 0);
    for (int allowed = 0; allowed < allocations; ++allowed) {
        counting_allocator::failAfter(allowed);
        FeatureMatrix failed;
        EXPECT_EQ(computeFeatures(samples.data(), 16000, 16000, failed), kFeaturesOutOfMemory)
            << allowed;
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(counting_allocator::liveAllocations(), 0) << allowed;
    }
    counting_allocator::failAfter(-1);
}

TEST(AllocationFailure, ABlockTooLargeForMemoryIsReported) {
    // At 100 Hz, INT32_MAX samples give 2^31 - 2 frames. Where size_t has 32 bits, 39 x T
    // overflows it and computeFeatures returns before it allocates; with 64 bits the count fits
    // (the overflow cannot happen there) and the 335 GB block is asked for, and refused here.
    // The unit tests run on 64-bit Linux, so they cover the refusal, not the overflow.
    const int32_t sample = 0;
    counting_allocator::failAfter(0);
    FeatureMatrix block;
    EXPECT_EQ(computeFeatures(&sample, INT32_MAX, 100, block), kFeaturesOutOfMemory);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(counting_allocator::attempts(), sizeof(std::size_t) < sizeof(uint64_t) ? 0 : 1);
    counting_allocator::failAfter(-1);
}

std::vector<int32_t> rampSamples(std::size_t count) {
    std::vector<int32_t> samples(count);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int32_t>((i * 37) % 256) - 128;
    }
    return samples;
}

bool supply(void* context, int32_t first, int32_t length, int32_t* out) {
    const auto& samples = *static_cast<const std::vector<int32_t>*>(context);
    std::copy(samples.begin() + first, samples.begin() + first + length, out);
    return true;
}

// The second call of a rate allocates nothing, in memory or streamed; a call of another rate
// builds anew, and the context releases everything it held.
TEST(AllocationFailure, AContextBuildsOnceForCallsOfOneRate) {
    std::vector<int32_t> samples = rampSamples(160000);
    std::vector<float> block(static_cast<std::size_t>(featureFrameCount(160000, 8000)) * 39);
    auto* source = static_cast<void*>(&samples);
    {
        FeatureContext context;
        counting_allocator::failAfter(-1);
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 16000, 16000, block.data()), 99);
        EXPECT_GT(counting_allocator::attempts(), 3);
        counting_allocator::failAfter(-1);
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 32000, 16000, block.data()), 199);
        EXPECT_EQ(counting_allocator::attempts(), 0);
        ASSERT_EQ(computeFeaturesFromSource(context, supply, source, 160000, 16000, block.data()),
                  999);
        EXPECT_EQ(counting_allocator::attempts(), 1);  // the stretch
        counting_allocator::failAfter(-1);
        ASSERT_EQ(computeFeaturesFromSource(context, supply, source, 100000, 16000, block.data()),
                  624);
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 16000, 16000, block.data()), 99);
        EXPECT_EQ(counting_allocator::attempts(), 0);
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 16000, 8000, block.data()), 199);
        EXPECT_GT(counting_allocator::attempts(), 3);
    }
    EXPECT_EQ(counting_allocator::liveAllocations(), 0);
}

// A context whose call failed for memory is usable after, with the same bits.
TEST(AllocationFailure, AContextOutlivesAFailedAllocation) {
    const std::vector<int32_t> samples = rampSamples(16000);
    std::vector<float> expected(99 * 39), block(99 * 39);
    counting_allocator::failAfter(-1);
    ASSERT_EQ(computeFeaturesInto(samples.data(), 16000, 16000, expected.data()), 99);
    for (int allowed = 0;; ++allowed) {
        FeatureContext context;
        counting_allocator::failAfter(allowed);
        const int32_t status =
            computeFeaturesInto(context, samples.data(), 16000, 16000, block.data());
        counting_allocator::failAfter(-1);
        if (status == 99) {
            ASSERT_GT(allowed, 3);
            break;
        }
        ASSERT_EQ(status, kFeaturesOutOfMemory) << allowed;
        ASSERT_EQ(computeFeaturesInto(context, samples.data(), 16000, 16000, block.data()), 99);
        EXPECT_EQ(std::memcmp(block.data(), expected.data(), block.size() * sizeof(float)), 0);
    }
    EXPECT_EQ(counting_allocator::liveAllocations(), 0);
}

}  // namespace
