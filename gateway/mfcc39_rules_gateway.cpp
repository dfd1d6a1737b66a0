// The rules module, private to the functions written in the hosts' own language: the in-memory
// conversion and the frame geometry, asked of the same native code as the features, so that no
// rule is written twice.
//
//   WAVE = mfcc39_rules(1, X)            X converted by its class (mfcc39_convert(X))
//   WAVE = mfcc39_rules(1, X, BITS)      X as whole numbers of depth BITS
//   [FIRST, WINDOW, SHIFT] = mfcc39_rules(2, FS, T)  where T frames start at FS, and their sizes
//                                                   (mfcc39_frames)
//
// WAVE is a double column of X's values in -128 ... 127; the caller gives it X's shape. As in the
// module, every host call that may not return is made with nothing of ours alive.
#include <cmath>
#include <cstring>

#include "audio_conversion.h"
#include "host_classes.h"
#include "host_messages.h"
#include "mex.h"
#include "mfcc39.h"
#include "value_features.h"

namespace {
// The rules, by the number a caller gives as its first input.
constexpr double kConvertRule = 1.0;
constexpr double kFramesRule = 2.0;

// Which rule a call names; 0 for none.
double ruleOf(int nrhs, const mxArray* prhs[]) {
    SampleType type = SampleType::kDouble;
    if (nrhs < 1 || !sampleTypeOf(mxGetClassID(prhs[0]), type) || mxIsComplex(prhs[0]) ||
        mxGetM(prhs[0]) != 1 || mxGetN(prhs[0]) != 1) {
        return 0.0;
    }
    return mxGetScalar(prhs[0]);
}

// A depth given as a real numeric scalar that is a whole number; false for anything else.
bool readBits(const mxArray* bits, int32_t& depth) {
    SampleType type = SampleType::kDouble;
    if (!sampleTypeOf(mxGetClassID(bits), type) || mxIsComplex(bits) || mxIsSparse(bits) ||
        mxGetM(bits) != 1 || mxGetN(bits) != 1) {
        return false;
    }
    const double value = mxGetScalar(bits);
    // Written so that NaN fails; a value outside 1 ... 32 is the rule's to refuse.
    if (!(value >= -1.0 && value <= kMostDepthBits + 1.0) ||
        value != static_cast<double>(static_cast<int32_t>(value))) {
        depth = -1;
        return true;
    }
    depth = static_cast<int32_t>(value);
    return true;
}

void convert(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const mxArray* x = prhs[0];
    SampleType type = SampleType::kDouble;
    if (!isRealNumeric(x, type)) {
        report(convertKindError(kHostSyntax, hostValueName(givenValue(x))));
        return;
    }
    int32_t bits = 0;
    const bool depthGiven = nrhs > 1;
    if (depthGiven && !readBits(prhs[1], bits)) {
        bits = -1;
    }
    const std::size_t count = mxGetM(x) * mxGetN(x);
    mxArray* wave = newDoubles(count, 1);
    if (wave == nullptr) {
        report(outOfMemoryError());
        return;
    }
    plhs[0] = wave;
    static_cast<void>(nlhs);
    // The 8-bit values into the first bytes of the result's storage, then widened in place from
    // the last one back, so that none is overwritten before it is read.
    auto* values = static_cast<double*>(mxGetData(wave));
    auto* narrow = reinterpret_cast<int8_t*>(values);
    const Conversion result = convertAudio(mxGetData(x), type, count, depthGiven, bits, narrow);
    if (result.fault != ConversionFault::kNone) {
        report(convertError(kHostSyntax, result, type, bits));
        return;
    }
    for (std::size_t i = count; i-- > 0;) {
        int8_t value = 0;
        std::memcpy(&value, narrow + i, sizeof value);
        values[i] = value;
    }
    Warnings warnings;
    convertWarnings(kHostSyntax, result, warnings);
    report(warnings);
}

// The count of frames T, a real numeric scalar holding a whole number from 0 to the most that one
// call gives at `rate`; false, with the error, for anything else.
bool readFrameCount(const mxArray* count, int32_t rate, int32_t& frames, HostMessage& failure) {
    SampleType type = SampleType::kDouble;
    if (!isRealNumeric(count, type) || mxGetM(count) != 1 || mxGetN(count) != 1) {
        failure = frameCountKindError(kHostSyntax, hostValueName(givenValue(count)));
        return false;
    }
    const double value = mxGetScalar(count);
    char given[kValueTextCapacity];
    describeValue(value, given);
    if (value != std::trunc(value) || std::isinf(value)) {  // NaN fails the first test
        failure = frameCountKindError(kHostSyntax, given);
        return false;
    }
    const int32_t most = featureFrameCount(kMostSamples, rate);
    if (!(value >= 0.0 && value <= static_cast<double>(most))) {
        failure = frameCountRangeError(kHostSyntax, given, most, rate);
        return false;
    }
    frames = static_cast<int32_t>(value);
    return true;
}

void frames(int nlhs, mxArray* plhs[], const mxArray* fs, const mxArray* count) {
    HostMessage failure{};
    int32_t rate = 0;
    double value = 0.0;
    const RateFault fault = hostRate(fs, rate, value);
    if (fault != RateFault::kNone) {
        report(rateError(kHostSyntax, kHostSyntax.framesPrefix, fault, "", value));
        return;
    }
    int32_t frames = 0;
    if (!readFrameCount(count, rate, frames, failure)) {
        report(failure);
        return;
    }
    mxArray* first = newDoubles(1, static_cast<std::size_t>(frames));
    if (first == nullptr) {
        report(outOfMemoryError());
        return;
    }
    plhs[0] = first;
    featureFrameStarts(rate, frames, kHostSyntax.indexBase, static_cast<double*>(mxGetData(first)));
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(rate, window, shift);
    const double sizes[2] = {static_cast<double>(window), static_cast<double>(shift)};
    for (int output = 1; output < nlhs && output < 3; ++output) {
        mxArray* size = newDoubles(1, 1);
        if (size == nullptr) {
            report(outOfMemoryError());
            return;
        }
        *static_cast<double*>(mxGetData(size)) = sizes[output - 1];
        plhs[output] = size;
    }
}
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    const double rule = ruleOf(nrhs, prhs);
    if (rule == kConvertRule && (nrhs == 2 || nrhs == 3)) {
        convert(nlhs, plhs, nrhs - 1, prhs + 1);
    } else if (rule == kFramesRule && nrhs == 3) {
        frames(nlhs, plhs, prhs[1], prhs[2]);
    } else {
        report(rulesUsageError());
    }
}
