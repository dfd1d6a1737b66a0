// A module with the two faults memcheck must pin on a module: a block it never frees and a read
// past the end of one it does. Only the control run of the memory check loads it.
#include <cstdlib>

#include "mex.h"

namespace {
constexpr std::size_t kBlockBytes = 64;  // size of the lost block and of the overrun one
}  // namespace

void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    // Both blocks through volatile pointers, and the read through a volatile index: clang removes
    // an allocation whose pointer it can follow, and neither compiler may see the fault.
    void* volatile lost = std::malloc(kBlockBytes);
    unsigned char* volatile overrun = static_cast<unsigned char*>(std::calloc(kBlockBytes, 1));
    volatile std::size_t end = kBlockBytes;
    const double past = overrun[end];
    std::free(overrun);
    plhs[0] = mxCreateDoubleScalar(lost != nullptr ? past : 0.0);
}
