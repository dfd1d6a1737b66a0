/*
 * Maps a path to its statically stored kernel table, null leaving the caller to the per-frame
 * stages, and sizes the share scratch those kernels fill.
 */
#include "frame_lanes.h"

#include "mel_filterbank.h"

const LaneKernels* laneKernels(ArithmeticPath path) noexcept {
    switch (path) {
#if defined(MFCC39_X86_LANES)
        case ArithmeticPath::kLanes2:
            return &kSse2Lanes;
        case ArithmeticPath::kLanes4:
            return &kAvxLanes;
        case ArithmeticPath::kLanes8:
            return &kAvx512Lanes;
#elif defined(MFCC39_NEON_LANES)
        case ArithmeticPath::kLanes2:
            return &kNeonLanes;
#endif
        default:
            return nullptr;
    }
}

std::size_t laneShareDoubles(const FilterBank& bank, int32_t lanes) noexcept {
    // Indexed by bin from 0, though the kernels start at bin 1: halfSize 256 with 4 lanes gives
    // 2048, the last above share filling 2044 ... 2047.
    return 2 * static_cast<std::size_t>(bank.halfSize) * static_cast<std::size_t>(lanes);
}
