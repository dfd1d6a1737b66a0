// The host entry point: feature = mfcc39(wave, fs).
//
// The host may leave the call inside its error call, inside a warning the user made an error, and
// inside the result's allocation, by a C++ exception or by a long jump. Each of those calls is made
// with nothing of ours alive: no buffer outstanding and no destructor pending. The functions that
// make them are not noexcept, so that an exception passes through them to the host.
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MFCC39_SSE2_WIDEN 1
#endif

#include "host_classes.h"
#include "host_messages.h"
#include "mex.h"
#include "mfcc39.h"
#include "sample_conversion.h"
#include "value_features.h"

namespace {
// The argument slots of feature = mfcc39(wave, fs).
constexpr int kWaveInput = 0;
constexpr int kRateInput = 1;
constexpr int kInputCount = 2;
constexpr int kFeatureOutput = 0;
constexpr int kOutputCount = 1;

constexpr std::size_t kWidenChunk = 256;  // values widened per step of the in-place copy

// The inputs: rate, class and count checked; each value is checked as it is converted.
struct Inputs {
    const void* values;  // the wave's values, in its own class
    SampleType type;
    int32_t count;
    int32_t rate;
    int32_t frames;
    std::size_t rows;     // its shape: more than one of each is a matrix, taken column after
    std::size_t columns;  // column
};

// Only the first value of fs counts; it is read once fs is known to hold one.
bool readInputs(const mxArray* wave, const mxArray* fs, Inputs& inputs, HostMessage& failure) {
    double value = 0.0;
    const RateFault fault = hostRate(fs, inputs.rate, value);
    if (fault != RateFault::kNone) {
        failure = rateError(kHostSyntax, "", fault, "", value);
        return false;
    }
    if (!isRealNumeric(wave, inputs.type)) {
        failure = waveKindError(kHostSyntax, "");
        return false;
    }
    const std::size_t rows = mxGetM(wave);
    const std::size_t columns = mxGetN(wave);
    if (rows != 0 && columns > static_cast<std::size_t>(kMostSamples) / rows) {
        failure = tooLongError();
        return false;
    }
    inputs.rows = rows;
    inputs.columns = columns;
    inputs.values = mxGetData(wave);
    inputs.count = static_cast<int32_t>(rows * columns);
    inputs.frames = featureFrameCount(inputs.count, inputs.rate);  // >= 0: the rate is valid
    return true;
}

// Widens the 39 T floats at the start of `storage` into the 39 T doubles that fill it, from the
// end backwards so that no float is overwritten before it is read. The bytes are moved with
// memcpy or the vector loads and stores, which read and write them as bytes: they are never
// reached through both a float and a double pointer. Four at a time while the four doubles land
// past the floats still to read (from the eighth value on), then in chunks through buffers.
void widenInPlace(void* storage, std::size_t count) noexcept {
    unsigned char* bytes = static_cast<unsigned char*>(storage);
    std::size_t end = count;
#if defined(MFCC39_SSE2_WIDEN)
    constexpr std::size_t kGroup = 4;
    for (; end >= 2 * kGroup; end -= kGroup) {
        const __m128 narrow = _mm_loadu_ps(reinterpret_cast<const float*>(bytes) + end - kGroup);
        double* wide = reinterpret_cast<double*>(bytes) + end - kGroup;
        _mm_storeu_pd(wide, _mm_cvtps_pd(narrow));
        _mm_storeu_pd(wide + 2, _mm_cvtps_pd(_mm_movehl_ps(narrow, narrow)));
    }
#endif
    float narrow[kWidenChunk];
    double wide[kWidenChunk];
    while (end > 0) {
        const std::size_t begin = end > kWidenChunk ? end - kWidenChunk : 0;
        const std::size_t length = end - begin;
        std::memcpy(narrow, bytes + begin * sizeof(float), length * sizeof(float));
        for (std::size_t i = 0; i < length; ++i) {
            wide[i] = narrow[i];
        }
        std::memcpy(bytes + begin * sizeof(double), wide, length * sizeof(double));
        end = begin;
    }
}

// Checks the samples and computes the features straight into the result's storage, which
// holds 39 x frames doubles: the float block fits in its first half. The samples reach the
// extraction a stretch at a time, converted into its own buffer, so the call keeps no copy of
// the wave.
bool computeInto(const Inputs& inputs, void* storage, SampleScan& found,
                 HostMessage& failure) noexcept {
    const int32_t frames = computeFeaturesFromValues(
        inputs.values, inputs.type, inputs.count, inputs.rate, static_cast<float*>(storage), found);
    if (frames < 0) {
        failure = featuresError(kHostSyntax, frames, found, inputs.values, inputs.type);
        return false;
    }
    widenInPlace(storage,
                 static_cast<std::size_t>(kFeaturesPerFrame) * static_cast<std::size_t>(frames));
    return true;
}

// An error that shows the call, composed in host memory so that a name of any length is shown
// whole and the host releases the text however it leaves.
void raiseCallError(CallError error) {
    const char* name = mexFunctionName();
    const char* identifier = nullptr;
    const std::size_t length = callErrorMessage(error, name, identifier, nullptr, 0);
    char* message = static_cast<char*>(mxMalloc(length + 1));
    if (message == nullptr) {
        report(outOfMemoryError());
        return;
    }
    callErrorMessage(error, name, identifier, message, length + 1);
    mexErrMsgIdAndTxt(identifier, "%s", message);
}
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != kInputCount) {
        raiseCallError(CallError::kUsage);
        return;
    }
    if (nlhs > kOutputCount) {
        raiseCallError(CallError::kTooManyOutputs);
        return;
    }
    HostMessage failure{};
    Inputs inputs{};
    if (!readInputs(prhs[kWaveInput], prhs[kRateInput], inputs, failure)) {
        report(failure);
        return;
    }
    mxArray* result = newDoubles(kFeaturesPerFrame, static_cast<std::size_t>(inputs.frames));
    if (result == nullptr) {
        report(outOfMemoryError());
        return;
    }
    plhs[kFeatureOutput] = result;  // set when no output is requested too: it becomes ans
    SampleScan found{};
    if (!computeInto(inputs, mxGetData(result), found, failure)) {
        report(failure);
        return;
    }
    // Last, with nothing of ours alive but plain text: the user may have made a warning an error.
    Warnings warnings;
    featureWarnings(kHostSyntax, found, inputs.rows, inputs.columns, warnings);
    report(warnings);
}
