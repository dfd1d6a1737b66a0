// The tests of the wide (AVX) path skip, saying why, where it cannot run. Their names contain
// "WidePath", which is how wide_path_ran (check_wide_path_ran.sh) finds them and fails a run on
// an AVX machine that skipped any.
#pragma once

#include "arithmetic_path.h"

// Why the wide path cannot run here.
inline const char* wideUnavailableReason() {
#if defined(MFCC39_WIDE_PATHS)
    return "the processor has no AVX";
#else
    return "this build has no wide path (not an x86 GNU-compatible compiler)";
#endif
}

// The first statement of a wide-path test.
#define SKIP_UNLESS_WIDE_PATH()                                                      \
    do {                                                                             \
        if (!wideAvailable()) {                                                      \
            GTEST_SKIP() << "the wide path cannot run: " << wideUnavailableReason(); \
        }                                                                            \
    } while (false)
