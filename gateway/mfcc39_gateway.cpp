// The host entry point: feature = mfcc39(wave, fs).
//
// The host may leave the call inside its error call, inside a warning the user made an error, and
// inside the result's allocation, by a C++ exception or by a long jump. Each of those calls is made
// with nothing of ours alive: no buffer outstanding and no destructor pending. The functions that
// make them are not noexcept, so that an exception passes through them to the host.
#include <cstring>
#include <memory>
#include <new>

#include "host_classes.h"
#include "host_messages.h"
#include "identifiers.h"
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

// The pieces of the usage error and of the error for too many outputs: the module's name, what
// is wrong, the call with the name again, and a note.
constexpr const char* kUsageRequires = " requires 2 input arguments.\n";
constexpr const char* kOutputsReturns = " returns one output.\n";
constexpr const char* kUsageCall = "Usage: feature = ";
constexpr const char* kUsageArguments = "(wave, fs)";
constexpr const char* kUsageNote = "\n\t(Note that wave must be 8-bit or 16-bit signed integer)";

// Why the call cannot go on: what the host's error call is given.
struct Failure {
    const char* id;
    MessageText text;
};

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
bool readRate(const mxArray* fs, int32_t& rate, Failure& failure) {
    failure.id = kBadRateId;
    double value = 0.0;
    const RateFault fault = hostRate(fs, rate, value);
    if (fault != RateFault::kNone) {
        rateMessage(kHostSyntax, fault, "", value, failure.text);
        return false;
    }
    return true;
}

bool readInputs(const mxArray* wave, const mxArray* fs, Inputs& inputs, Failure& failure) {
    if (!readRate(fs, inputs.rate, failure)) {
        return false;
    }
    if (!isRealNumeric(wave, inputs.type)) {
        failure.id = kBadWaveId;
        waveKindMessage(kHostSyntax, "", failure.text);
        return false;
    }
    const std::size_t rows = mxGetM(wave);
    const std::size_t columns = mxGetN(wave);
    if (rows != 0 && columns > static_cast<std::size_t>(kMostSamples) / rows) {
        failure.id = kTooLongId;
        tooLongMessage(failure.text);
        return false;
    }
    inputs.rows = rows;
    inputs.columns = columns;
    inputs.values = mxGetData(wave);
    inputs.count = static_cast<int32_t>(rows * columns);
    inputs.frames = featureFrameCount(inputs.count, inputs.rate);  // >= 0: the rate is valid
    return true;
}

// Reports the first value that has no 32-bit sample.
bool failInvalidValue(const Inputs& inputs, std::size_t index, Failure& failure) noexcept {
    failure.id = kBadWaveId;
    invalidValueMessage(kHostSyntax, index, sampleValue(inputs.values, inputs.type, index),
                        failure.text);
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
        failure.id = kPathId;
        pathUnavailableMessage(failure.text);
        return false;
    }
    if (frames < 0) {  // the rate and the path are valid, so only memory can have run out
        failure.id = kOutOfMemoryId;
        outOfMemoryMessage(failure.text);
        return false;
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
        MessageText text;
        outOfMemoryMessage(text);
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", text);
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
        outOfMemoryMessage(failure.text);
        mexErrMsgIdAndTxt(kOutOfMemoryId, "%s", failure.text);
        return;
    }
    plhs[kFeatureOutput] = result;  // set when no output is requested too: it becomes ans
    SampleScan found{};
    if (!computeInto(inputs, mxGetData(result), found, failure)) {
        mexErrMsgIdAndTxt(failure.id, "%s", failure.text);
        return;
    }
    // Last, with nothing of ours alive but plain text: the user may have made a warning an
    // error. The scale's two exclude each other: a wave within -1 ... 1 has no value to wrap.
    MessageText text;
    if (inputs.rows > 1 && inputs.columns > 1) {
        matrixWaveMessage(kHostSyntax, inputs.rows, inputs.columns, text);
        mexWarnMsgIdAndTxt(kMatrixWaveId, "%s", text);
    }
    if (found.wraps) {
        sampleWrapMessage(kHostSyntax, text);
        mexWarnMsgIdAndTxt(kSampleWrapId, "%s", text);
    } else if (found.unscaled) {
        silentWaveMessage(kHostSyntax, text);
        mexWarnMsgIdAndTxt(kSilentWaveId, "%s", text);
    }
}
