#include "value_features.h"

#include <cmath>
#include <cstdio>

#include "mfcc39.h"

namespace {
// What the extraction's sample source works from, and what it found.
struct SourceState {
    const void* values;
    SampleType type;
    std::size_t end;   // one past the last value converted so far
    SampleScan found;  // the first invalid value (if any), and the flags of the values so far
};

// Converts the values the extraction asks for, a stretch at a time, checking them on the way.
bool convertStretch(void* context, int32_t first, int32_t length, int32_t* samples) {
    SourceState& state = *static_cast<SourceState*>(context);
    const auto begin = static_cast<std::size_t>(first);
    const auto count = static_cast<std::size_t>(length);
    const SampleScan scan = convertSamples(state.values, state.type, begin, count, samples);
    addScanFlags(state.found, scan);
    state.end = begin + count;
    if (scan.firstInvalid < state.end) {
        state.found.firstInvalid = scan.firstInvalid;
        return false;
    }
    return true;
}
}  // namespace

int32_t computeFeaturesFromValues(const void* values, SampleType type, int32_t count, int32_t rate,
                                  float* block, SampleScan& found) noexcept {
    const auto total = static_cast<std::size_t>(count > 0 ? count : 0);
    SourceState state{values, type, 0,
                      SampleScan{total, false, true, false, 0.0}};  // no values yet
    const int32_t frames = computeFeaturesFromSource(convertStretch, &state, count, rate, block);
    found = state.found;
    if (frames < 0) {
        return frames;
    }
    // The values past the last frame were never asked for; they must be valid all the same.
    const SampleScan rest = scanSamples(values, type, state.end, total - state.end);
    found.firstInvalid = rest.firstInvalid;
    addScanFlags(found, rest);
    return rest.firstInvalid < total ? kFeaturesSourceFailed : frames;
}

void describeValue(double value, char (&text)[kValueTextCapacity]) noexcept {
    if (std::isnan(value)) {
        std::snprintf(text, sizeof text, "NaN");
    } else if (std::isinf(value)) {
        std::snprintf(text, sizeof text, "%sInf", value < 0 ? "-" : "");
    } else {
        std::snprintf(text, sizeof text, "%.15g", value);
    }
}
