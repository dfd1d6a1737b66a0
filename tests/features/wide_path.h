// The tests of a path that not every machine runs skip, saying why, where it cannot run. Their
// names hold the path's marker: "WidePath" for the wide (AVX) path, the path's name ("Lanes4",
// "Lanes8", ...) for the across-frames paths. That is how wide_path_ran
// (check_wide_path_ran.sh) finds them and fails a run that skipped any on a processor that has
// the path's instructions.
#pragma once

#include "arithmetic_path.h"

// Why `path` cannot run here.
inline const char* pathUnavailableReason(ArithmeticPath path) {
#if defined(MFCC39_X86_LANES)
    return path == ArithmeticPath::kLanes8 ? "the processor has no AVX-512F"
                                           : "the processor has no AVX";
#else
    return path == ArithmeticPath::kLanes2
               ? "this build has no across-frames path (no GNU vector extensions)"
               : "this build has no such path (not an x86 GNU-compatible compiler)";
#endif
}

// The first statement of a test of `path`.
#define SKIP_UNLESS_PATH(path)                                                                \
    do {                                                                                      \
        if (!pathAvailable(path)) {                                                           \
            GTEST_SKIP() << pathName(path) << " cannot run: " << pathUnavailableReason(path); \
        }                                                                                     \
    } while (false)

// The first statement of a wide-path test.
#define SKIP_UNLESS_WIDE_PATH() SKIP_UNLESS_PATH(ArithmeticPath::kWide)
