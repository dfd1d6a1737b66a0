/*
 * Turns fault codes, scan findings and conversion results into finished message texts, worded for
 * one of two hosts. Callers pass a HostSyntax, whose index base, brackets and example calls fill
 * the gaps in shared formats, so both hosts get the same sentences in their own notation. Most
 * texts go through compose, which pairs the text with an identifier, a severity and an error type;
 * callErrorMessage instead joins fixed pieces in a caller's buffer. The error functions expect
 * that a check has already failed and only describe it, while featureWarnings and convertWarnings
 * decide for themselves which warnings a result deserves. Nothing here raises or prints: the
 * caller hands the message to its host.
 */
#include "host_messages.h"

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mfcc39.h"
#include "unit_samples.h"
#include "value_features.h"

// Filled by position, so the entries must keep the order of HostSyntax's fields and match
// kPythonSyntax entry for entry. The leading number is the index base that messages add to
// zero-based positions: position 4 is shown as wave(5) here and as wave[4] for Python.
const HostSyntax kHostSyntax = {
    1,
    "(",
    ")",
    "real, full numeric",
    "int8 ... int64, uint8 ... uint64, single or double",
    "mfcc39_read",
    "floor(double(x) / 256)",
    "min(max(floor(x * 128), -128), 127)",
    "mfcc39_convert",
    "X",
    "BITS",
    "mfcc39_convert(x, 24)",
    "mfcc39_frames: ",
    "T",
    "mfcc39",
    "a whole number",
    "mfcc39_read(file, 'normalise', 'peak')",
};

// The empty entry is framesPrefix: the frame count messages then begin directly with "count",
// where the other syntax begins with "mfcc39_frames: T".
const HostSyntax kPythonSyntax = {
    0,
    "[",
    "]",
    "real numeric",
    "int8 ... int64, uint8 ... uint64, float16, float32 or float64",
    "mfcc39.read",
    "x // 256",
    "numpy.clip(numpy.floor(x * 128), -128, 127)",
    "mfcc39.convert",
    "x",
    "bits",
    "mfcc39.convert(x, 24)",
    "",
    "count",
    "features",
    "an integer number",
    "mfcc39.read(path, normalise=\"peak\")",
};

// Ties warning identifiers to a Python category name and its doc text. An entry may have a null
// name and doc, so code that walks the table must test for null before it uses them.
const WarningKind kWarningKinds[] = {
    {kSampleWrapId, "SampleWrapWarning",
     "Some value of a wave lies outside -128 ... 127, so only its low 8 bits count and it wraps: "
     "almost always a wave passed at the wrong scale. The features are computed all the same."},
    {kSilentWaveId, "SilentWaveWarning",
     "Every value of a wave lies within -1 ... 1 and some is a fraction: floating-point audio "
     "passed without scaling, whose samples nearly all truncate to zero. The features are "
     "computed all the same."},
    {kMatrixWaveId, nullptr, nullptr},  // Python refuses a wave of two dimensions
    {kQuietAudioId, "QuietAudioWarning",
     "A wave or a file peaks below -20 dBFS, a tenth of full scale: only the top 8 bits of each "
     "sample count, so it uses few of the 256 levels and its features describe mostly the "
     "rounding. Read files with normalise=\"peak\". The features are computed all the same."},
    {kTruncatedFileId, "TruncatedFileWarning",
     "A file read by mfcc39.read is shorter than its header declares: it was read to its end, and "
     "the message says how many of the declared samples were there."},
    {kNarrowSamplesId, "NarrowAudioWarning",
     "int32 audio given to mfcc39.convert without bits lies within -2**23 ... 2**23, as 24-bit "
     "samples at 24-bit scale do, so its top 8 bits are nearly all 0: give bits=24. The result "
     "is converted all the same."},
};
// Derived from the array, so an entry can be added without a second edit.
const std::size_t kWarningKindCount = sizeof kWarningKinds / sizeof kWarningKinds[0];

// The range is tested on the truncated rate, and only after truncateRate has succeeded, since the
// condition stops at the first failure. With a lowest rate of 100, a value of 99.9 becomes 99 and
// is refused, while 100.9 becomes 100 and passes. Use rate only when the result is kNone.
RateFault checkRate(double value, int32_t& rate) noexcept {
    if (!truncateRate(value, rate) || rate < kMinRate || rate > kMaxRate) {
        return RateFault::kOutOfRange;
    }
    return RateFault::kNone;
}

