/*
 * Chooses the arithmetic path of a call and answers questions about paths by name, width and
 * availability. choosePath() takes the name in the environment variable if there is one, else the
 * first entry of kFastestFirst that pathAvailable() accepts. Names and frame counts come from the
 * one table kPaths.
 */
#include "arithmetic_path.h"

#include <cstdlib>
#include <cstring>

namespace {
struct NamedPath {
    const char* name;
    ArithmeticPath path;
    int32_t frames;  // side by side
};

constexpr NamedPath kPaths[] = {
    {"pairs", ArithmeticPath::kPairs, 1},   {"wide", ArithmeticPath::kWide, 1},
    {"lanes2", ArithmeticPath::kLanes2, 2}, {"lanes4", ArithmeticPath::kLanes4, 4},
    {"lanes8", ArithmeticPath::kLanes8, 8},
};

// Fastest first: more frames side by side, then the wider per-frame path.
constexpr ArithmeticPath kFastestFirst[] = {ArithmeticPath::kLanes8, ArithmeticPath::kLanes4,
                                            ArithmeticPath::kLanes2, ArithmeticPath::kWide,
                                            ArithmeticPath::kPairs};

// A value without an entry falls back to the first one, so pairs must stay at the head of kPaths.
const NamedPath& entryOf(ArithmeticPath path) noexcept {
    for (const NamedPath& entry : kPaths) {
        if (entry.path == path) {
            return entry;
        }
    }
    return kPaths[0];
}
}  // namespace

bool pathAvailable(ArithmeticPath path) noexcept {
    switch (path) {
        case ArithmeticPath::kPairs:
            return true;
#if defined(MFCC39_X86_LANES)
        case ArithmeticPath::kLanes2:
            return true;  // SSE2 is the x86 builds' baseline
        // Both need only AVX, and kFastestFirst lists kLanes4 earlier, so availablePath() never
        // returns kWide; it runs only when named.
        case ArithmeticPath::kWide:
        case ArithmeticPath::kLanes4:
            return __builtin_cpu_supports("avx");
        case ArithmeticPath::kLanes8:
            return __builtin_cpu_supports("avx512f");
#elif defined(MFCC39_NEON_LANES)
        case ArithmeticPath::kLanes2:
            return true;  // NEON is aarch64's baseline
#endif
        // Paths not built for this target end here, so naming one makes choosePath() fail.
        default:
            return false;
    }
}

ArithmeticPath availablePath() noexcept {
    for (ArithmeticPath path : kFastestFirst) {
        if (pathAvailable(path)) {
            return path;
        }
    }
    // Not reached while kPairs, available everywhere, stays in kFastestFirst.
    return ArithmeticPath::kPairs;
}

bool pathByName(const char* name, ArithmeticPath& path) noexcept {
    for (const NamedPath& entry : kPaths) {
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
    const char* name = std::getenv(kPathVariable);
    if (name == nullptr || *name == '\0') {
        path = availablePath();
        return true;
    }
    // A known name that cannot run here is still stored in path, so the caller must not use path
    // after false.
    return pathByName(name, path) && pathAvailable(path);
}

int32_t framesSideBySide(ArithmeticPath path) noexcept {
    return entryOf(path).frames;
}

ArithmeticPath framePath(ArithmeticPath path) noexcept {
    return path == ArithmeticPath::kWide ? ArithmeticPath::kWide : ArithmeticPath::kPairs;
}
