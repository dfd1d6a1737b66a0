// Which arithmetic path a call runs. Every path gives the same bits:
//   - per frame: the pairs take a frame's doubles two at a time (an SSE2 or NEON register, or a
//     plain pair in a portable build), the wide path four to an AVX register;
//   - across frames: L frames side by side, one to each lane of a register, each lane running
//     the per-frame operations in their order (path_kernels.h); the frames a call leaves over,
//     fewer than L, take the per-frame pairs.
// The extraction decides once per call, with choosePath(), and takes the path's kernels from
// pathKernels(): the one table of the paths.
#pragma once

#include <cstdint>

#include "path_kernels.h"

// x86 compilers that can build a function for AVX or AVX-512 inside a baseline build.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && defined(__SSE2__)
#define MFCC39_X86_PATHS 1
#endif

// aarch64 compilers with vector extensions: two frames to a NEON register.
#if defined(__aarch64__) && defined(__GNUC__)
#define MFCC39_NEON_LANES 1
#endif

enum class ArithmeticPath {
    kPairs,   // per frame, doubles two at a time: every machine
    kWide,    // per frame, doubles four to an AVX register
    kLanes2,  // two frames side by side: SSE2 on x86, NEON on aarch64
    kLanes4,  // four frames side by side in AVX registers
    kLanes8,  // eight frames side by side in AVX-512F registers
};

// Every path, fastest first: more frames side by side, then the wider per-frame path.
constexpr ArithmeticPath kEveryPath[] = {ArithmeticPath::kLanes8, ArithmeticPath::kLanes4,
                                         ArithmeticPath::kLanes2, ArithmeticPath::kWide,
                                         ArithmeticPath::kPairs};

// Whether `path` can run here: built in, and the processor has its instructions.
bool pathAvailable(ArithmeticPath path) noexcept;

// The fastest path this machine runs.
ArithmeticPath availablePath() noexcept;

// The path named `name` (pathName's names); false for no path's name.
bool pathByName(const char* name, ArithmeticPath& path) noexcept;

// The name of `path`: "pairs", "wide", "lanes2", "lanes4" or "lanes8".
const char* pathName(ArithmeticPath path) noexcept;

// The one decision of a call: the path that kArithmeticPathVariable names, when set and not
// empty, else availablePath(). False when it names no path or one that cannot run here.
bool choosePath(ArithmeticPath& path) noexcept;

// The frames that `path` runs side by side: 1 for the per-frame paths.
int32_t framesSideBySide(ArithmeticPath path) noexcept;

// The kernels of `path`, which must be available.
const PathKernels& pathKernels(ArithmeticPath path) noexcept;