namespace {
// The compilers that check a printf-like function's arguments against its format.
#if defined(__GNUC__)
#define MFCC39_PRINTF_LIKE(formatIndex, firstArgument) \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
// Other compilers get an empty macro and so no check of the arguments. The indexes used with it
// count parameters from 1: compose has its format fourth and its variable arguments from the fifth
// on, so a parameter added before them means changing both numbers.
#define MFCC39_PRINTF_LIKE(formatIndex, firstArgument)
#endif

// A message of `identifier` whose text is `format` filled in.
MFCC39_PRINTF_LIKE(4, 5)
HostMessage compose(const char* identifier, Severity severity, ErrorType type, const char* format,
                    ...) noexcept {
    // The sizeof below relies on text being an array inside the message. vsnprintf cuts a longer
    // text to that size and still terminates it, so a long shape or type name from a caller
    // shortens the message instead of overrunning it.
    HostMessage message{identifier, severity, type, {}};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message.text, sizeof message.text, format, arguments);
    va_end(arguments);
    return message;
}

// ", not " and what was given, or nothing when nothing is named.
const char* notPrefix(const char* got) noexcept {
    // Goes with a "%s%s" at the end of a format: "str" gives ", not str", and an empty string
    // makes both parts vanish. The pointer must not be null, because its first character is read.
    return got[0] == '\0' ? "" : ", not ";
}
}  // namespace

// What value means depends on the fault: the rate itself when out of range, the number of values
// for kSeveral, and nothing for kNotNumeric and kEmpty. Only kNotNumeric uses got.
HostMessage rateError(const HostSyntax& syntax, const char* prefix, RateFault fault,
                      const char* got, double value) noexcept {
    switch (fault) {
        case RateFault::kNotNumeric:
            return compose(kBadRateId, Severity::kError, ErrorType::kType,
                           "%sfs must be a %s sampling rate from %" PRId32 " to %" PRId32 " Hz%s%s",
                           prefix, syntax.numericKind, kMinRate, kMaxRate, notPrefix(got), got);
        case RateFault::kEmpty:
            return compose(kBadRateId, Severity::kError, ErrorType::kValue,
                           "%sfs is empty: it must be a sampling rate from %" PRId32 " to %" PRId32
                           " Hz",
                           prefix, kMinRate, kMaxRate);
        // Here value is a count carried in a double, so %.0f prints 3.0 as "not 3 values".
        case RateFault::kSeveral:
            return compose(kBadRateId, Severity::kError, ErrorType::kType,
                           "%sfs must be one sampling rate from %" PRId32 " to %" PRId32
                           " Hz, not %.0f values",
                           prefix, kMinRate, kMaxRate, value);
        // These leave the switch for the shared ending, so the function returns a message on all
        // paths; kNone is not meant as input, as it would describe a good rate as bad.
        case RateFault::kOutOfRange:
        case RateFault::kNone:
            break;
    }
    // The value is described as the caller gave it, before truncation, which is why the sentence
    // mentions truncation: it explains how a fraction just under the lowest rate comes to be
    // refused.
    char valueText[kValueTextCapacity];
    describeValue(value, valueText);
    return compose(kBadRateId, Severity::kError, ErrorType::kValue,
                   "%sfs is %s: it must be a sampling rate from %" PRId32 " to %" PRId32
                   " Hz, truncated toward zero",
                   prefix, valueText, kMinRate, kMaxRate);
}

// An empty got drops the ", not ..." ending, for a caller that cannot name what it was given.
HostMessage waveKindError(const HostSyntax& syntax, const char* got) noexcept {
    return compose(kBadWaveId, Severity::kError, ErrorType::kType,
                   "wave must be a %s array (%s)%s%s", syntax.numericKind, syntax.waveTypes,
                   notPrefix(got), got);
}

