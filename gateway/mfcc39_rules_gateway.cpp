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
#include "identifiers.h"
#include "mex.h"
#include "mfcc39.h"
#include "value_features.h"

namespace {
// The rules, by the number a caller gives as its first input.
constexpr double kConvertRule = 1.0;
constexpr double kFramesRule = 2.0;

constexpr const char* kUsageText =
    "mfcc39_rules is the native half of mfcc39_convert and mfcc39_frames: call those instead";

// What a value of a class that is not numeric is, for messages.
const char* className(mxClassID id) {
    switch (id) {
        case mxCELL_CLASS:
            return "a cell value";
        case mxSTRUCT_CLASS:
            return "a struct value";
        case mxLOGICAL_CLASS:
            return "a logical value";
        case mxCHAR_CLASS:
            return "a char value";
        case mxFUNCTION_CLASS:
            return "a function_handle value";
        default:
            return "a value of another class";
    }
}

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
    MessageText text;
    const mxArray* x = prhs[0];
    SampleType type = SampleType::kDouble;
    if (!sampleTypeOf(mxGetClassID(x), type) || mxIsComplex(x) || mxIsSparse(x)) {
        const bool numeric = sampleTypeOf(mxGetClassID(x), type);
        convertNotNumericMessage(kHostSyntax,
                                 !numeric ? className(mxGetClassID(x))
                                          : (mxIsComplex(x) ? "a complex array" : "a sparse array"),
                                 text);
        mexErrMsgIdAndTxt(kBadAudioId, "%s", text);
        return;
    }
    int32_t bits = 0;
    const bool depthGiven = nrhs > 1;
    if (depthGiven && !readBits(prhs[1], bits)) {
        bits = -1;
    }
    const std::size_t count = mxGetM(x) * mxGetN(x);
    mxArray* wave = mxCreateDoubleMatrix(static_cast<mwSize>(count), 1, mxREAL);
    if (wave == nullptr) {
        outOfMemoryMessage(text);
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", text);
        return;
    }
    plhs[0] = wave;
    static_cast<void>(nlhs);
    // The 8-bit values into the first bytes of the result's storage, then widened in place from
    // the last one back, so that none is overwritten before it is read.
    auto* values = static_cast<double*>(mxGetData(wave));
    auto* narrow = reinterpret_cast<int8_t*>(values);
    const Conversion result = convertAudio(mxGetData(x), type, count, depthGiven, bits, narrow);
    switch (result.fault) {
        case ConversionFault::kNone:
            break;
        case ConversionFault::kNan:
            convertNanMessage(kHostSyntax, result.index, text);
            mexErrMsgIdAndTxt(kBadAudioId, "%s", text);
            return;
        case ConversionFault::kNeedsBits:
            convertNeedsBitsMessage(kHostSyntax, type == SampleType::kInt64 ? "int64" : "uint64",
                                    text);
            mexErrMsgIdAndTxt(kBadAudioId, "%s", text);
            return;
        case ConversionFault::kNotWhole:
            convertNotWholeMessage(kHostSyntax, bits, isUnsignedType(type), text);
            mexErrMsgIdAndTxt(kBadAudioId, "%s", text);
            return;
        case ConversionFault::kBadBits:
            convertBadBitsMessage(kHostSyntax, text);
            mexErrMsgIdAndTxt(kBadBitsId, "%s", text);
            return;
    }
    for (std::size_t i = count; i-- > 0;) {
        int8_t value = 0;
        std::memcpy(&value, narrow + i, sizeof value);
        values[i] = value;
    }
    if (result.narrow) {
        convertNarrowMessage(kHostSyntax, text);
        mexWarnMsgIdAndTxt(kNarrowSamplesId, "%s", text);
    }
}

// The count of frames T, a real numeric scalar holding a whole number from 0 to the most that one
// call gives at `rate`; false, with the message, for anything else.
bool readFrameCount(const mxArray* count, int32_t rate, int32_t& frames, MessageText& text) {
    SampleType type = SampleType::kDouble;
    if (!sampleTypeOf(mxGetClassID(count), type) || mxIsComplex(count) || mxIsSparse(count) ||
        mxGetM(count) != 1 || mxGetN(count) != 1) {
        const bool numeric = sampleTypeOf(mxGetClassID(count), type);
        frameCountKindMessage(kHostSyntax,
                              !numeric             ? className(mxGetClassID(count))
                              : mxIsComplex(count) ? "a complex value"
                              : mxIsSparse(count)  ? "a sparse array"
                              : mxGetM(count) == 0 || mxGetN(count) == 0 ? "an empty array"
                                                                         : "an array of values",
                              text);
        return false;
    }
    const double value = mxGetScalar(count);
    char given[kValueTextCapacity];
    describeValue(value, given);
    if (value != std::trunc(value) || std::isinf(value)) {  // NaN fails the first test
        frameCountKindMessage(kHostSyntax, given, text);
        return false;
    }
    const int32_t most = featureFrameCount(kMostSamples, rate);
    if (!(value >= 0.0 && value <= static_cast<double>(most))) {
        frameCountRangeMessage(kHostSyntax, given, most, rate, text);
        return false;
    }
    frames = static_cast<int32_t>(value);
    return true;
}

void frames(int nlhs, mxArray* plhs[], const mxArray* fs, const mxArray* count) {
    MessageText text;
    int32_t rate = 0;
    double value = 0.0;
    const RateFault fault = hostRate(fs, rate, value);
    if (fault != RateFault::kNone) {
        prefixedRateMessage(kHostSyntax, "mfcc39_frames", fault, value, text);
        mexErrMsgIdAndTxt(kBadRateId, "%s", text);
        return;
    }
    int32_t frames = 0;
    if (!readFrameCount(count, rate, frames, text)) {
        mexErrMsgIdAndTxt(kBadFrameCountId, "%s", text);
        return;
    }
    mxArray* first = mxCreateDoubleMatrix(1, static_cast<mwSize>(frames), mxREAL);
    if (first == nullptr) {
        outOfMemoryMessage(text);
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", text);
        return;
    }
    plhs[0] = first;
    featureFrameStarts(rate, frames, kHostSyntax.indexBase, static_cast<double*>(mxGetData(first)));
    int32_t window = 0;
    int32_t shift = 0;
    featureFrameGeometry(rate, window, shift);
    const double sizes[2] = {static_cast<double>(window), static_cast<double>(shift)};
    for (int output = 1; output < nlhs && output < 3; ++output) {
        mxArray* size = mxCreateDoubleMatrix(1, 1, mxREAL);
        if (size == nullptr) {
            outOfMemoryMessage(text);
            mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", text);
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
        mexErrMsgIdAndTxt(kUsageId, "%s", kUsageText);
    }
}
