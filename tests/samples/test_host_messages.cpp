// The messages that every front end takes from samples: each result's identifier, severity and
// type, in both hosts' spelling, whole however long what it shows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host_messages.h"
#include "mfcc39.h"

namespace {

// The tests tell the hosts apart by comparing these addresses with &kHostSyntax or &kPythonSyntax,
// so the array must point at the two objects themselves, not at copies of them.
const HostSyntax* const kSyntaxes[] = {&kHostSyntax, &kPythonSyntax};

// A text that filled its buffer was cut.
bool whole(const HostMessage& message) {
    // The terminator must leave at least one byte of the buffer unused. A text that fits exactly
    // is refused too, because its length is the same as that of a longer text cut to the buffer:
    // with a capacity of 10, a text of 8 characters passes and one of 9 fails.
    return std::strlen(message.text) + 1 < kMessageCapacity;
}

// Finds the part anywhere in the text. An empty part is found in every text, so an expected part
// must have characters to check anything.
bool contains(const HostMessage& message, const std::string& part) {
    return std::string(message.text).find(part) != std::string::npos;
}

// Each error, for both hosts: the identifier a MATLAB user catches, the type that picks Python's
// exception, and a part of its text that says what was wrong.
TEST(HostMessages, EachErrorHasItsIdentifierTypeAndText) {
    // The first field is the zero-based index of the first invalid value; the wrap, unit-range and
    // unscaled flags and the peak follow. Index 7 must appear as wave(8) in MATLAB's spelling and
    // as wave[7] in Python's.
    const SampleScan invalidAt7{7, false, false, false, 0.0};
    // The suggested index depends on which dimension is longer: 4 x 2 must advise taking a column,
    // and 1 x 16000 below must advise taking a row.
    const std::size_t columns[2] = {4, 2};   // samples x channels
    const std::size_t rows[2] = {1, 16000};  // channels x samples, as torchaudio gives one
    const std::size_t cube[3] = {2, 3, 4};
    // Only the last of the eight values is out of range, at the index that invalidAt7 names. The
    // message must read its number from here, so the two have to change together.
    const double values[8] = {0, 0, 0, 0, 0, 0, 0, 1e300};
    Conversion nan;
    nan.fault = ConversionFault::kNan;
    // Zero-based as well: it is shown as X(4) to MATLAB and as x[3] to Python.
    nan.index = 3;
    Conversion needsBits;
    needsBits.fault = ConversionFault::kNeedsBits;
    Conversion notWhole;
    notWhole.fault = ConversionFault::kNotWhole;
    Conversion badBits;
    badBits.fault = ConversionFault::kBadBits;
    // One row for each error. std::function lets lambdas with and without captures share the
    // table; those that capture do so by reference, so the shapes, scan, values and conversions
    // above must outlive the loop below. The last two fields are only parts of the text, so
    // wording outside them can change without failing a row.
    const struct {
        const char* name;
        std::function<HostMessage(const HostSyntax&)> make;
        const char* identifier;
        ErrorType type;
        const char* host;    // a part of the text in MATLAB's spelling
        const char* python;  // and in Python's
    } cases[] = {
        {"rate not numeric",
         [](const HostSyntax& s) { return rateError(s, "", RateFault::kNotNumeric, "str", 0); },
         kBadRateId, ErrorType::kType, "fs must be a real, full numeric sampling rate",
         "fs must be a real numeric sampling rate from 100 to 10000000 Hz, not str"},
        {"rate empty",
         [](const HostSyntax& s) { return rateError(s, "", RateFault::kEmpty, "", 0); }, kBadRateId,
         ErrorType::kValue, "fs is empty", "fs is empty"},
        {"several rates",
         [](const HostSyntax& s) { return rateError(s, "", RateFault::kSeveral, "", 3); },
         kBadRateId, ErrorType::kType, "not 3 values", "not 3 values"},
        {"rate out of range",
         [](const HostSyntax& s) {
             // The prefix comes from the syntax, so the MATLAB text must open with the function's
             // name, while the Python part is looked for without one.
             return rateError(s, s.framesPrefix, RateFault::kOutOfRange, "", 99.5);
         },
         kBadRateId, ErrorType::kValue, "mfcc39_frames: fs is 99.5: it must be", "fs is 99.5: it"},
        {"wave kind", [](const HostSyntax& s) { return waveKindError(s, ""); }, kBadWaveId,
         ErrorType::kType, "(int8 ... int64, uint8 ... uint64, single or double)", "float16"},
        {"wave shape, samples down the columns",
         [&](const HostSyntax& s) { return waveShapeError(s, "(4, 2)", 2, columns); }, kBadWaveId,
         ErrorType::kValue, "wave(:, 1) for the first", "wave[:, 0] for the first"},
        {"wave shape, samples along the rows",
         [&](const HostSyntax& s) { return waveShapeError(s, "(1, 16000)", 2, rows); }, kBadWaveId,
         ErrorType::kValue, "wave(1) for the first", "wave[0] for the first"},
        {"wave shape, more dimensions",
         [&](const HostSyntax& s) { return waveShapeError(s, "(2, 3, 4)", 3, cube); }, kBadWaveId,
         ErrorType::kValue, "pick one channel's samples",
         "has shape (2, 3, 4): pick one channel's samples"},
        {"too long", [](const HostSyntax&) { return tooLongError(); }, kTooLongId,
         ErrorType::kValue, "more than 2147483647 values", "more than 2147483647 values"},
        {"invalid value",
         [&](const HostSyntax& s) {
             // With this status the scan and the values are what the text is made from: index 7
             // picks the value 1e300, shown as 1e+300.
             return featuresError(s, kFeaturesSourceFailed, invalidAt7, values,
                                  SampleType::kDouble);
         },
         kBadWaveId, ErrorType::kValue, "wave(8) is 1e+300", "wave[7] is 1e+300"},
        {"no memory",
         [&](const HostSyntax& s) {
             // The same scan still names an invalid value, but the status decides: the result must
             // be the memory error, not one about the wave.
             return featuresError(s, kFeaturesOutOfMemory, invalidAt7, values, SampleType::kDouble);
         },
         kOutOfMemoryId, ErrorType::kMemory, "not enough memory", "not enough memory"},
        {"no path",
         [&](const HostSyntax& s) {
             return featuresError(s, kFeaturesPathUnavailable, invalidAt7, values,
                                  SampleType::kDouble);
         },
         kPathId, ErrorType::kEnvironment, "MFCC39_ARITHMETIC", "MFCC39_ARITHMETIC"},
        {"audio kind", [](const HostSyntax& s) { return convertKindError(s, "a cell value"); },
         kBadAudioId, ErrorType::kType, "mfcc39_convert: X must be a real, full numeric array",
         "mfcc39.convert: x must be a real numeric array"},
        {"audio NaN",
         [&](const HostSyntax& s) { return convertError(s, nan, SampleType::kSingle, 0); },
         kBadAudioId, ErrorType::kValue, "X holds NaN, first at X(4)",
         "x holds NaN, first at x[3]"},
        {"audio needs a depth",
         [&](const HostSyntax& s) { return convertError(s, needsBits, SampleType::kUint64, 0); },
         kBadAudioId, ErrorType::kType, "uint64 samples are wider", "give their depth as bits"},
        {"audio not whole",
         [&](const HostSyntax& s) { return convertError(s, notWhole, SampleType::kUint16, 12); },
         kBadAudioId, ErrorType::kValue, "from 0 to 4095 for 12-bit samples",
         "from 0 to 4095 for 12-bit samples"},
        {"bad depth",
         [&](const HostSyntax& s) { return convertError(s, badBits, SampleType::kDouble, 0); },
         kBadBitsId, ErrorType::kValue, "BITS must be a whole number from 1 to 32",
         "bits must be a whole number from 1 to 32"},
        {"depth not a number",
         [](const HostSyntax& s) { return convertBitsError(s, ErrorType::kType); }, kBadBitsId,
         ErrorType::kType, "BITS must be", "bits must be"},
        {"frame count kind", [](const HostSyntax& s) { return frameCountKindError(s, "str"); },
         kBadFrameCountId, ErrorType::kType, "mfcc39_frames: T must be a whole number of frames",
         "count must be an integer number of frames, 0 or more, not str"},
        {"frame count range",
         [](const HostSyntax& s) { return frameCountRangeError(s, "-1", 5, 16000); },
         kBadFrameCountId, ErrorType::kValue, "the most that mfcc39 gives at 16000 Hz",
         "count is -1: it must be a number of frames from 0 to 5, the most that features"},
    };
    // Each row is made once for each host. Identifier, severity and type must agree between the
    // hosts; only the expected part of the text differs.
    for (const auto& c : cases) {
        for (const HostSyntax* syntax : kSyntaxes) {
            const bool host = syntax == &kHostSyntax;
            SCOPED_TRACE(::testing::Message() << c.name << (host ? ", MATLAB" : ", Python"));
            const HostMessage message = c.make(*syntax);
            EXPECT_STREQ(message.identifier, c.identifier);
            EXPECT_EQ(message.severity, Severity::kError);
            EXPECT_EQ(message.type, c.type);
            EXPECT_TRUE(whole(message));
            EXPECT_TRUE(contains(message, host ? c.host : c.python)) << message.text;
        }
    }
}

// Every warning a call gives, alone and together, with its identifier in the table of warnings,
// which names each once and gives Python a category for each that Python can meet.
TEST(HostMessages, EachWarningIsInTheTableOfWarnings) {
    std::set<std::string> identifiers, categories;
    for (std::size_t i = 0; i < kWarningKindCount; ++i) {
        // insert gives false in second when the identifier is already in the set, so a duplicate
        // in the table fails here.
        EXPECT_TRUE(identifiers.insert(kWarningKinds[i].identifier).second);
        if (kWarningKinds[i].pythonCategory != nullptr) {
            const std::string category = kWarningKinds[i].pythonCategory;
            EXPECT_TRUE(categories.insert(category).second);
            // The last 7 characters are the length of "Warning". For a shorter name the
            // subtraction would wrap round and substr would throw, which also fails the test.
            EXPECT_EQ(category.substr(category.size() - 7), "Warning");
            EXPECT_GT(std::strlen(kWarningKinds[i].pythonDoc), 0u);
        }
    }
    // Checks each warning against the table by the identifier's characters, not its address. With
    // python set, a matching entry counts only if it has a Python category, so a warning that
    // Python can meet cannot lack one.
    const auto inTable = [&](const Warnings& warnings, bool python) {
        for (int i = 0; i < warnings.count; ++i) {
            const HostMessage& warning = warnings.message[i];
            EXPECT_EQ(warning.severity, Severity::kWarning);
            EXPECT_TRUE(whole(warning));
            bool found = false;
            for (std::size_t k = 0; k < kWarningKindCount; ++k) {
                found =
                    found || (std::strcmp(kWarningKinds[k].identifier, warning.identifier) == 0 &&
                              (!python || kWarningKinds[k].pythonCategory != nullptr));
            }
            EXPECT_TRUE(found) << warning.identifier;
        }
    };
    // Each scan's first field is 9, the number of values in each shape used (9 x 1, 1 x 9 and 3 x
    // 3), which means that no value was invalid. The expected identifiers are in order: the
    // warning about a matrix comes before the one about its values.
    const struct {
        SampleScan scan;
        std::size_t rows, columns;
        std::vector<const char*> expected;
    } cases[] = {
        {{9, false, false, false, 127.0}, 9, 1, {}},
        {{9, true, false, false, 300.0}, 9, 1, {kSampleWrapId}},
        {{9, false, true, true, 0.9}, 1, 9, {kSilentWaveId}},
        {{9, true, true, true, 300.0}, 3, 3, {kMatrixWaveId, kSampleWrapId}},  // wrapping outranks
        {{9, false, true, true, 0.9}, 3, 3, {kMatrixWaveId, kSilentWaveId}},
        // Quiet below -20 dBFS: a largest value of 12 of 128 (-20.6 dBFS), not 13 (-19.9 dBFS),
        // nor 12.9, which truncates to 12; never silence, nor -1 ... 1 unscaled.
        {{9, false, false, false, 12.0}, 9, 1, {kQuietAudioId}},
        {{9, false, false, false, 12.9}, 9, 1, {kQuietAudioId}},
        {{9, false, false, false, 13.0}, 9, 1, {}},
        {{9, false, false, false, 1.0}, 3, 3, {kMatrixWaveId, kQuietAudioId}},
        {{9, false, true, false, 1.0}, 9, 1, {kQuietAudioId}},  // whole numbers -1, 0, 1
        {{9, false, false, false, 0.0}, 9, 1, {}},
        {{9, false, true, true, 0.5}, 9, 1, {kSilentWaveId}},
    };
    for (const auto& c : cases) {
        for (const HostSyntax* syntax : kSyntaxes) {
            Warnings warnings;
            featureWarnings(*syntax, c.scan, c.rows, c.columns, warnings);
            // An assertion that ends the test, because the loop below uses the count to index the
            // expected identifiers and would read past their end if there were more warnings than
            // expected.
            ASSERT_EQ(warnings.count, static_cast<int>(c.expected.size()));
            for (int i = 0; i < warnings.count; ++i) {
                EXPECT_STREQ(warnings.message[i].identifier,
                             c.expected[static_cast<std::size_t>(i)]);
            }
            // Python passes a vector alone, as count x 1 values.
            inTable(warnings, syntax == &kPythonSyntax && c.columns == 1);
        }
    }
    // A quiet file's note, the same in every front end's report.
    const HostMessage quiet = quietFileWarning(-43.21);
    // The peak is passed in dBFS and no syntax is given, so there is one text for both hosts;
    // -43.21 must appear with both decimals.
    EXPECT_STREQ(quiet.identifier, kQuietAudioId);
    EXPECT_EQ(quiet.severity, Severity::kWarning);
    EXPECT_TRUE(
        contains(quiet, "quiet (mfcc39:quietAudio): its peak, -43.21 dBFS, lies below -20"));
    EXPECT_TRUE(contains(quiet, "normalise peak"));
    Conversion narrow;
    narrow.narrow = true;
    for (const HostSyntax* syntax : kSyntaxes) {
        Warnings warnings;
        convertWarnings(*syntax, narrow, warnings);
        ASSERT_EQ(warnings.count, 1);
        EXPECT_STREQ(warnings.message[0].identifier, kNarrowSamplesId);
        inTable(warnings, syntax == &kPythonSyntax);
        // The same Warnings object still holds the warning from the call above, so a count of 0
        // shows that each call starts the list afresh instead of adding to it.
        convertWarnings(*syntax, Conversion{}, warnings);
        EXPECT_EQ(warnings.count, 0);
    }
}

// The longest of what a message shows still fits whole: the largest index and shape, every path
// this processor runs, a long name of what was given.
TEST(HostMessages, TheLongestTextsFitWhole) {
    const std::string given(100, 'x');
    // There is just one value, so the scan passed with it below must name index 0.
    const double values[1] = {-1.7976931348623157e308};
    const std::size_t rowsAndColumns[2] = {SIZE_MAX, 1};
    for (const HostSyntax* syntax : kSyntaxes) {
        Warnings warnings;
        featureWarnings(*syntax, SampleScan{0, true, false, false, 300.0}, SIZE_MAX, SIZE_MAX,
                        warnings);
        // A matrix gives its own warning first, so index 0 is the one that shows the two largest
        // dimensions.
        EXPECT_TRUE(whole(warnings.message[0]));
        featureWarnings(*syntax, SampleScan{0, false, false, false, 1.0}, SIZE_MAX, SIZE_MAX,
                        warnings);
        // A peak of 1.0 without wrapping adds the quiet warning after the matrix one, so index 1
        // is the quiet text.
        EXPECT_TRUE(whole(warnings.message[1]));
        EXPECT_TRUE(whole(waveShapeError(*syntax, given.c_str(), 2, rowsAndColumns)));
        EXPECT_TRUE(whole(waveKindError(*syntax, given.c_str())));
        EXPECT_TRUE(whole(convertKindError(*syntax, given.c_str())));
        EXPECT_TRUE(whole(
            rateError(*syntax, syntax->framesPrefix, RateFault::kNotNumeric, given.c_str(), 0)));
        EXPECT_TRUE(whole(rateError(*syntax, syntax->framesPrefix, RateFault::kOutOfRange, "",
                                    -1.7976931348623157e308)));
        // The lowest double.
        const HostMessage invalid =
            featuresError(*syntax, kFeaturesSourceFailed, SampleScan{0, false, false, false, 0.0},
                          values, SampleType::kDouble);
        EXPECT_TRUE(whole(invalid));
        EXPECT_TRUE(whole(frameCountRangeError(*syntax, given.c_str(), INT32_MAX, kMaxRate)));
    }
    // Takes no syntax, so it is checked once, outside the loop over the hosts.
    const HostMessage path = pathUnavailableError();
    EXPECT_TRUE(whole(path));
    // The name is declared in the loop's condition, so the loop ends at the first index for which
    // runnablePathName gives null.
    for (int32_t i = 0; const char* name = runnablePathName(i); ++i) {
        EXPECT_TRUE(contains(path, name)) << name;
    }
}

// The call's error of a name of any length: its whole length, and its text cut to any room.
TEST(HostMessages, ACallsErrorShowsANameOfAnyLengthAndFitsAnyRoom) {
    const std::string name(1000, 'm');
    // The whole text is spelled out because it is compared character by character, newlines and
    // tab included. The name occurs twice, so a long name lengthens the text by twice its length.
    const std::string usage = name + " requires 2 input arguments.\nUsage: feature = " + name +
                              "(wave, fs)\n\t(Note that wave must be 8-bit or 16-bit signed "
                              "integer)";
    const std::string outputs =
        name + " returns one output.\nUsage: feature = " + name + "(wave, fs)";
    // make_tuple gives both entries the same type, which the braced list needs for the loop to
    // deduce its element type.
    for (const auto& [error, identifier, text] :
         {std::make_tuple(CallError::kUsage, kUsageId, usage),
          std::make_tuple(CallError::kTooManyOutputs, kTooManyOutputsId, outputs)}) {
        // Set to null for each error, so the identifier checked below must come from the call that
        // follows.
        const char* given = nullptr;
        // With no buffer and a room of 0 the call only measures: it returns the length without the
        // terminator and still sets the identifier.
        EXPECT_EQ(callErrorMessage(error, name.c_str(), given, nullptr, 0), text.size());
        EXPECT_STREQ(given, identifier);
        // Room 1 holds only the terminator and room 2 one character; 1001 ends exactly after the
        // first name. A room of the text's size loses its last character, one more fits it
        // exactly, and 50 more leaves bytes over.
        for (std::size_t room : {std::size_t{1}, std::size_t{2}, std::size_t{1001}, text.size(),
                                 text.size() + 1, text.size() + 50}) {
            // No expected text contains '#', so a byte left unwritten within the text shows up in
            // the comparison.
            std::vector<char> buffer(room, '#');
            // The result is the full length even when the text is cut, so a caller can tell from
            // it how much room is needed.
            EXPECT_EQ(callErrorMessage(error, name.c_str(), given, buffer.data(), room),
                      text.size());
            // One byte of the room goes to the terminator: a room of 1001 keeps 1000 characters,
            // and a room beyond the text's size plus one keeps the whole text. The smallest room
            // is 1, so the subtraction cannot wrap.
            const std::size_t kept = room - 1 < text.size() ? room - 1 : text.size();
            EXPECT_EQ(std::string(buffer.data()), text.substr(0, kept)) << room;
        }
    }
}

}  // namespace
