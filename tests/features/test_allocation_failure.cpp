// Fails the allocator on chosen calls and checks that every failure is reported cleanly, with
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstddef>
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

}  // namespace
