// The per-frame stages across a block of L frames, one frame to each lane of a vector register,
// each lane running the per-frame code's operations in its order: the same bits for every frame.
// Each path's kernels live in a translation unit of their own (lanes_*.cpp); the extraction
// takes them from laneKernels(), once per call.
//
// A block holds element e of frame l at [e * L + l]; the channels of its frames likewise, channel
// c of frame l at [c * L + l].
#pragma once

#include <cstddef>
#include <cstdint>

#include "arithmetic_path.h"

struct CepstrumTables;
struct FftPlan;
struct FilterBank;

// One across-frames path's kernels.
struct LaneKernels {
    int32_t lanes;  // L, the frames side by side

    // conditionFrame() for frames l = 0 ... L - 1, frame l's samples from samples + l shift, into
    // the block v of fftSize elements; frame l's raw energy into energies[l].
    void (*condition)(const int32_t* samples, int32_t shift, int32_t n, const float* window,
                      int32_t fftSize, float* v, float* energies) noexcept;

    // complexFft() of each frame of the block, with a plan built for ArithmeticPath::kPairs.
    void (*complexFft)(const FftPlan& plan, float* v) noexcept;

    // realFft() of each frame of the block, with a plan built for ArithmeticPath::kPairs.
    void (*realFft)(const FftPlan& plan, float* v) noexcept;

    // applyFilterBank() of each frame of the block into channels (26 L values); `shares` is
    // laneShareDoubles() doubles of scratch.
    void (*filterBank)(const FilterBank& bank, double* shares, const float* v,
                       float* channels) noexcept;

    // computeCepstrum() of each frame's channels, frame l's into rows + l stride.
    void (*cepstrum)(const CepstrumTables& tables, const float* channels, float* rows,
                     int32_t stride) noexcept;
};

// The kernels of an across-frames path built into this program; null for the per-frame paths
// and for those not built in. They run only where pathAvailable(path).
const LaneKernels* laneKernels(ArithmeticPath path) noexcept;

// The doubles of a filterbank scratch for `lanes` frames: both shares of every bin of each.
std::size_t laneShareDoubles(const FilterBank& bank, int32_t lanes) noexcept;

// Each path's kernels, defined by its translation unit where the build has it.
extern const LaneKernels kSse2Lanes;    // 2 lanes, x86
extern const LaneKernels kAvxLanes;     // 4 lanes, x86 with AVX
extern const LaneKernels kAvx512Lanes;  // 8 lanes, x86 with AVX-512F
extern const LaneKernels kNeonLanes;    // 2 lanes, aarch64
