/*
 * Gathers the stages' portable functions into one per-frame kernel table and sizes the buffers for
 * frames processed side by side.
 */
#include "path_kernels.h"

#include "cepstrum.h"
#include "frame_conditioning.h"
#include "mel_filterbank.h"
#include "real_fft.h"

// complexFft swaps single points, so its plans must list kPointSwaps, not fused groups.
const FrameKernels kPairKernels = {
    FftExchanges::kPointSwaps, conditionFrame,      complexFft,      realFft,
    applyFilterBank,           applyFilterBankPair, computeCepstrum, computeCepstrumPair,
};

std::size_t laneShareDoubles(const FilterBank& bank, int32_t lanes) noexcept {
    return (2 * static_cast<std::size_t>(bank.halfSize) + 1) * static_cast<std::size_t>(lanes);
}

std::size_t laneFrameFloats(int32_t n, int32_t lanes) noexcept {
    // Odd n rounds up to even: n = 25 with 4 lanes gives 26 * 4 = 104.
    return static_cast<std::size_t>(n + n % 2) * static_cast<std::size_t>(lanes);
}
