// Which arithmetic path the stages run. Both give the same bits: the baseline takes doubles two
// at a time (an SSE2 register on x86, a plain pair elsewhere), the wide path four to an AVX
// register. The extraction decides once per call, with availablePath(), and hands the choice to
// every stage.
#pragma once

// x86 compilers that can build a function for AVX inside a baseline build, for the wide path.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define MFCC39_WIDE_PATHS 1
#endif

enum class ArithmeticPath {
    kPairs,  // doubles two at a time: every machine
    kWide,   // doubles four to an AVX register: only where wideAvailable()
};

// Whether the wide path can run here: built in, and the processor has AVX.
inline bool wideAvailable() noexcept {
#if defined(MFCC39_WIDE_PATHS)
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

// The fastest path this machine runs: the one decision of a call.
inline ArithmeticPath availablePath() noexcept {
    return wideAvailable() ? ArithmeticPath::kWide : ArithmeticPath::kPairs;
}
