// Every message that the front ends give of a wave, a rate, audio to convert or a count of frames:
// its identifier, its severity and its text, in the spelling of its host (where indices start,
// how an element is written, which function reads files). A front end only raises each as its
// host's error or warning; a message is changed, or a new one added, here alone. Nothing here
// allocates, so that a host's error call can take a message as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_conversion.h"
#include "identifiers.h"
#include "sample_conversion.h"

// How a host spells what the messages show of it.
struct HostSyntax {
    int32_t indexBase;      // the first element's index
    const char* indexOpen;  // around an index: wave(7) or wave[6]
    const char* indexClose;
    const char* numericKind;      // what a rate must be: "real, full numeric" or "real numeric"
    const char* waveTypes;        // the element types a wave may have, in the host's names
    const char* readFunction;     // how files are read: mfcc39_read or mfcc39.read
    const char* sixteenBitCall;   // 16-bit audio x as the module takes it
    const char* unitCall;         // floating-point audio x as the module takes it
    const char* convertFunction;  // mfcc39_convert or mfcc39.convert
    const char* audioName;        // the argument converted: X or x
    const char* bitsName;         // its depth: BITS or bits
    const char* bits24Call;       // 24-bit samples at 24-bit scale, converted
    const char* framesPrefix;     // before the messages of the frames' positions: "mfcc39_frames: "
    const char* frameCountName;   // their count: T or count
    const char* featuresFunction;  // mfcc39 or features
    const char* wholeNumber;       // "a whole number" or "an integer number"
    const char* normaliseCall;     // a file read with peak normalisation
};

// MATLAB and GNU Octave.
extern const HostSyntax kHostSyntax;
// Python.
extern const HostSyntax kPythonSyntax;

// Room for any of these texts and its NUL.
constexpr std::size_t kMessageCapacity = 512;
using MessageText = char[kMessageCapacity];

// An error ends the call; a warning is raised after the result is made, which it leaves as it is.
enum class Severity { kError, kWarning };

// What an error is about, for a host that tells errors apart by their type (Python: ValueError,
// TypeError, MemoryError, RuntimeError).
enum class ErrorType {
    kValue,        // a value of the right kind that cannot be taken
    kType,         // a value of the wrong kind
    kMemory,       // memory ran out
    kEnvironment,  // the process's environment asks for what cannot be done
};

struct HostMessage {
    const char* identifier;  // "mfcc39:..." (identifiers.h)
    Severity severity;
    ErrorType type;  // of an error
    MessageText text;
};

// A warning, as the hosts that have categories of warnings (Python) know it.
struct WarningKind {
    const char* identifier;
    const char* pythonCategory;  // null where Python has no such warning
    const char* pythonDoc;       // the category's docstring
};

// Every warning, each raised at most once per call. A new warning is a row here, a function below
// that makes its message, and its condition where the messages of its call are gathered
// (featureWarnings, convertWarnings); the front ends take it from there.
extern const WarningKind kWarningKinds[];
extern const std::size_t kWarningKindCount;

// The warnings of one call, in the order they are raised.
struct Warnings {
    static constexpr int kMost = 4;
    HostMessage message[kMost];
    int count = 0;
};

// The rate, as a host gave it.
enum class RateFault {
    kNone,
    kNotNumeric,  // not a real numeric value of the host's kinds
    kEmpty,       // no value at all
    kSeveral,     // more than one value, where the host takes only one
    kOutOfRange,  // NaN, infinite, or outside kMinRate ... kMaxRate once truncated
};

// Truncates the rate toward zero into `rate` and says what is wrong with it, if anything.
RateFault checkRate(double value, int32_t& rate) noexcept;

// What is wrong with a rate, after `prefix` (syntax.framesPrefix, or "" for none): `got` names
// what was given instead of a number (kNotNumeric; may be empty), `value` is the number given
// (kOutOfRange) or the count of values (kSeveral).
HostMessage rateError(const HostSyntax& syntax, const char* prefix, RateFault fault,
                      const char* got, double value) noexcept;

// A wave that is not of a numeric kind; `got` names what it is (may be empty).
HostMessage waveKindError(const HostSyntax& syntax, const char* got) noexcept;

