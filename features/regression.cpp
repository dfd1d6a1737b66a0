#include "regression.h"

#include <algorithm>
#include <cstddef>

#include "mfcc39.h"

namespace {
constexpr int32_t kDeltaWindow = 2;  // frames on each side of a frame that enter its delta

float regressionDivisor(int32_t window) noexcept {
    int32_t sum = 0;
    for (int32_t t = 1; t <= window; ++t) {
        sum += t * t;
    }
    return static_cast<float>(2 * sum);
}

// The clamped regression formula, frame by frame, for blocks too short for the run layout.
void regressClamped(float* block, int32_t frames, int32_t frameStride, int32_t sourceColumn,
                    int32_t resultOffset, int32_t blockWidth, int32_t window) noexcept {
    const double divisor = static_cast<double>(regressionDivisor(window));
    const std::ptrdiff_t stride = frameStride;
    for (int32_t j = 0; j < frames; ++j) {
        float* source = block + j * stride + sourceColumn;
        for (int32_t c = 0; c < blockWidth; ++c) {
            double sum = 0.0;
            for (int32_t t = 1; t <= window; ++t) {
                const int32_t forward = std::min(j + t, frames - 1);
                const int32_t back = std::max(j - t, 0);
                sum += static_cast<double>(t) *
                       (static_cast<double>(source[(forward - j) * stride + c]) -
                        static_cast<double>(source[(back - j) * stride + c]));
            }
            source[c + resultOffset] = static_cast<float>(sum / divisor);
        }
    }
}

// Regresses blockWidth adjacent values over a run of runLength frames starting at runStart,
// writing each result resultOffset values after its source; headFrames and tailFrames are the
// frames before and after the run that may be read, the frame index clamped to them.
void regressRun(float* runStart, int32_t blockWidth, int32_t runLength, int32_t frameStride,
                int32_t resultOffset, int32_t deltaWindow, int32_t headFrames,
                int32_t tailFrames) noexcept {
    const double divisor = static_cast<double>(regressionDivisor(deltaWindow));
    const std::ptrdiff_t stride = frameStride;
    for (int32_t i = 0; i < runLength; ++i) {
        float* frame = runStart + i * stride;
        for (int32_t c = 0; c < blockWidth; ++c) {
            const float* back = frame + c;
            const float* forward = frame + c;
            double sum = 0.0;
            for (int32_t t = 1; t <= deltaWindow; ++t) {
                if (headFrames + i - t >= 0) {
                    back -= stride;
                }
                if (tailFrames + runLength - i - t > 0) {
                    forward += stride;
                }
                sum += static_cast<double>(t) *
                       (static_cast<double>(*forward) - static_cast<double>(*back));
            }
            frame[c + resultOffset] = static_cast<float>(sum / divisor);
        }
    }
}

// A body run (no frame index clamped) of the feature block's own layout: the same sums as
// regressRun(), every bound a constant, so that a frame's values run side by side.
template <int32_t kWidth, int32_t kWindow, int32_t kStride, int32_t kOffset>
void regressBody(float* runStart, int32_t runLength) noexcept {
    const double divisor = static_cast<double>(regressionDivisor(kWindow));
    for (int32_t i = 0; i < runLength; ++i) {
        float* frame = runStart + static_cast<std::ptrdiff_t>(i) * kStride;
        double sums[kWidth] = {};
        for (int32_t t = 1; t <= kWindow; ++t) {
            for (int32_t c = 0; c < kWidth; ++c) {
                sums[c] += static_cast<double>(t) * (static_cast<double>(frame[c + t * kStride]) -
                                                     static_cast<double>(frame[c - t * kStride]));
            }
        }
        for (int32_t c = 0; c < kWidth; ++c) {
            frame[c + kOffset] = static_cast<float>(sums[c] / divisor);
        }
    }
}
}  // namespace

void addDeltaAndAcceleration(float* block, int32_t frames) noexcept {
    regressBlock(block, frames, kFeaturesPerFrame, 0, kDeltaOffset, kStaticCount, kDeltaWindow);
    regressBlock(block, frames, kFeaturesPerFrame, kDeltaOffset, kAccelerationOffset, kStaticCount,
                 kDeltaWindow);
}

// The first and last W frames clamp the index; the body between them reads W frames on each
// side.
void regressBlock(float* block, int32_t frames, int32_t frameStride, int32_t sourceColumn,
                  int32_t resultColumn, int32_t blockWidth, int32_t deltaWindow) noexcept {
    const int32_t resultOffset = resultColumn - sourceColumn;
    const int32_t endRun = deltaWindow;
    if (frames < 2 * endRun) {
        regressClamped(block, frames, frameStride, sourceColumn, resultOffset, blockWidth,
                       deltaWindow);
        return;
    }
    const int32_t body = frames - 2 * endRun;
    const std::ptrdiff_t stride = frameStride;
    float* runStart = block + sourceColumn;
    if (endRun > 0) {
        regressRun(runStart, blockWidth, endRun, frameStride, resultOffset, deltaWindow, 0,
                   deltaWindow);
        runStart += endRun * stride;
    }
    if (body > 0) {
        if (blockWidth == kStaticCount && deltaWindow == kDeltaWindow &&
            frameStride == kFeaturesPerFrame && resultOffset == kStaticCount) {
            regressBody<kStaticCount, kDeltaWindow, kFeaturesPerFrame, kStaticCount>(runStart,
                                                                                     body);
        } else {
            regressRun(runStart, blockWidth, body, frameStride, resultOffset, deltaWindow,
                       deltaWindow, deltaWindow);
        }
        runStart += body * stride;
    }
    if (endRun > 0) {
        regressRun(runStart, blockWidth, endRun, frameStride, resultOffset, deltaWindow,
                   deltaWindow, 0);
    }
}