// The sizes are read only when dimensions is 2, and then two of them are needed; for other counts
// the ready-made shape text is enough.
HostMessage waveShapeError(const HostSyntax& syntax, const char* shape, std::size_t dimensions,
                           const std::size_t* sizes) noexcept {
    // The shorter side is taken to be the channels. A 2 x 16000 array has its samples along the
    // rows, so Python users are told wave[0]; a 16000 x 2 array fails this test and gets wave[:,
    // 0] below.
    if (dimensions == 2 && sizes[0] < sizes[1]) {
        return compose(kBadWaveId, Severity::kError, ErrorType::kValue,
                       "wave must be one-dimensional, one sample per element, but has shape %s: "
                       "its samples run along its rows, one row a channel (as torchaudio loads "
                       "audio), so pick one: wave%s%" PRId32
                       "%s for the first; or read a file's channel with %s(path, channel)",
                       shape, syntax.indexOpen, syntax.indexBase, syntax.indexClose,
                       syntax.readFunction);
    }
    // A square array such as 2 x 2 also lands here, since the test above is strict: with no
    // shorter side to go by, columns count as channels.
    if (dimensions == 2) {
        return compose(
            kBadWaveId, Severity::kError, ErrorType::kValue,
            "wave must be one-dimensional, one sample per element, but has shape %s: "
            "its samples run down its columns, one column a channel, so pick one: "
            "wave%s:, %" PRId32 "%s for the first; or read a file's channel with %s(path, channel)",
            shape, syntax.indexOpen, syntax.indexBase, syntax.indexClose, syntax.readFunction);
    }
    // With another number of dimensions no axis can be singled out as the channels, so no index
    // expression is suggested.
    return compose(kBadWaveId, Severity::kError, ErrorType::kValue,
                   "wave must be one-dimensional, one sample per element, but has shape %s: pick "
                   "one channel's samples, or read a file's channel with %s(path, channel)",
                   shape, syntax.readFunction);
}

HostMessage tooLongError() noexcept {
    return compose(kTooLongId, Severity::kError, ErrorType::kValue,
                   "wave has more than %" PRId32 " values, the most one call takes", kMostSamples);
}

HostMessage outOfMemoryError() noexcept {
    return compose(kOutOfMemoryId, Severity::kError, ErrorType::kMemory,
                   "not enough memory for the features of this wave");
}

// The fixed sentence ends in "name one of", and the names that runnablePathName reports are
// appended to it in place, so the list follows the processor at hand.
HostMessage pathUnavailableError() noexcept {
    HostMessage message =
        compose(kPathId, Severity::kError, ErrorType::kEnvironment,
                "the environment variable %s names no arithmetic path that this processor runs: "
                "unset it, or name one of",
                kArithmeticPathVariable);
    // The length without the terminator, so the first append overwrites the terminator and
    // continues the sentence.
    std::size_t used = std::strlen(message.text);
    const char* separator = " ";
    // The loop ends at the first null name, so runnablePathName must number its names from 0
    // without gaps.
    for (int32_t i = 0; const char* name = runnablePathName(i); ++i) {
        const int added =
            std::snprintf(message.text + used, sizeof message.text - used, "%s%s", separator, name);
        // snprintf returns the length it wanted to write, not what fitted. With 8 bytes left, a
        // piece of 8 characters is already too long, as the terminator needs one. The loop then
        // stops before used can pass the end of the array, which would make the next size
        // calculation wrap.
        if (added < 0 || used + static_cast<std::size_t>(added) >= sizeof message.text) {
            break;
        }
        used += static_cast<std::size_t>(added);
        // The first name follows a space and later ones a comma, which reads as "name one of a,
        // b".
        separator = ", ";
    }
    return message;
}

// To be called only for a failed status, since the default case reports anything unlisted as lack
// of memory. The values must still be the ones that were scanned, with the same type, because the
// offending one is read from them again.
HostMessage featuresError(const HostSyntax& syntax, int32_t status, const SampleScan& found,
                          const void* values, SampleType type) noexcept {
    switch (status) {
        // firstInvalid counts from 0 and is widened to 64 bits before the index base is added,
        // which also matches the PRIu64 in the format.
        case kFeaturesSourceFailed: {
            char valueText[kValueTextCapacity];
            describeValue(sampleValue(values, type, found.firstInvalid), valueText);
            return compose(
                kBadWaveId, Severity::kError, ErrorType::kValue,
                "wave%s%" PRIu64
                "%s is %s: every value must be finite and lie in the signed 32-bit "
                "range once truncated toward zero",
                syntax.indexOpen,
                static_cast<uint64_t>(found.firstInvalid) + static_cast<uint64_t>(syntax.indexBase),
                syntax.indexClose, valueText);
        }
        case kFeaturesPathUnavailable:
            return pathUnavailableError();
        default:  // the rate was checked before, so only memory can have run out
            return outOfMemoryError();
    }
}

