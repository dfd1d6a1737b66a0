// Fails the allocator on chosen calls and checks that every failure is reported cleanly, with
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstdint>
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
    // At 100 Hz, INT32_MAX samples give 2^31 - 2 frames: 39 x T values overflow 32 bits.
    const int32_t sample = 0;
    counting_allocator::failAfter(0);
    FeatureMatrix block;
    EXPECT_EQ(computeFeatures(&sample, INT32_MAX, 100, block), kFeaturesOutOfMemory);
    EXPECT_EQ(block, nullptr);
    counting_allocator::failAfter(-1);
}

}  // namespace
