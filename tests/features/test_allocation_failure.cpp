// Fails the allocator on chosen calls and checks that every failure is reported cleanly, with
// nothing left allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "mfcc39.h"

namespace {

// The extraction allocates only through the non-throwing array form; these track it.
constexpr int kMaxTracked = 64;
void* gLive[kMaxTracked];
int gLiveCount = 0;
int gCallsUntilFailure = -1;  // -1: never fail
int gCalls = 0;

void forget(void* p) {
    for (int i = 0; i < gLiveCount; ++i) {
        if (gLive[i] == p) {
            gLive[i] = gLive[--gLiveCount];
            return;
        }
    }
}

void release(void* p) {
    forget(p);
    std::free(p);
}

}  // namespace

// Every form goes through malloc and free, so the tracked forms and the rest mix freely.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++gCalls;
    if (gCallsUntilFailure >= 0 && gCalls > gCallsUntilFailure) {
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr && gLiveCount < kMaxTracked) {
        gLive[gLiveCount++] = p;
    }
    return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return operator new[](size, std::nothrow);
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}

namespace {

TEST(AllocationFailure, EveryFailedAllocationIsReportedAndNothingLeaks) {
    std::vector<int32_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int32_t>((i * 37) % 256) - 128;
    }
    gCalls = 0;
    gCallsUntilFailure = -1;
    FeatureMatrix block;
    ASSERT_EQ(computeFeatures(samples.data(), 16000, 16000, block), 99);
    const int allocations = gCalls;
    ASSERT_GT(allocations, 3);
    block.reset();
    ASSERT_EQ(gLiveCount, 0);
    for (int allowed = 0; allowed < allocations; ++allowed) {
        gCalls = 0;
        gCallsUntilFailure = allowed;
        FeatureMatrix failed;
        EXPECT_EQ(computeFeatures(samples.data(), 16000, 16000, failed), kFeaturesOutOfMemory)
            << allowed;
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(gLiveCount, 0) << allowed;
    }
    gCallsUntilFailure = -1;
}

TEST(AllocationFailure, ABlockTooLargeForMemoryIsReported) {
    // At 100 Hz, INT32_MAX samples give 2^31 - 2 frames: 39 x T values overflow 32 bits.
    const int32_t sample = 0;
    gCallsUntilFailure = 0;
    FeatureMatrix block;
    EXPECT_EQ(computeFeatures(&sample, INT32_MAX, 100, block), kFeaturesOutOfMemory);
    EXPECT_EQ(block, nullptr);
    gCallsUntilFailure = -1;
}

}  // namespace
