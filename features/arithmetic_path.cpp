/*
 * Answers questions about arithmetic paths from one constant table, whose rows tie a path to its
 * name, frame count, kernels and processor check. Lookups by path go through entryOf(), and a path
 * counts as available when its row has frame kernels and its check passes. choosePath() builds on
 * both, taking the environment's name or else the first available path in kEveryPath. Nothing is
 * cached, so each choice reads the environment again.
 */
#include "arithmetic_path.h"

#include <cstdlib>
#include <cstring>

#include "mfcc39.h"

namespace {
// The processor checks of the paths beyond a build's baseline.
bool always() noexcept {
    return true;
}
#if defined(MFCC39_X86_PATHS)
bool hasAvx() noexcept {
    return __builtin_cpu_supports("avx");
}
bool hasAvx512f() noexcept {
    return __builtin_cpu_supports("avx512f");
}
#endif

struct PathEntry {
    ArithmeticPath path;
    const char* name;
    int32_t frames;       // side by side
    PathKernels kernels;  // null frame kernels: not built into this program
    bool (*runs)() noexcept;
};

// The one table of the paths. SSE2 is the x86 builds' baseline, NEON aarch64's.
const PathEntry kPaths[] = {
    {ArithmeticPath::kPairs, "pairs", 1, {&kPairKernels, nullptr}, always},
#if defined(MFCC39_X86_PATHS)
    {ArithmeticPath::kWide, "wide", 1, {&kWideKernels, nullptr}, hasAvx},
    {ArithmeticPath::kLanes2, "lanes2", 2, {&kPairKernels, &kSse2Lanes}, always},
    {ArithmeticPath::kLanes4, "lanes4", 4, {&kPairKernels, &kAvxLanes}, hasAvx},
    {ArithmeticPath::kLanes8, "lanes8", 8, {&kPairKernels, &kAvx512Lanes}, hasAvx512f},
#else
    {ArithmeticPath::kWide, "wide", 1, {nullptr, nullptr}, always},
#if defined(MFCC39_NEON_LANES)
    {ArithmeticPath::kLanes2, "lanes2", 2, {&kPairKernels, &kNeonLanes}, always},
#else
    {ArithmeticPath::kLanes2, "lanes2", 2, {nullptr, nullptr}, always},
#endif
    {ArithmeticPath::kLanes4, "lanes4", 4, {nullptr, nullptr}, always},
    {ArithmeticPath::kLanes8, "lanes8", 8, {nullptr, nullptr}, always},
#endif
};

const PathEntry& entryOf(ArithmeticPath path) noexcept {
    for (const PathEntry& entry : kPaths) {
        if (entry.path == path) {
            return entry;
        }
    }
    // Every enumerator has a row in each build, so this covers only a value outside the enum; the
    // reference returned is always valid.
    return kPaths[0];
}
}  // namespace

bool pathAvailable(ArithmeticPath path) noexcept {
    const PathEntry& entry = entryOf(path);
    // The null test matters because rows without kernels carry always() as their check, as kWide
    // does off x86.
    return entry.kernels.frame != nullptr && entry.runs();
}

ArithmeticPath availablePath() noexcept {
    for (ArithmeticPath path : kEveryPath) {
        if (pathAvailable(path)) {
            return path;
        }
    }
    return ArithmeticPath::kPairs;
}

bool pathByName(const char* name, ArithmeticPath& path) noexcept {
    for (const PathEntry& entry : kPaths) {
        if (std::strcmp(name, entry.name) == 0) {
            path = entry.path;
            return true;
        }
    }
    return false;
}

const char* pathName(ArithmeticPath path) noexcept {
    return entryOf(path).name;
}

bool choosePath(ArithmeticPath& path) noexcept {
    const char* name = std::getenv(kArithmeticPathVariable);
    if (name == nullptr || *name == '\0') {
        path = availablePath();
        return true;
    }
    // A known name is stored in `path` before availability is tested, so `path` is meaningful only
    // when this returns true.
    return pathByName(name, path) && pathAvailable(path);
}

int32_t framesSideBySide(ArithmeticPath path) noexcept {
    return entryOf(path).frames;
}

const PathKernels& pathKernels(ArithmeticPath path) noexcept {
    return entryOf(path).kernels;
}

const char* runnablePathName(int32_t index) noexcept {
    for (ArithmeticPath path : kEveryPath) {
        // Only available paths use up the index. With AVX but no AVX-512F, index 1 skips lanes8
        // uncounted, drops to 0 at lanes4 and returns "lanes2".
        if (pathAvailable(path) && index-- == 0) {
            return pathName(path);
        }
    }
    return nullptr;
}