// Resets the count, so one Warnings object can serve several calls. At most two messages result,
// one on the shape and one on the scale, and the message array must have room for both. Row and
// column vectors raise no shape warning, because both sizes must exceed 1.
void featureWarnings(const HostSyntax& syntax, const SampleScan& found, std::size_t rows,
                     std::size_t columns, Warnings& warnings) noexcept {
    warnings.count = 0;
    if (rows > 1 && columns > 1) {
        warnings.message[warnings.count++] = compose(
            kMatrixWaveId, Severity::kWarning, ErrorType::kValue,
            "wave is %" PRIu64 " x %" PRIu64
            ": it is taken column after column as one sequence of samples, so a recording's "
            "channels run one after the other. Pick a channel, as wave%s:, %" PRId32
            "%s, or read a file's channel with %s(file, channel).",
            static_cast<uint64_t>(rows), static_cast<uint64_t>(columns), syntax.indexOpen,
            syntax.indexBase, syntax.indexClose, syntax.readFunction);
    }
    // The scale's two exclude each other: a wave within -1 ... 1 has no value to wrap.
    if (found.wraps) {
        warnings.message[warnings.count++] =
            compose(kSampleWrapId, Severity::kWarning, ErrorType::kValue,
                    "wave has values outside -128 ... 127: only the low 8 bits of each value "
                    "count, so those values wrap around. Read files with %s, or pass 16-bit audio "
                    "x as %s.",
                    syntax.readFunction, syntax.sixteenBitCall);
    } else if (found.unscaled) {
        // Tested before quietness: a wave within -1 ... 1 has a tiny peak too, but the advice it
        // needs is to scale it, not to normalise it.
        warnings.message[warnings.count++] =
            compose(kSilentWaveId, Severity::kWarning, ErrorType::kValue,
                    "wave lies within -1 ... 1 and has fractions: each value is truncated toward "
                    "zero, so nearly every sample is 0. Read files with %s, or pass "
                    "floating-point audio x as %s.",
                    syntax.readFunction, syntax.unitCall);
    } else if (const double peak = std::trunc(found.peak); isQuietPeak(peak / kUnitScale)) {
        // The peak is truncated first, as the samples are, so the number shown is one that the
        // extraction really sees. A peak of 6.9 counts as 6, and 6 / 128 is about 0.047, which is
        // reported as -26.6 dBFS.
        warnings.message[warnings.count++] = compose(
            kQuietAudioId, Severity::kWarning, ErrorType::kValue,
            "wave is quiet: its largest value is %.0f of 128 (%.1f dBFS), below %.0f dBFS, so it "
            "uses few of the 256 levels and its features describe mostly the rounding to 8 bits. "
            "Read files with %s, which brings the peak to full scale.",
            peak, kDecibelsPerDecade * std::log10(peak / kUnitScale), kQuietPeakDb,
            syntax.normaliseCall);
    }
}

// Does no test of its own: the caller has already found the file quiet and passes the peak in
// decibels, not as a ratio. The text repeats the identifier in parentheses, so it can be
// recognised where only the text is shown.
HostMessage quietFileWarning(double peakDb) noexcept {
    return compose(kQuietAudioId, Severity::kWarning, ErrorType::kValue,
                   "quiet (%s): its peak, %.2f dBFS, lies below %.0f dBFS, so it uses few of the "
                   "256 levels and its features describe mostly the rounding to 8 bits; normalise "
                   "peak brings it to full scale",
                   kQuietAudioId, peakDb, kQuietPeakDb);
}

HostMessage convertKindError(const HostSyntax& syntax, const char* got) noexcept {
    return compose(kBadAudioId, Severity::kError, ErrorType::kType,
                   "%s: %s must be a %s array (%s)%s%s", syntax.convertFunction, syntax.audioName,
                   syntax.numericKind, syntax.waveTypes, notPrefix(got), got);
}

