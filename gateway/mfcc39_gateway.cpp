// The host entry point: feature = mfcc39(wave, fs).
//
// The host may leave the call inside its error call, inside a warning the user made an error, and
// inside the result's allocation, by a C++ exception or by a long jump. Each of those calls is made
// with nothing of ours alive: no buffer outstanding and no destructor pending. The functions that
// make them are not noexcept, so that an exception passes through them to the host.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "host_classes.h"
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

constexpr std::size_t kMessageCapacity = 256;  // room for any failure text and its NUL
constexpr std::size_t kWidenChunk = 256;       // values widened per step of the in-place copy
// Most samples one call takes: the extraction counts them in a signed 32-bit integer.
constexpr std::size_t kMaxSampleCount = INT32_MAX;

// The pieces of the usage error and of the error for too many outputs: the module's name, what
// is wrong, the call with the name again, and a note.
constexpr const char* kUsageRequires = " requires 2 input arguments.\n";
constexpr const char* kOutputsReturns = " returns one output.\n";
constexpr const char* kUsageCall = "Usage: feature = ";
constexpr const char* kUsageArguments = "(wave, fs)";
constexpr const char* kUsageNote = "\n\t(Note that wave must be 8-bit or 16-bit signed integer)";

constexpr const char* kUsageId = "mfcc39:usage";
constexpr const char* kTooManyOutputsId = "mfcc39:tooManyOutputs";
constexpr const char* kBadRateId = "mfcc39:badRate";
constexpr const char* kBadWaveId = "mfcc39:badWave";
constexpr const char* kTooLongId = "mfcc39:tooLong";
constexpr const char* kOutOfMemoryId = "mfcc39:outOfMemory";
constexpr const char* kPathId = "mfcc39:path";
constexpr const char* kSampleWrapId = "mfcc39:sampleWrap";
constexpr const char* kSilentWaveId = "mfcc39:silentWave";

constexpr const char* kOutOfMemoryText = "not enough memory for the features of this wave";
constexpr const char* kPathText =
    "the environment variable MFCC39_ARITHMETIC names no arithmetic path that this processor runs: "
    "unset it, or name one of pairs, wide, lanes2, lanes4 and lanes8 that the processor has";
constexpr const char* kSampleWrapText =
    "wave has values outside -128 ... 127: only the low 8 bits of each value count, so those "
    "values wrap around. Read files with mfcc39_read, or pass 16-bit audio x as "
    "floor(double(x) / 256).";
constexpr const char* kSilentWaveText =
    "wave lies within -1 ... 1 and has fractions: each value is truncated toward zero, so nearly "
    "every sample is 0. Read files with mfcc39_read, or pass floating-point audio x as "
    "min(max(floor(x * 128), -128), 127).";

// Why the call cannot go on: what the host's error call is given.
struct Failure {
    const char* id;
    char text[kMessageCapacity];
};

// The inputs: rate, class and count checked; each value is checked as it is converted.
struct Inputs {
    const void* values;  // the wave's values, in its own class
    SampleType type;
    int32_t count;
    int32_t rate;
    int32_t frames;
};

bool fail(Failure& failure, const char* id, const char* text) noexcept {
    failure.id = id;
    std::snprintf(failure.text, sizeof failure.text, "%s", text);
    return false;
}

// A real, full array of a numeric class.
bool isRealNumeric(const mxArray* array, SampleType& type) {
    return sampleTypeOf(mxGetClassID(array), type) && !mxIsComplex(array) && !mxIsSparse(array);
}

// Only the first value of fs counts; it is read once fs is known to hold one.
bool readRate(const mxArray* fs, int32_t& rate, Failure& failure) {
    SampleType type = SampleType::kDouble;
    failure.id = kBadRateId;
    if (!isRealNumeric(fs, type)) {
        std::snprintf(failure.text, sizeof failure.text,
                      "fs must be a real, full numeric sampling rate from %" PRId32 " to %" PRId32
                      " Hz",
                      kMinRate, kMaxRate);
        return false;
    }
    if (mxGetM(fs) == 0 || mxGetN(fs) == 0) {
        std::snprintf(failure.text, sizeof failure.text,
                      "fs is empty: it must be a sampling rate from %" PRId32 " to %" PRId32 " Hz",
                      kMinRate, kMaxRate);
        return false;
    }
    const double value = mxGetScalar(fs);
    if (!truncateRate(value, rate) || rate < kMinRate || rate > kMaxRate) {
        char valueText[kValueTextCapacity];
        describeValue(value, valueText);
        std::snprintf(failure.text, sizeof failure.text,
                      "fs is %s: it must be a sampling rate from %" PRId32 " to %" PRId32
                      " Hz, truncated toward zero",
                      valueText, kMinRate, kMaxRate);
        return false;
    }
    return true;
}

