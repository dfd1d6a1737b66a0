// The C interface over the extraction: each function is one call of its C++ counterpart, its
// codes theirs.
#include "mfcc39_c.h"

#include "mfcc39.h"

// Passes C calls straight to the extraction and hands its return values back untranslated, which
// is why constants and codes are compared at compile time. Sample sources need the one adaptation:
// a C callback and its context travel together behind a single pointer, and askCSource unwraps
// them at each request.
static_assert(MFCC39_FEATURES_PER_FRAME == kFeaturesPerFrame && MFCC39_MIN_RATE == kMinRate &&
                  MFCC39_MAX_RATE == kMaxRate,
              "the C interface's constants are the extraction's");
static_assert(MFCC39_BAD_RATE == kFeaturesBadRate && MFCC39_OUT_OF_MEMORY == kFeaturesOutOfMemory &&
                  MFCC39_SOURCE_FAILED == kFeaturesSourceFailed &&
                  MFCC39_PATH_UNAVAILABLE == kFeaturesPathUnavailable,
              "the C interface's codes are the extraction's");

namespace {
// A C source behind the extraction's own kind of source.
struct CSource {
    mfcc39_sample_source source;
    void* context;
};

// `context` is the CSource made by mfcc39_features_from_source, with the caller's own pointer
// inside it. Any nonzero answer, a negative one included, means go on.
bool askCSource(void* context, int32_t first, int32_t length, int32_t* samples) {
    const CSource& wrapped = *static_cast<const CSource*>(context);
    return wrapped.source(wrapped.context, first, length, samples) != 0;
}
}  // namespace

extern "C" {

const char* mfcc39_version(void) {
    return MFCC39_VERSION;
}

int32_t mfcc39_frame_count(int32_t count, int32_t rate) {
    return featureFrameCount(count, rate);
}

int32_t mfcc39_frame_geometry(int32_t rate, int32_t* window, int32_t* shift) {
    // Locals take the result, so that a bad rate leaves the caller's two values untouched.
    int32_t frameWindow = 0;
    int32_t frameShift = 0;
    if (!featureFrameGeometry(rate, frameWindow, frameShift)) {
        return MFCC39_BAD_RATE;
    }
    *window = frameWindow;
    *shift = frameShift;
    return 0;
}

int32_t mfcc39_features(const int32_t* samples, int32_t count, int32_t rate, float* block) {
    return computeFeaturesInto(samples, count, rate, block);
}

int32_t mfcc39_features_from_source(mfcc39_sample_source source, void* context, int32_t count,
                                    int32_t rate, float* block) {
    CSource wrapped{source, context};
    return computeFeaturesFromSource(askCSource, &wrapped, count, rate, block);
}
}
