// The texts that every front end shows of a wave, a rate or audio to convert, in the spelling of
// its host: where indices start, how an element is written, which function reads files. A change
// to a message is one edit here. Each writes into a caller's buffer and allocates nothing, so
// that a host's error call can take it as it is.
#pragma once

#include <cstddef>
#include <cstdint>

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
};

// MATLAB and GNU Octave.
extern const HostSyntax kHostSyntax;
// Python.
extern const HostSyntax kPythonSyntax;

// Room for any of these texts and its NUL.
constexpr std::size_t kMessageCapacity = 512;
using MessageText = char[kMessageCapacity];

// The rate, as a host gave it.
enum class RateFault {
    kNone,
    kNotNumeric,  // not a real numeric value of the host's kinds
    kEmpty,       // no value at all
    kOutOfRange,  // NaN, infinite, or outside kMinRate ... kMaxRate once truncated
};

// Truncates the rate toward zero into `rate` and says what is wrong with it, if anything.
RateFault checkRate(double value, int32_t& rate) noexcept;

// What is wrong with a rate; `got` names what was given instead of a number (may be empty), and
// `value` the number given, for kOutOfRange.
void rateMessage(const HostSyntax& syntax, RateFault fault, const char* got, double value,
                 MessageText& text) noexcept;

// The same, after the name of the function that was given the rate and a colon.
void prefixedRateMessage(const HostSyntax& syntax, const char* function, RateFault fault,
                         double value, MessageText& text) noexcept;

// A wave that is not of a numeric kind; `got` names what it is (may be empty).
void waveKindMessage(const HostSyntax& syntax, const char* got, MessageText& text) noexcept;

// A value of the wave with no 32-bit sample, at `index` counted from 0.
void invalidValueMessage(const HostSyntax& syntax, std::size_t index, double value,
                         MessageText& text) noexcept;

// A wave with more values than one call takes.
void tooLongMessage(MessageText& text) noexcept;

// No memory for the features.
void outOfMemoryMessage(MessageText& text) noexcept;

// The environment forces an arithmetic path that does not exist or that this processor cannot run;
// the message names the paths it runs.
void pathUnavailableMessage(MessageText& text) noexcept;

// A count of frames that is not one whole number; `got` names what was given (may be empty).
void frameCountKindMessage(const HostSyntax& syntax, const char* got, MessageText& text) noexcept;

// A whole count of frames, written `given`, outside 0 ... `most`, the most that one call gives
// at `rate`.
void frameCountRangeMessage(const HostSyntax& syntax, const char* given, int32_t most, int32_t rate,
                            MessageText& text) noexcept;

// The warnings of a wave at the wrong scale: values that wrap, floating-point audio unscaled.
void sampleWrapMessage(const HostSyntax& syntax, MessageText& text) noexcept;
void silentWaveMessage(const HostSyntax& syntax, MessageText& text) noexcept;

// The warning of a wave given as a matrix, `rows` by `columns`, taken column after column.
void matrixWaveMessage(const HostSyntax& syntax, std::size_t rows, std::size_t columns,
                       MessageText& text) noexcept;

// The faults and the warning of the in-memory conversion (samples/audio_conversion.h); `type`
// names the audio's element type in the host's words, `bits` the depth given (0 for none), `index`
// the first value at fault.
void convertNotNumericMessage(const HostSyntax& syntax, const char* got,
                              MessageText& text) noexcept;
void convertNanMessage(const HostSyntax& syntax, std::size_t index, MessageText& text) noexcept;
void convertNeedsBitsMessage(const HostSyntax& syntax, const char* type,
                             MessageText& text) noexcept;
void convertNotWholeMessage(const HostSyntax& syntax, int32_t bits, bool isUnsigned,
                            MessageText& text) noexcept;
void convertBadBitsMessage(const HostSyntax& syntax, MessageText& text) noexcept;
void convertNarrowMessage(const HostSyntax& syntax, MessageText& text) noexcept;
