// A module with the two faults memcheck must pin on a module: a block it never frees and a read
// past the end of one it does. Only the control run of the memory check loads it.
#include <cstdlib>

#include "mex.h"

namespace {
constexpr std::size_t kBlockBytes = 64;  // size of the lost block and of the overrun one
}  // namespace

void mexFunction(int, mxArray* plhs[], int, const mxArray*[]) {
    void* lost = std::malloc(kBlockBytes);
    unsigned char* overrun = static_cast<unsigned char*>(std::calloc(kBlockBytes, 1));
    // Read through a volatile index, so that the compiler cannot see the fault either.
    volatile std::size_t end = kBlockBytes;
    const double past = overrun[end];
    std::free(overrun);
    plhs[0] = mxCreateDoubleScalar(lost != nullptr ? past : 0.0);
}
