#include "host_messages.h"

#include <cinttypes>
#include <cstdio>

#include "audio_conversion.h"
#include "mfcc39.h"
#include "sample_conversion.h"
#include "value_features.h"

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
};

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
};

RateFault checkRate(double value, int32_t& rate) noexcept {
    if (!truncateRate(value, rate) || rate < kMinRate || rate > kMaxRate) {
        return RateFault::kOutOfRange;
    }
    return RateFault::kNone;
}

namespace {
// The rate's message after `prefix` (empty for none).
void composeRateMessage(const HostSyntax& syntax, const char* prefix, RateFault fault,
                        const char* got, double value, MessageText& text) noexcept {
    switch (fault) {
        case RateFault::kNotNumeric:
            std::snprintf(text, sizeof text,
                          "%sfs must be a %s sampling rate from %" PRId32 " to %" PRId32 " Hz%s%s",
                          prefix, syntax.numericKind, kMinRate, kMaxRate,
                          got[0] == '\0' ? "" : ", not ", got);
            return;
        case RateFault::kEmpty:
            std::snprintf(text, sizeof text,
                          "%sfs is empty: it must be a sampling rate from %" PRId32 " to %" PRId32
                          " Hz",
                          prefix, kMinRate, kMaxRate);
            return;
        case RateFault::kOutOfRange:
        case RateFault::kNone:
            break;
    }
    char valueText[kValueTextCapacity];
    describeValue(value, valueText);
    std::snprintf(text, sizeof text,
                  "%sfs is %s: it must be a sampling rate from %" PRId32 " to %" PRId32
                  " Hz, truncated toward zero",
                  prefix, valueText, kMinRate, kMaxRate);
}
}  // namespace

void rateMessage(const HostSyntax& syntax, RateFault fault, const char* got, double value,
                 MessageText& text) noexcept {
    composeRateMessage(syntax, "", fault, got, value, text);
}

void prefixedRateMessage(const HostSyntax& syntax, const char* function, RateFault fault,
                         double value, MessageText& text) noexcept {
    char prefix[kMessageCapacity / 4];
    std::snprintf(prefix, sizeof prefix, "%s: ", function);
    composeRateMessage(syntax, prefix, fault, "", value, text);
}

void waveKindMessage(const HostSyntax& syntax, const char* got, MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "wave must be a %s array (%s)%s%s", syntax.numericKind,
                  syntax.waveTypes, got[0] == '\0' ? "" : ", not ", got);
}

void invalidValueMessage(const HostSyntax& syntax, std::size_t index, double value,
                         MessageText& text) noexcept {
    char valueText[kValueTextCapacity];
    describeValue(value, valueText);
    std::snprintf(text, sizeof text,
                  "wave%s%" PRIu64
                  "%s is %s: every value must be finite and lie in the signed 32-bit range once "
                  "truncated toward zero",
                  syntax.indexOpen,
                  static_cast<uint64_t>(index) + static_cast<uint64_t>(syntax.indexBase),
                  syntax.indexClose, valueText);
}

void tooLongMessage(MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "wave has more than %" PRId32 " values, the most one call takes", kMostSamples);
}

void outOfMemoryMessage(MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "not enough memory for the features of this wave");
}

void pathUnavailableMessage(MessageText& text) noexcept {
    int used = std::snprintf(text, sizeof text,
                             "the environment variable %s names no arithmetic path that this "
                             "processor runs: unset it, or name one of",
                             kArithmeticPathVariable);
    const char* separator = " ";
    for (int32_t i = 0; const char* name = runnablePathName(i); ++i) {
        if (used >= 0 && static_cast<std::size_t>(used) < sizeof text) {
            used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "%s%s",
                                  separator, name);
            separator = ", ";
        }
    }
}

void frameCountKindMessage(const HostSyntax& syntax, const char* got, MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "%s%s must be %s of frames, 0 or more%s%s",
                  syntax.framesPrefix, syntax.frameCountName, syntax.wholeNumber,
                  got[0] == '\0' ? "" : ", not ", got);
}

void frameCountRangeMessage(const HostSyntax& syntax, const char* given, int32_t most, int32_t rate,
                            MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "%s%s is %s: it must be a number of frames from 0 to %" PRId32
                  ", the most that %s gives at %" PRId32 " Hz",
                  syntax.framesPrefix, syntax.frameCountName, given, most, syntax.featuresFunction,
                  rate);
}

void sampleWrapMessage(const HostSyntax& syntax, MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "wave has values outside -128 ... 127: only the low 8 bits of each value count, "
                  "so those values wrap around. Read files with %s, or pass 16-bit audio x as %s.",
                  syntax.readFunction, syntax.sixteenBitCall);
}

void silentWaveMessage(const HostSyntax& syntax, MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "wave lies within -1 ... 1 and has fractions: each value is truncated toward "
                  "zero, so nearly every sample is 0. Read files with %s, or pass floating-point "
                  "audio x as %s.",
                  syntax.readFunction, syntax.unitCall);
}

void matrixWaveMessage(const HostSyntax& syntax, std::size_t rows, std::size_t columns,
                       MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "wave is %" PRIu64 " x %" PRIu64
                  ": it is taken column after column as one sequence of samples, so a "
                  "recording's channels run one after the other. Pick a channel, as wave%s:, "
                  "%" PRId32 "%s, or read a file's channel with %s(file, channel).",
                  static_cast<uint64_t>(rows), static_cast<uint64_t>(columns), syntax.indexOpen,
                  syntax.indexBase, syntax.indexClose, syntax.readFunction);
}

void convertNotNumericMessage(const HostSyntax& syntax, const char* got,
                              MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "%s: %s must be a %s array of audio samples, not %s",
                  syntax.convertFunction, syntax.audioName, syntax.numericKind, got);
}

void convertNanMessage(const HostSyntax& syntax, std::size_t index, MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "%s: %s holds NaN, first at %s%s%" PRIu64 "%s",
                  syntax.convertFunction, syntax.audioName, syntax.audioName, syntax.indexOpen,
                  static_cast<uint64_t>(index) + static_cast<uint64_t>(syntax.indexBase),
                  syntax.indexClose);
}

void convertNeedsBitsMessage(const HostSyntax& syntax, const char* type,
                             MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "%s: %s samples are wider than double holds exactly: give their depth as %s",
                  syntax.convertFunction, type, syntax.bitsName);
}

void convertNotWholeMessage(const HostSyntax& syntax, int32_t bits, bool isUnsigned,
                            MessageText& text) noexcept {
    const double span = static_cast<double>(int64_t{1} << (bits - 1));
    std::snprintf(text, sizeof text,
                  "%s: %s must hold whole numbers from %.0f to %.0f for %" PRId32 "-bit samples",
                  syntax.convertFunction, syntax.audioName, isUnsigned ? 0.0 : -span,
                  isUnsigned ? 2.0 * span - 1.0 : span - 1.0, bits);
}

void convertBadBitsMessage(const HostSyntax& syntax, MessageText& text) noexcept {
    std::snprintf(text, sizeof text, "%s: %s must be a whole number from 1 to %" PRId32,
                  syntax.convertFunction, syntax.bitsName, kMostDepthBits);
}

void convertNarrowMessage(const HostSyntax& syntax, MessageText& text) noexcept {
    std::snprintf(text, sizeof text,
                  "%s: %s is int32 and every value lies within -2^23 ... 2^23, as a 24-bit read "
                  "at 24-bit scale gives, so its top 8 bits are nearly all 0: give the depth, "
                  "%s",
                  syntax.convertFunction, syntax.audioName, syntax.bits24Call);
}