// A wave of more than one dimension, where the host takes a vector alone: `shape` as the host
// writes it, and its `dimensions` sizes `sizes`. For two, the message names the axis that holds
// the samples, the longer one: wave[0] for channels x samples (1 x N, as torchaudio loads audio),
// wave[:, 0] for samples x channels.
HostMessage waveShapeError(const HostSyntax& syntax, const char* shape, std::size_t dimensions,
                           const std::size_t* sizes) noexcept;

// A wave with more values than one call takes.
HostMessage tooLongError() noexcept;

// No memory for the features (or a module's result).
HostMessage outOfMemoryError() noexcept;

// The environment forces an arithmetic path that does not exist or that this processor cannot
// run; the message names the paths it runs.
HostMessage pathUnavailableError() noexcept;

// The error of a features call that failed: `status` is what computeFeaturesFromValues returned
// (negative), `found` its scan, `values` of element type `type` the wave it read.
HostMessage featuresError(const HostSyntax& syntax, int32_t status, const SampleScan& found,
                          const void* values, SampleType type) noexcept;

// The warnings of a features call that succeeded, of a wave of `rows` x `columns` values (taken
// column after column) whose scan is `found`: a matrix, values that wrap, floating-point audio
// unscaled, or a wave so quiet (isQuietPeak, unit_samples.h) that its features describe mostly
// the rounding.
void featureWarnings(const HostSyntax& syntax, const SampleScan& found, std::size_t rows,
                     std::size_t columns, Warnings& warnings) noexcept;

// The note of a file whose peak, `peakDb` dB of full scale, is quiet (isQuietPeak): the report's
// message, the same for every front end.
HostMessage quietFileWarning(double peakDb) noexcept;

// Audio to convert that is not of a numeric kind; `got` names what it is.
HostMessage convertKindError(const HostSyntax& syntax, const char* got) noexcept;

// A depth that is not a whole number from 1 to 32; `type` says whether it was not a number at all.
HostMessage convertBitsError(const HostSyntax& syntax, ErrorType type) noexcept;

// The error of a conversion that failed (conversion.fault is not kNone) of values of element type
// `type` at the depth `bits` given (0 for none).
HostMessage convertError(const HostSyntax& syntax, const Conversion& conversion, SampleType type,
                         int32_t bits) noexcept;

// The warnings of a conversion that succeeded: int32 samples at 24-bit scale.
void convertWarnings(const HostSyntax& syntax, const Conversion& conversion,
                     Warnings& warnings) noexcept;

// A count of frames that is not one whole number; `got` names what was given (may be empty).
HostMessage frameCountKindError(const HostSyntax& syntax, const char* got) noexcept;

// A whole count of frames, written `given`, outside 0 ... `most`, the most that one call gives
// at `rate`.
HostMessage frameCountRangeError(const HostSyntax& syntax, const char* given, int32_t most,
                                 int32_t rate) noexcept;

// The module called with the wrong number of inputs, or asked for more than one output.
enum class CallError { kUsage, kTooManyOutputs };

// The error for a call of the module known to the host as `name`, which may be of any length: its
// identifier, and its text into text[0 ... capacity - 1], cut to fit and NUL-terminated (nothing
// written for capacity 0). Returns the length of the whole text, as snprintf does, so that a
// caller can make room for it first.
std::size_t callErrorMessage(CallError error, const char* name, const char*& identifier, char* text,
                             std::size_t capacity) noexcept;

// The rules module called by anything but the functions it serves.
HostMessage rulesUsageError() noexcept;

// What a host value is, where a message names what was given: the kinds of MATLAB's and GNU
// Octave's values that are no real numeric array, and such arrays of the wrong form.
enum class HostValue {
    kCell,
    kStruct,
    kLogical,
    kChar,
    kFunctionHandle,
    kOtherClass,
    kComplex,
    kSparse,
    kEmpty,
    kSeveral,
};

// `value` in MATLAB's words: "a cell value", "a complex value", ...
const char* hostValueName(HostValue value) noexcept;

// What numpy makes of a sequence of elements of dtype kind `kind` ('U', 'S', 'c', 'b', 'O'), in
// Python's words ("str", ...); null for another kind.
const char* pythonElementsName(char kind) noexcept;