// The caller picks the error type because one text fits both a depth of the wrong kind and one out
// of range; convertError passes kValue for the latter.
HostMessage convertBitsError(const HostSyntax& syntax, ErrorType type) noexcept {
    return compose(kBadBitsId, Severity::kError, type,
                   "%s: %s must be a whole number from 1 to %" PRId32, syntax.convertFunction,
                   syntax.bitsName, kMostDepthBits);
}

// Expects the Conversion that convertAudio returned, with the type and bits of that same call. The
// bits matter only for kNotWhole, and there they are within 1 ... 32, because convertAudio reports
// other depths as kBadBits before it looks at a value.
HostMessage convertError(const HostSyntax& syntax, const Conversion& conversion, SampleType type,
                         int32_t bits) noexcept {
    switch (conversion.fault) {
        case ConversionFault::kNan:
            return compose(
                kBadAudioId, Severity::kError, ErrorType::kValue,
                "%s: %s holds NaN, first at %s%s%" PRIu64 "%s", syntax.convertFunction,
                syntax.audioName, syntax.audioName, syntax.indexOpen,
                static_cast<uint64_t>(conversion.index) + static_cast<uint64_t>(syntax.indexBase),
                syntax.indexClose);
        // Naming just two types is enough: byType sets this fault only for integers wider than 32
        // bits.
        case ConversionFault::kNeedsBits:
            // The type alone cannot be converted: no value of it would do without a depth.
            return compose(kBadAudioId, Severity::kError, ErrorType::kType,
                           "%s: %s samples are wider than double holds exactly: give their depth "
                           "as %s",
                           syntax.convertFunction, type == SampleType::kInt64 ? "int64" : "uint64",
                           syntax.bitsName);
        // Repeats the limits that byType checks against, so the two must change together. For 24
        // bits the span is 8388608, which gives -8388608 to 8388607, or 0 to 16777215 for unsigned
        // types; floating-point types count as signed in both places. The shift is done in 64 bits
        // because 32 bits give 2^31, too large for int32_t.
        case ConversionFault::kNotWhole: {
            const bool isUnsigned = isUnsignedType(type);
            const double span = static_cast<double>(int64_t{1} << (bits - 1));
            return compose(kBadAudioId, Severity::kError, ErrorType::kValue,
                           "%s: %s must hold whole numbers from %.0f to %.0f for %" PRId32
                           "-bit samples",
                           syntax.convertFunction, syntax.audioName, isUnsigned ? 0.0 : -span,
                           isUnsigned ? 2.0 * span - 1.0 : span - 1.0, bits);
        }
        // A conversion without a fault would also end up with the message about bits, so test the
        // fault before calling.
        case ConversionFault::kBadBits:
        case ConversionFault::kNone:
            break;
    }
    return convertBitsError(syntax, ErrorType::kValue);
}

// The narrow flag comes only from a conversion that succeeded, so the output is complete and this
// is advice. For int32 the top byte is floor(v / 2^24), which for values in that range can only be
// 0 or -1.
void convertWarnings(const HostSyntax& syntax, const Conversion& conversion,
                     Warnings& warnings) noexcept {
    warnings.count = 0;
    if (conversion.narrow) {
        warnings.message[warnings.count++] =
            compose(kNarrowSamplesId, Severity::kWarning, ErrorType::kValue,
                    "%s: %s is int32 and every value lies within -2^23 ... 2^23, as a 24-bit read "
                    "at 24-bit scale gives, so its top 8 bits are nearly all 0: give the depth, %s",
                    syntax.convertFunction, syntax.audioName, syntax.bits24Call);
    }
}

// The two syntaxes read "mfcc39_frames: T must be a whole number of frames" and "count must be an
// integer number of frames".
HostMessage frameCountKindError(const HostSyntax& syntax, const char* got) noexcept {
    return compose(kBadFrameCountId, Severity::kError, ErrorType::kType,
                   "%s%s must be %s of frames, 0 or more%s%s", syntax.framesPrefix,
                   syntax.frameCountName, syntax.wholeNumber, notPrefix(got), got);
}

