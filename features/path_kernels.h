// The kernels of the arithmetic paths: what the extraction runs of a frame's stages, picked once
// per call from one table (arithmetic_path.h). The stages themselves know nothing of paths: their
// functions are the portable kernels, the per-frame pairs, and every other path's kernels live in
// translation units of their own (wide_kernels.cpp, lanes_*.cpp), each giving exactly the pairs'
// bits.
//
// Across frames, a block holds element e of frame l at [e * L + l], L frames side by side; the
// channels of its frames likewise, channel c of frame l at [c * L + l].
#pragma once

#include <cstddef>
#include <cstdint>

#include "real_fft.h"

struct CepstrumTables;
struct FilterBank;
struct FilterBankScratch;

// One path's kernels for a frame at a time: conditionFrame(), complexFft(), realFft(),
// applyFilterBank(), applyFilterBankPair(), computeCepstrum() and computeCepstrumPair() in the
// stages' headers say what each computes.
struct FrameKernels {
    FftExchanges fftLayout;  // the exchanges of the plans its transforms take

    float (*condition)(const int32_t* samples, int32_t n, const float* window, float* fft,
                       int32_t fftSize) noexcept;
    void (*complexFft)(const FftPlan& plan, float* v) noexcept;
    void (*realFft)(const FftPlan& plan, float* v) noexcept;
    void (*filterBank)(const FilterBank& bank, FilterBankScratch& scratch, const float* spectrum,
                       float* channel) noexcept;
    void (*filterBankPair)(const FilterBank& bank, FilterBankScratch& scratch,
                           const float* firstSpectrum, const float* secondSpectrum,
                           float* firstChannel, float* secondChannel) noexcept;
    void (*cepstrum)(const CepstrumTables& tables, const float* channel, float* row) noexcept;
    void (*cepstrumPair)(const CepstrumTables& tables, const float* firstChannel,
                         const float* secondChannel, float* firstRow, float* secondRow) noexcept;
};

// One path's kernels for L frames side by side, one frame to each lane of a vector register,
// each lane running the per-frame operations in their order.
struct LaneKernels {
    int32_t lanes;  // L, the frames side by side

    // conditionFrame() and realFft() of frames l = 0 ... L - 1, frame l's samples from
    // samples + l shift: the conditioned frames into `frame` (n L floats, and L more when n is
    // odd, which stay zero), their half spectra into the block v of plan.size elements, frame l's
    // raw energy into energies[l]. The plan lists its exchanges as FftExchanges::kPointSwaps.
    void (*transform)(const int32_t* samples, int32_t shift, int32_t n, const float* window,
                      const FftPlan& plan, float* frame, float* v, float* energies) noexcept;

    // applyFilterBank() of each frame of the block into channels (26 L values); `shares` is
    // laneShareDoubles() doubles of scratch, the last L of them (the zero slot) zero.
    void (*filterBank)(const FilterBank& bank, double* shares, const float* v,
                       float* channels) noexcept;

    // computeCepstrum() of each frame's channels, frame l's into rows + l stride.
    void (*cepstrum)(const CepstrumTables& tables, const float* channels, float* rows,
                     int32_t stride) noexcept;
};

// What a call runs of its path: the frames it takes one at a time (every frame of a per-frame
// path, the frames a path across frames leaves over, fewer than L) and, for a path across
// frames, its blocks of L.
struct PathKernels {
    const FrameKernels* frame;
    const LaneKernels* lanes;  // null for a per-frame path
};

// The doubles of a filterbank scratch for `lanes` frames: both shares of every bin of each, and
// the zero slot (mel_filterbank.h).
std::size_t laneShareDoubles(const FilterBank& bank, int32_t lanes) noexcept;

// The floats of a transform's conditioned frames for `lanes` frames of n samples, an odd n's
// last point completed by a zero.
std::size_t laneFrameFloats(int32_t n, int32_t lanes) noexcept;

// Each path's kernels, defined by its translation unit where the build has it.
extern const FrameKernels kPairKernels;  // the stages' own functions: every machine
extern const FrameKernels kWideKernels;  // four doubles to an AVX register, x86
extern const LaneKernels kSse2Lanes;     // 2 lanes, x86
extern const LaneKernels kAvxLanes;      // 4 lanes, x86 with AVX
extern const LaneKernels kAvx512Lanes;   // 8 lanes, x86 with AVX-512F
extern const LaneKernels kNeonLanes;     // 2 lanes, aarch64
