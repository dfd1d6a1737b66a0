// The tests of the arithmetic paths. A test of a path that not every machine runs skips, saying
// why, where it cannot run. A parameterised test's name ends in its path's name ("/Wide",
// "/Lanes4", ...): that is how wide_path_ran (check_wide_path_ran.sh) finds them and fails a run
// that skipped any on a processor that has the path's instructions.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "arithmetic_path.h"

// Why `path` cannot run here.
inline const char* pathUnavailableReason(ArithmeticPath path) {
#if defined(MFCC39_X86_PATHS)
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

// The per-frame kernels of the fastest path this machine runs.
inline const FrameKernels& machineFrameKernels() {
    return *pathKernels(availablePath()).frame;
}

// A test of each per-frame path's kernels; each suite derives its own fixture from it and
// instantiates it with INSTANTIATE_FRAME_PATHS.
class FramePathTest : public ::testing::TestWithParam<ArithmeticPath> {
  protected:
    void SetUp() override { SKIP_UNLESS_PATH(GetParam()); }
    const FrameKernels& kernels() const { return *pathKernels(GetParam()).frame; }
};

// The path's name, capitalised, as a parameterised test's suffix.
inline std::string pathTestName(const ::testing::TestParamInfo<ArithmeticPath>& info) {
    std::string name = pathName(info.param);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

#define INSTANTIATE_FRAME_PATHS(fixture)                                                       \
    INSTANTIATE_TEST_SUITE_P(Paths, fixture,                                                   \
                             ::testing::Values(ArithmeticPath::kPairs, ArithmeticPath::kWide), \
                             pathTestName)