bool readInputs(const mxArray* wave, const mxArray* fs, Inputs& inputs, Failure& failure) {
    if (!readRate(fs, inputs.rate, failure)) {
        return false;
    }
    if (!isRealNumeric(wave, inputs.type)) {
        return fail(failure, kBadWaveId,
                    "wave must be a real, full numeric array (int8 ... int64, uint8 ... uint64, "
                    "single or double)");
    }
    const std::size_t rows = mxGetM(wave);
    const std::size_t columns = mxGetN(wave);
    if (rows != 0 && columns > kMaxSampleCount / rows) {
        failure.id = kTooLongId;
        std::snprintf(failure.text, sizeof failure.text,
                      "wave has more than %" PRId32 " values, the most one call takes", INT32_MAX);
        return false;
    }
    inputs.values = mxGetData(wave);
    inputs.count = static_cast<int32_t>(rows * columns);
    inputs.frames = featureFrameCount(inputs.count, inputs.rate);  // >= 0: the rate is valid
    return true;
}

// Reports the first value that has no 32-bit sample.
bool failInvalidValue(const Inputs& inputs, std::size_t index, Failure& failure) noexcept {
    char valueText[kValueTextCapacity];
    describeValue(sampleValue(inputs.values, inputs.type, index), valueText);
    failure.id = kBadWaveId;
    std::snprintf(failure.text, sizeof failure.text,
                  "wave(%" PRIu64
                  ") is %s: every value must be finite and lie in the "
                  "signed 32-bit range once truncated toward zero",
                  static_cast<uint64_t>(index) + 1, valueText);
    return false;
}

// Widens the 39 T floats at the start of `storage` into the 39 T doubles that fill it, from the
// end backwards so that no float is overwritten before it is read. The bytes are moved with
// memcpy: they are never reached through both a float and a double pointer.
void widenInPlace(void* storage, std::size_t count) noexcept {
    unsigned char* bytes = static_cast<unsigned char*>(storage);
    float narrow[kWidenChunk];
    double wide[kWidenChunk];
    std::size_t end = count;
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
                 Failure& failure) noexcept {
    const int32_t frames = computeFeaturesFromValues(
        inputs.values, inputs.type, inputs.count, inputs.rate, static_cast<float*>(storage), found);
    if (frames == kFeaturesSourceFailed) {
        return failInvalidValue(inputs, found.firstInvalid, failure);
    }
    if (frames == kFeaturesPathUnavailable) {
        return fail(failure, kPathId, kPathText);
    }
    if (frames < 0) {  // the rate and the path are valid, so only memory can have run out
        return fail(failure, kOutOfMemoryId, kOutOfMemoryText);
    }
    widenInPlace(storage,
                 static_cast<std::size_t>(kFeaturesPerFrame) * static_cast<std::size_t>(frames));
    return true;
}

// An error that shows the call: what is wrong, the call and a note, composed in host memory so
// that a name of any length is shown whole and the host releases the text however it leaves.
void raiseCallError(const char* id, const char* wrong, const char* note) {
    const char* name = mexFunctionName();
    const char* const pieces[] = {name, wrong, kUsageCall, name, kUsageArguments, note};
    std::size_t length = 1;
    for (const char* piece : pieces) {
        length += std::strlen(piece);
    }
    char* message = static_cast<char*>(mxMalloc(length));
    if (message == nullptr) {
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", kOutOfMemoryText);
        return;
    }
    char* end = message;
    for (const char* piece : pieces) {
        const std::size_t pieceLength = std::strlen(piece);
        std::memcpy(end, piece, pieceLength);
        end += pieceLength;
    }
    *end = '\0';
    mexErrMsgIdAndTxt(id, "%s", message);
}
}  // namespace

void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs != kInputCount) {
        raiseCallError(kUsageId, kUsageRequires, kUsageNote);
        return;
    }
    if (nlhs > kOutputCount) {
        raiseCallError(kTooManyOutputsId, kOutputsReturns, "");
        return;
    }
    Failure failure{};
    Inputs inputs{};
    if (!readInputs(prhs[kWaveInput], prhs[kRateInput], inputs, failure)) {
        mexErrMsgIdAndTxt(failure.id, "%s", failure.text);
        return;
    }
    mxArray* result = mxCreateDoubleMatrix(static_cast<mwSize>(kFeaturesPerFrame),
                                           static_cast<mwSize>(inputs.frames), mxREAL);
    if (result == nullptr) {
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", kOutOfMemoryText);
        return;
    }
    plhs[kFeatureOutput] = result;  // set when no output is requested too: it becomes ans
    SampleScan found{};
    if (!computeInto(inputs, mxGetData(result), found, failure)) {
        mexErrMsgIdAndTxt(failure.id, "%s", failure.text);
        return;
    }
    // Last, with nothing of ours alive: the user may have made the warning an error. The two
    // exclude each other: a wave within -1 ... 1 has no value to wrap.
    if (found.wraps) {
        mexWarnMsgIdAndTxt(kSampleWrapId, "%s", kSampleWrapText);
    } else if (found.unscaled) {
        mexWarnMsgIdAndTxt(kSilentWaveId, "%s", kSilentWaveText);
    }
}
