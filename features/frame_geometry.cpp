#include "frame_geometry.h"

#include "mfcc39.h"

namespace {
constexpr int32_t kPeriodUnitsPerSecond = 10'000'000;  // 100 ns units in one second
constexpr int32_t kWindowUnits = 200'000;              // 20 ms in 100 ns units
constexpr int32_t kShiftUnits = 100'000;               // 10 ms in 100 ns units
constexpr int32_t kSmallestFft = 2;                    // the FFT size never goes below this
}  // namespace

bool deriveGeometry(int32_t rate, FrameGeometry& geometry) noexcept {
    if (rate < kMinRate || rate > kMaxRate) {
        return false;
    }
    const int32_t period = kPeriodUnitsPerSecond / rate;
    const int32_t window = kWindowUnits / period;
    int32_t fft = kSmallestFft;
    while (fft < window) {
        fft *= 2;
    }
    geometry = FrameGeometry{period, window, kShiftUnits / period, fft};
    return true;
}

int32_t countFrames(const FrameGeometry& geometry, int32_t count) noexcept {
    if (count < geometry.windowLength) {
        return 0;
    }
    return (count - geometry.windowLength) / geometry.frameShift + 1;
}
