// Counts the non-throwing allocations (the only form the gateway and the extraction use) and can
// make them fail.
#pragma once

namespace counting_allocator {

// Non-throwing allocations not yet released.
int liveAllocations();
// Non-throwing allocations attempted since the last reset.
int attempts();
// Resets the attempts and lets `allowed` further ones succeed, every later one failing; -1: none
// fails.
void failAfter(int allowed);

}  // namespace counting_allocator
