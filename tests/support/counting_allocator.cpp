/*
 * Replaces the global new and delete so that non-throwing allocations are recorded by address and
 * can be made to fail. The deletes here all end in one function, which drops the record if there
 * is one. The shared state has no lock, so threads must not allocate concurrently.
 */
#include "counting_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
constexpr int kMaxTracked = 256;  // more live non-throwing blocks than any call holds
void* gLive[kMaxTracked];
int gLiveCount = 0;
int gAttempts = 0;
int gAllowed = -1;

void release(void* p) noexcept {
    for (int i = 0; i < gLiveCount; ++i) {
        if (gLive[i] == p) {
            // The last entry fills the gap, since order is irrelevant.
            gLive[i] = gLive[--gLiveCount];
            break;
        }
    }
    // Blocks from the throwing forms, and null, match no entry and are just freed.
    std::free(p);
}
}  // namespace

namespace counting_allocator {
int liveAllocations() {
    return gLiveCount;
}
int attempts() {
    return gAttempts;
}
void failAfter(int allowed) {
    // Live blocks stay counted across a reset.
    gAttempts = 0;
    gAllowed = allowed;
}
}  // namespace counting_allocator

// Every form goes through malloc and free, so the counted forms and the rest mix freely.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++gAttempts;
    // With `allowed` 2, attempts 1 and 2 proceed and the third returns null.
    if (gAllowed >= 0 && gAttempts > gAllowed) {
        return nullptr;
    }
    if (gLiveCount == kMaxTracked) {
        std::abort();
    }
    // malloc(0) may return null, which would look like a failure.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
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