// The refused count arrives as text, so the caller can show one that no int32_t holds. The limit
// most must have been worked out for the same rate that is passed here.
HostMessage frameCountRangeError(const HostSyntax& syntax, const char* given, int32_t most,
                                 int32_t rate) noexcept {
    return compose(kBadFrameCountId, Severity::kError, ErrorType::kValue,
                   "%s%s is %s: it must be a number of frames from 0 to %" PRId32
                   ", the most that %s gives at %" PRId32 " Hz",
                   syntax.framesPrefix, syntax.frameCountName, given, most, syntax.featuresFunction,
                   rate);
}

namespace {
// The pieces of a call's error: the module's name, what is wrong, the call with the name again,
// and a note.
constexpr const char* kUsageRequires = " requires 2 input arguments.\n";
constexpr const char* kOutputsReturns = " returns one output.\n";
constexpr const char* kUsageCall = "Usage: feature = ";
constexpr const char* kUsageArguments = "(wave, fs)";
// Begins with its own line break because kUsageArguments has none; the message about outputs
// leaves this note out and so ends at the closing parenthesis.
constexpr const char* kUsageNote = "\n\t(Note that wave must be 8-bit or 16-bit signed integer)";
}  // namespace

// Returns the full length of the message without its terminator, as snprintf does, so a result of
// capacity or more means that the text was cut. With a capacity of 0 nothing is written and the
// call only measures. The name must not be null.
std::size_t callErrorMessage(CallError error, const char* name, const char*& identifier, char* text,
                             std::size_t capacity) noexcept {
    const bool usage = error == CallError::kUsage;
    identifier = usage ? kUsageId : kTooManyOutputsId;
    // Both messages have the same six pieces; the one without a note uses an empty string, so the
    // loop needs no special case.
    const char* const pieces[] = {name,
                                  usage ? kUsageRequires : kOutputsReturns,
                                  kUsageCall,
                                  name,
                                  kUsageArguments,
                                  usage ? kUsageNote : ""};
    std::size_t length = 0;
    for (const char* piece : pieces) {
        const std::size_t pieceLength = std::strlen(piece);
        // Keeps the unsigned subtraction below from wrapping once the buffer is full. With
        // capacity 10 and the name "mfcc39", the first piece copies 6 characters and the second
        // only 3 of its 29; length is then 35, and later pieces are measured but not copied.
        if (length < capacity) {
            const std::size_t room = capacity - 1 - length;
            std::memcpy(text + length, piece, pieceLength < room ? pieceLength : room);
        }
        // Grows by the whole piece even when only part was copied, which is what makes the
        // returned length the one needed.
        length += pieceLength;
    }
    if (capacity > 0) {
        // The terminator goes right after the text when that fits, otherwise into the last byte,
        // which the room calculation above kept free.
        text[length < capacity ? length : capacity - 1] = '\0';
    }
    return length;
}

HostMessage rulesUsageError() noexcept {
    return compose(kUsageId, Severity::kError, ErrorType::kType,
                   "mfcc39_rules is the native half of mfcc39_convert and mfcc39_frames: call "
                   "those instead");
}

// The phrases carry their own article so that they can follow ", not " as the got of the error
// functions. There is no default label, so a compiler that checks switches can point out an
// enumerator added without a phrase.
const char* hostValueName(HostValue value) noexcept {
    switch (value) {
        case HostValue::kCell:
            return "a cell value";
        case HostValue::kStruct:
            return "a struct value";
        case HostValue::kLogical:
            return "a logical value";
        case HostValue::kChar:
            return "a char value";
        case HostValue::kFunctionHandle:
            return "a function_handle value";
        case HostValue::kOtherClass:
            break;
        case HostValue::kComplex:
            return "a complex value";
        case HostValue::kSparse:
            return "a sparse array";
        case HostValue::kEmpty:
            return "an empty array";
        case HostValue::kSeveral:
            return "an array of values";
    }
    return "a value of another class";
}

// The kind is numpy's one-letter dtype code, in which 'b' means bool and not a byte. A caller must
// test the result for null before passing it on as got, since notPrefix reads its first character.
const char* pythonElementsName(char kind) noexcept {
    struct KindName {
        char kind;
        const char* name;
    };
    constexpr KindName kKindNames[] = {
        {'U', "str"}, {'S', "bytes"}, {'c', "complex"}, {'b', "bool"}, {'O', "objects"},
    };
    for (const KindName& entry : kKindNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    // Numeric kinds such as 'i' and 'f' end here, so the caller has to name those in another way.
    return nullptr;
}
