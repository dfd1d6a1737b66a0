// mexFunction driven through the stand-in host: the usage error and too many outputs, the result
// and its layout, the conversion of every class, the two warnings, every bad input, and running
// out of memory, each with nothing left allocated however the host leaves the call.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bad_inputs.h"
#include "counting_allocator.h"
#include "host_classes.h"
#include "mfcc39.h"
#include "path_variable.h"
#include "stand_in_host.h"

namespace {

using stand_in::Array;
using stand_in::Exit;
using stand_in::Options;
using stand_in::Outcome;

// The long jump runs no destructors in the frames it skips, so a buffer the gateway still owns at
// its error call would be freed after an exception but not after a jump. Tests of failing calls
// that loop over both values catch that difference through allocationsLeft.
const Exit kExits[] = {Exit::kThrow, Exit::kLongJump};

// Labels the traces of failing checks; a value other than kThrow would read as "long jump".
const char* exitName(Exit exit) {
    return exit == Exit::kThrow ? "exception" : "long jump";
}

// The gateway linked into this program, whose allocations the counting allocator counts.
const stand_in::Module kGateway{&mexFunction, &counting_allocator::liveAllocations};

// A call of the gateway, held to what a host allows of any call: the one array it returns at
// most, and no output beyond the first.
Outcome call(const std::vector<const mxArray*>& inputs, int outputs = 1,
             const Options& options = Options()) {
    // Failing calls are held to these limits as well, since the checks run before the outcome
    // reaches the test. They are EXPECT checks because the fatal ASSERT forms of GoogleTest only
    // compile in functions that return void.
    Outcome outcome = stand_in::call(kGateway, inputs, outputs, options);
    EXPECT_LE(outcome.arraysMade, 1);
    EXPECT_EQ(outcome.outputsSetBeyondFirst, 0);
    return outcome;
}

// Changes the exit alone, so the host's name, allocations and warnings keep their defaults until a
// test sets them on the returned copy.
Options withExit(Exit exit) {
    Options options;
    options.exit = exit;
    return options;
}

// Deterministic values spread over -128 ... 127.
std::vector<int32_t> testSamples(std::size_t count, uint32_t seed) {
    // The same count and seed give the same samples on every run, and a longer count only extends
    // a shorter one, because each value depends on the state before it alone.
    std::vector<int32_t> samples(count);
    uint32_t state = seed;
    for (int32_t& sample : samples) {
        // The unsigned product wraps modulo 2^32, which is well defined. The top byte, 0 ... 255,
        // is then shifted down by 128: seed 1 gives the state 1015568748, whose top byte is 60, so
        // the first sample is -68.
        state = state * 1664525u + 1013904223u;
        sample = static_cast<int32_t>(state >> 24) - 128;
    }
    return samples;
}

// A double holds every 32-bit integer exactly, so the gateway receives the same numbers that
// expectFeatures later passes to computeFeatures.
std::vector<double> asDoubles(const std::vector<int32_t>& samples) {
    return std::vector<double>(samples.begin(), samples.end());
}

// Checks that `result` is the 39 x T matrix of computeFeatures(samples, rate), every value the
// block's value widened, frame t in column t + 1.
void expectFeatures(const mxArray* result, const std::vector<int32_t>& samples, int32_t rate) {
    // A failed ASSERT here returns from this helper alone, and the calling test goes on. The
    // checks are ordered so that a null result, a failed extraction or a wrong shape stops the
    // helper before any value is read.
    ASSERT_NE(result, nullptr);
    FeatureMatrix block;
    // The reference comes from the extraction itself, so this compares how the gateway reads the
    // wave and lays out the result. It does not judge whether the features themselves are right. A
    // negative count means that the extraction failed.
    const int32_t frames =
        computeFeatures(samples.data(), static_cast<int32_t>(samples.size()), rate, block);
    ASSERT_GE(frames, 0);
    ASSERT_EQ(stand_in::rowsOf(result), static_cast<std::size_t>(kFeaturesPerFrame));
    ASSERT_EQ(stand_in::columnsOf(result), static_cast<std::size_t>(frames));
    int mismatches = 0;
    for (int32_t t = 0; t < frames; ++t) {
        for (int32_t v = 0; v < kFeaturesPerFrame; ++v) {
            // One index serves both sides: the block stores frame after frame and the matrix
            // column after column, so frame t is column t in memory. For t = 2 and v = 3 the index
            // is 2 * 39 + 3 = 81, reported as column 3, row 4.
            const std::size_t i = static_cast<std::size_t>(t * kFeaturesPerFrame + v);
            // Widening a float to double is exact, so the values are compared without a tolerance.
            // A NaN counts as a mismatch even when both sides hold one.
            const double expected = block[i];
            // The counter grows only for values that differ, and it goes on growing after the
            // fifth, so the log stays short while the final check still shows the full number.
            if (stand_in::valueOf(result, i) != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "column " << t + 1 << " row " << v + 1 << ": "
                              << stand_in::valueOf(result, i) << " != " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// Checks that the call left through the host under `id` with a message, with nothing of the
// gateway's left.
void expectLeftWith(const Outcome& outcome, const std::string& id) {
    // The output is null after an error because the host hands over output 1 only when the call
    // returns. The allocation count is what shows a buffer that outlived a long jump.
    EXPECT_TRUE(outcome.raised);
    EXPECT_FALSE(outcome.returned);
    EXPECT_EQ(outcome.errorId, id);
    EXPECT_FALSE(outcome.errorText.empty());
    EXPECT_EQ(outcome.output, nullptr);
    EXPECT_EQ(outcome.allocationsLeft, 0);
}

// The whole expected text, with the host's name for the function in both places. A change of
// wording in the gateway has to be made here too.
std::string usageText(const std::string& name) {
    return name + " requires 2 input arguments.\nUsage: feature = " + name +
           "(wave, fs)\n\t(Note that wave must be 8-bit or 16-bit signed integer)";
}

// Shares the usage line with usageText but leaves out the note on the sample type.
std::string outputsText(const std::string& name) {
    return name + " returns one output.\nUsage: feature = " + name + "(wave, fs)";
}

// The wave and the rate are ones the gateway accepts, so the number of inputs is the only thing
// wrong with a call that asks for one output.
TEST(Usage, EveryInputCountButTwoGivesTheUsageText) {
    const Array wave = stand_in::makeRow(asDoubles(testSamples(400, 1)));
    const Array fs = stand_in::makeScalar(16000);
    const std::vector<std::vector<const mxArray*>> inputLists = {
        {}, {wave.get()}, {wave.get(), fs.get(), fs.get()}};
    for (const Exit exit : kExits) {
        for (const auto& inputs : inputLists) {
            // The input count is judged first: it also answers a call with two outputs.
            for (const int outputs : {1, 2}) {
                SCOPED_TRACE(testing::Message() << inputs.size() << " inputs, " << outputs
                                                << " outputs, " << exitName(exit));
                const Outcome outcome = call(inputs, outputs, withExit(exit));
                expectLeftWith(outcome, "mfcc39:usage");
                // The format must be a bare %s with the message as its argument. Otherwise a
                // percent sign inside the message would be taken as a conversion.
                EXPECT_EQ(outcome.errorFormat, "%s");
                EXPECT_EQ(outcome.errorText, usageText("mfcc39"));
            }
        }
    }
}

TEST(Usage, MoreThanOneOutputIsAnErrorBeforeTheWaveIsRead) {
    // Reading the values of this wave would end the call with the host's own error.
    const Array wave = stand_in::makeUnreadable(mxDOUBLE_CLASS, 1, 16000);
    const Array fs = stand_in::makeScalar(16000);
    for (const Exit exit : kExits) {
        // Two is the smallest count that is refused; the Result tests cover 0 and 1, which both
        // return.
        for (const int outputs : {2, 3}) {
            SCOPED_TRACE(testing::Message() << outputs << " outputs, " << exitName(exit));
            const Outcome outcome = call({wave.get(), fs.get()}, outputs, withExit(exit));
            expectLeftWith(outcome, "mfcc39:tooManyOutputs");
            EXPECT_EQ(outcome.errorFormat, "%s");
            EXPECT_EQ(outcome.errorText, outputsText("mfcc39"));
        }
    }
}

TEST(Usage, ANameOfAnyLengthIsShownWhole) {
    // Far past the 43 characters a fixed 200-character message has room for, and with
    // conversion directives that must reach the host as plain text.
    const std::string names[] = {std::string(300, 'n'), "renamed_%s_%d_%n", ""};
    const Array wave = stand_in::makeRow(asDoubles(testSamples(400, 1)));
    const Array fs = stand_in::makeScalar(16000);
    for (const std::string& name : names) {
        Options options;
        options.name = name;
        // No inputs lead to the usage error. The second call needs two good inputs to get past
        // that check and reach the one on outputs, so both messages are tried with each name.
        const Outcome outcome = call({}, 1, options);
        expectLeftWith(outcome, "mfcc39:usage");
        EXPECT_EQ(outcome.errorText, usageText(name));
        const Outcome outputs = call({wave.get(), fs.get()}, 2, options);
        expectLeftWith(outputs, "mfcc39:tooManyOutputs");
        EXPECT_EQ(outputs.errorText, outputsText(name));
    }
}

// These two calls would otherwise end in the usage error and the outputs error. With mxMalloc
// returning null the shortage is reported instead, and expectLeftWith still wants a message, so
// that message cannot depend on host memory.
TEST(Usage, HostMemoryRunningOutGivesOutOfMemory) {
    Options options;
    options.hostMemoryFails = true;
    expectLeftWith(call({}, 1, options), "mfcc39:outOfMemory");
    const Array wave = stand_in::makeRow(asDoubles(testSamples(400, 1)));
    const Array fs = stand_in::makeScalar(16000);
    expectLeftWith(call({wave.get(), fs.get()}, 2, options), "mfcc39:outOfMemory");
}

TEST(Result, OutputOneIsSetWhenNoOutputIsRequested) {
    const std::vector<int32_t> samples = testSamples(16000, 2);
    const Array wave = stand_in::makeRow(asDoubles(samples));
    const Array fs = stand_in::makeScalar(16000);
    // The host provides room for one output even when none is requested, so the gateway may set
    // output 1 without looking at the requested count.
    const Outcome outcome = call({wave.get(), fs.get()}, 0);
    ASSERT_TRUE(outcome.returned);
    EXPECT_TRUE(outcome.warningIds.empty());
    expectFeatures(outcome.output.get(), samples, 16000);
    EXPECT_EQ(outcome.allocationsLeft, 0);
}

TEST(Result, FrameCountAt16kHz) {
    struct Case {
        std::size_t rows;
        std::size_t columns;
        std::size_t frames;
    };
    // A frame is 320 samples here and the shift 160, so 16000 samples give (16000 - 320) / 160 + 1
    // = 99 frames. 319 samples fall one short of a frame. A wave that is too short or empty is no
    // error: it returns a 39 x 0 matrix.
    const Case cases[] = {{1, 16000, 99}, {16000, 1, 99}, {1, 319, 0},
                          {1, 320, 1},    {0, 0, 0},      {0, 7, 0}};
    for (const Case& c : cases) {
        // Also with no output requested: output 1 is set all the same, as ans.
        for (const int outputs : {0, 1}) {
            SCOPED_TRACE(testing::Message()
                         << c.rows << " x " << c.columns << ", " << outputs << " outputs");
            const Array wave = stand_in::makeDoubles(c.rows, c.columns,
                                                     asDoubles(testSamples(c.rows * c.columns, 3)));
            const Array fs = stand_in::makeScalar(16000);
            const Outcome outcome = call({wave.get(), fs.get()}, outputs);
            ASSERT_TRUE(outcome.returned);
            EXPECT_EQ(stand_in::rowsOf(outcome.output.get()), 39u);
            EXPECT_EQ(stand_in::columnsOf(outcome.output.get()), c.frames);
            EXPECT_EQ(outcome.allocationsLeft, 0);
        }
    }
}

TEST(Result, EqualsTheExtractionBitForBitAtEveryRate) {
    struct Case {
        int32_t rate;
        std::size_t count;
    };
    // 10 MHz frames are 200 000 samples long; at 100 Hz two samples make a frame.
    const Case cases[] = {
        {8000, 8000}, {16000, 16000}, {44100, 44100}, {100, 52}, {10'000'000, 300'000}};
    // Every count in the table is a multiple of 4, and a new case must keep to that: the wave is 4
    // x count / 4, so a remainder would make the array smaller than the values given for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<int32_t> samples = testSamples(c.count, static_cast<uint32_t>(c.rate));
        // Four rows: the values are read column after column, as one sequence.
        const Array wave = stand_in::makeDoubles(4, c.count / 4, asDoubles(samples));
        const Array fs = stand_in::makeScalar(c.rate);
        const Outcome outcome = call({wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        expectFeatures(outcome.output.get(), samples, c.rate);
    }
}

TEST(Result, A2By4WaveIsReadColumnAfterColumn) {
    // At 100 Hz a frame is 2 samples and the shift 1, so 8 values give 7 frames.
    const std::vector<double> stored = {-100, 90, 3, -70, 120, 5, -128, 60};
    const Array wave = stand_in::makeDoubles(2, 4, stored);
    const Array fs = stand_in::makeScalar(100);
    const Outcome outcome = call({wave.get(), fs.get()});
    ASSERT_TRUE(outcome.returned);
    expectFeatures(outcome.output.get(), {-100, 90, 3, -70, 120, 5, -128, 60}, 100);
    // Read row after row, the same values give other features.
    const Array rowOrder = stand_in::makeRow({-100, 3, 120, -128, 90, -70, 5, 60});
    const Outcome other = call({rowOrder.get(), fs.get()});
    ASSERT_TRUE(other.returned);
    int differing = 0;
    // The 7 frames of 39 values make 273 values. Without a difference among them, the test could
    // not tell one reading order from the other.
    for (std::size_t i = 0; i < 39 * 7; ++i) {
        differing +=
            stand_in::valueOf(other.output.get(), i) != stand_in::valueOf(outcome.output.get(), i);
    }
    EXPECT_GT(differing, 0);
}

template <typename T>
Array typedWave(mxClassID cls, const std::vector<int32_t>& samples) {
    // The host takes raw bytes and does no conversion, so T must be the C++ type that matches
    // `cls`, and every sample must fit in T.
    return stand_in::makeArray(cls, 1, samples.size(),
                               std::vector<T>(samples.begin(), samples.end()));
}

TEST(Conversion, EveryNumericClassIsReadByItsOwnType) {
    const std::vector<int32_t> withNegatives = testSamples(1200, 4);
    std::vector<int32_t> nonNegative(withNegatives);
    for (int32_t& sample : nonNegative) {
        // Unsigned classes cannot hold negative samples. Mapping x to -x - 1 takes -1 to 0 and
        // -128 to 127, whereas plain negation would give 128, which raises the wrap warning.
        sample = sample < 0 ? -sample - 1 : sample;  // 0 ... 127
    }
    // `samples` points at one of the two vectors above, which live until the test ends, so the
    // cases share them without copies.
    struct Case {
        const char* name;
        Array wave;
        const std::vector<int32_t>* samples;
    };
    Case cases[] = {
        {"int8", typedWave<int8_t>(mxINT8_CLASS, withNegatives), &withNegatives},
        {"int16", typedWave<int16_t>(mxINT16_CLASS, withNegatives), &withNegatives},
        {"int32", typedWave<int32_t>(mxINT32_CLASS, withNegatives), &withNegatives},
        {"int64", typedWave<int64_t>(mxINT64_CLASS, withNegatives), &withNegatives},
        {"single", typedWave<float>(mxSINGLE_CLASS, withNegatives), &withNegatives},
        {"double", typedWave<double>(mxDOUBLE_CLASS, withNegatives), &withNegatives},
        {"uint8", typedWave<uint8_t>(mxUINT8_CLASS, nonNegative), &nonNegative},
        {"uint16", typedWave<uint16_t>(mxUINT16_CLASS, nonNegative), &nonNegative},
        {"uint32", typedWave<uint32_t>(mxUINT32_CLASS, nonNegative), &nonNegative},
        {"uint64", typedWave<uint64_t>(mxUINT64_CLASS, nonNegative), &nonNegative},
    };
    const Array fs = stand_in::makeScalar(8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = call({c.wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        // All values lie in -128 ... 127 and reach well beyond -1 ... 1, so neither the wrap
        // warning nor those for silent or quiet audio apply.
        EXPECT_TRUE(outcome.warningIds.empty());
        expectFeatures(outcome.output.get(), *c.samples, 8000);
    }
}

TEST(Conversion, FractionalValuesAreTruncatedTowardZero) {
    const std::vector<int32_t> samples = testSamples(1200, 5);
    std::vector<double> fractional(samples.size());
    std::vector<float> fractionalSingle(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 2.9 is read as 2 and -2.9 as -2; 0.9 and -0.9 both as 0.
        const double fraction = (samples[i] > 0 || (samples[i] == 0 && i % 2 == 0)) ? 0.9 : -0.9;
        fractional[i] = samples[i] + fraction;
        // Near 128 a float still resolves steps far smaller than 0.1, so rounding to single cannot
        // push a value such as 127.9 up to the next whole number.
        fractionalSingle[i] = static_cast<float>(fractional[i]);
    }
    const Array doubles = stand_in::makeRow(fractional);
    const Array singles = stand_in::makeArray(mxSINGLE_CLASS, 1, samples.size(), fractionalSingle);
    const Array fs = stand_in::makeScalar(8000);
    for (const mxArray* wave : {doubles.get(), singles.get()}) {
        const Outcome outcome = call({wave, fs.get()});
        ASSERT_TRUE(outcome.returned);
        expectFeatures(outcome.output.get(), samples, 8000);
    }
}

TEST(Conversion, OnlyTheFirstValueOfTheRateCountsTruncatedTowardZero) {
    const std::vector<int32_t> samples = testSamples(16000, 6);
    const Array wave = stand_in::makeRow(asDoubles(samples));
    // Each entry must act as 16000. Taking the 8000 of the second one would change the frame
    // length and with it the number of columns, and rounding 16000.9 would give 16001.
    const Array rates[] = {
        stand_in::makeScalar(16000.9),
        stand_in::makeRow({16000, 8000}),
        stand_in::makeArray(mxINT32_CLASS, 1, 1, std::vector<int32_t>{16000}),
        stand_in::makeArray(mxSINGLE_CLASS, 1, 1, std::vector<float>{16000.5f}),
        stand_in::makeArray(mxUINT16_CLASS, 1, 1, std::vector<uint16_t>{16000}),
    };
    for (const Array& fs : rates) {
        const Outcome outcome = call({wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        expectFeatures(outcome.output.get(), samples, 16000);
    }
}

TEST(Conversion, TheRateRangeIncludesBothEnds) {
    struct Case {
        double fs;
        int32_t rate;
    };
    // The limits apply to the truncated rate, so a fraction above the upper end is still accepted:
    // 10000000.99 is read as 10000000.
    const Case cases[] = {
        {100, 100}, {100.99, 100}, {10'000'000, 10'000'000}, {10'000'000.99, 10'000'000}};
    // The count is chosen for the highest rate, where 200 000 samples make exactly one frame. A
    // shorter wave would give no columns there.
    const std::vector<int32_t> samples = testSamples(200'000, 7);
    const Array wave = stand_in::makeRow(asDoubles(samples));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        const Array fs = stand_in::makeScalar(c.fs);
        const Outcome outcome = call({wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        EXPECT_EQ(stand_in::columnsOf(outcome.output.get()),
                  static_cast<std::size_t>(featureFrameCount(200'000, c.rate)));
    }
}

TEST(Conversion, TheEndsOfThe32BitRangeAreSamples) {
    // Each edge value sits among ordinary ones; only its low 8 bits count.
    std::vector<int32_t> samples = testSamples(800, 8);
    std::vector<double> wave = asDoubles(samples);
    // Truncation comes before the range check: 2147483647.9 becomes INT32_MAX and -2147483648.9
    // becomes INT32_MIN, so both are accepted. Comparing the untruncated values with the integer
    // limits would refuse them. These samples also cause a wrap warning, which this test leaves
    // unchecked.
    samples[10] = INT32_MAX;
    wave[10] = 2147483647.9;
    samples[20] = INT32_MIN;
    wave[20] = -2147483648.9;
    const Array doubles = stand_in::makeRow(wave);
    // An int64 has no fractions, so this wave holds the two limits themselves, and both inputs
    // share one expected result.
    std::vector<int64_t> wide(samples.begin(), samples.end());
    const Array int64s = stand_in::makeArray(mxINT64_CLASS, 1, wide.size(), wide);
    const Array fs = stand_in::makeScalar(8000);
    for (const mxArray* input : {doubles.get(), int64s.get()}) {
        const Outcome outcome = call({input, fs.get()});
        ASSERT_TRUE(outcome.returned);
        expectFeatures(outcome.output.get(), samples, 8000);
    }
}

TEST(SampleWrap, OneWarningPerCallExactlyWhenAValueHasBitsAboveTheLow8) {
    struct Case {
        double edge;  // put among values that all lie in -128 ... 127
        bool warns;
    };
    // The decision falls on the truncated value: 127.9 is read as 127 and -128.9 as -128, which
    // fit in 8 signed bits, while 128 and -129 are the first on either side that do not.
    const Case cases[] = {{127, false},  {127.9, false},   {-128, false}, {-128.9, false},
                          {128, true},   {-129, true},     {32767, true}, {-32768, true},
                          {255.5, true}, {INT32_MAX, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edge);
        std::vector<int32_t> samples = testSamples(800, 9);
        std::vector<double> values = asDoubles(samples);
        // Three such values still give a single warning.
        for (std::size_t i : {5u, 400u, 799u}) {
            values[i] = c.edge;
            // The cast truncates toward zero as the gateway does, so 255.5 is expected as 255.
            // Every edge in the table lies within the 32-bit range, which the cast needs to be
            // defined.
            samples[i] = static_cast<int32_t>(c.edge);
        }
        const Array wave = stand_in::makeRow(values);
        const Array fs = stand_in::makeScalar(8000);
        const Outcome outcome = call({wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        // The features are compared for the warned cases too, because a warning must leave the
        // result unchanged.
        expectFeatures(outcome.output.get(), samples, 8000);
        if (!c.warns) {
            EXPECT_TRUE(outcome.warningIds.empty());
            continue;
        }
        ASSERT_EQ(outcome.warningIds.size(), 1u);
        EXPECT_EQ(outcome.warningIds[0], "mfcc39:sampleWrap");
        EXPECT_EQ(outcome.warningFormats[0], "%s");
        EXPECT_NE(outcome.warningTexts[0].find("low 8 bits"), std::string::npos);
        // The message has to offer the conversion from 16 to 8 bits, which maps 32767 to 127 and
        // -32768 to -128.
        EXPECT_NE(outcome.warningTexts[0].find("floor(double(x) / 256)"), std::string::npos);
        EXPECT_NE(outcome.warningTexts[0].find("mfcc39_read"), std::string::npos);
    }
}

TEST(SampleWrap, AWarningMadeAnErrorLeavesNothingBehind) {
    // The value 1000 lies outside -128 ... 127, so every sample would wrap. The host then leaves
    // from inside the warning call, which means that the gateway must hold no memory of its own by
    // the time it warns.
    const Array wave = stand_in::makeRow(std::vector<double>(16000, 1000));
    const Array fs = stand_in::makeScalar(16000);
    for (const Exit exit : kExits) {
        SCOPED_TRACE(exitName(exit));
        Options options = withExit(exit);
        options.warningsAreErrors = true;
        expectLeftWith(call({wave.get(), fs.get()}, 1, options), "mfcc39:sampleWrap");
    }
}

// Floating-point audio within -1 ... 1: a tone over silence, and its peak normalised to exactly 1.
std::vector<double> unitAudio(std::size_t count, bool peakOfOne) {
    std::vector<double> audio(count, 0.0);
    for (std::size_t i = count / 4; i < count; ++i) {
        // The remainder is 0 ... 200, so the tone stays within -100/128 ... 100/128, about 0.78
        // either way. The cast to int comes before the subtraction because an unsigned value below
        // 100 would wrap. For i = 2000 the remainder is 32, which gives -68/128 = -0.53125.
        audio[i] = static_cast<double>(static_cast<int>(i * 37 % 201) - 100) / 128.0;
    }
    // Writes two neighbouring values from the middle on, so `count` must be at least 3.
    if (peakOfOne) {
        audio[count / 2] = 1.0;
        audio[count / 2 + 1] = -1.0;
    }
    return audio;
}

TEST(SilentWave, OneWarningPerCallExactlyWhenEveryValueIsWithinOneAndSomeAreFractions) {
    struct Case {
        const char* name;
        mxClassID cls;
        std::vector<double> values;
        const char* warning;  // the one warning expected, null for none
    };
    const char* silent = "mfcc39:silentWave";
    const char* quiet = "mfcc39:quietAudio";  // not unscaled, but every value truncates near 0
    std::vector<double> quiet8Bit = asDoubles(testSamples(8000, 12));
    for (double& value : quiet8Bit) {
        // Dividing -128 and 127 by 40 gives -3.2 and 3.175, truncated to -3 and 3: an ordinary
        // wave of whole numbers at a very low level.
        value = std::trunc(value / 40);  // -3 ... 3
    }
    std::vector<double> wholeWithinOne(8000);
    for (std::size_t i = 0; i < wholeWithinOne.size(); ++i) {
        // Cycles through -1, 0 and 1. The values lie within one but have no fractions, so they
        // count as quiet and not as unscaled audio.
        wholeWithinOne[i] = static_cast<double>(static_cast<int>(i % 3) - 1);
    }
    std::vector<double> oneValueBeyond = unitAudio(8000, false);
    // The value 1.5 truncates to 1, so the samples are as small as before. Being beyond 1 it rules
    // out the silentWave warning, and quietAudio is expected in its place.
    oneValueBeyond[7999] = 1.5;
    // 8040 samples make 99 frames, the last ending at sample 8000: the fraction is past it.
    std::vector<double> fractionAtTheEnd(8040, 0.0);
    fractionAtTheEnd[8039] = -0.5;
    // Three outcomes are told apart: fractions with every value within one give silentWave, other
    // waves of tiny samples give quietAudio, and waves that are all zero or empty give no warning.
    // The short wave and the late fraction show that the values are judged even where no frame
    // uses them.
    const Case cases[] = {
        {"double audio", mxDOUBLE_CLASS, unitAudio(8000, false), silent},
        {"double audio at a peak of exactly 1", mxDOUBLE_CLASS, unitAudio(8000, true), silent},
        {"single audio at a peak of exactly 1", mxSINGLE_CLASS, unitAudio(8000, true), silent},
        {"audio shorter than a frame", mxDOUBLE_CLASS, unitAudio(100, false), silent},
        {"a fraction past the last frame", mxDOUBLE_CLASS, fractionAtTheEnd, silent},
        {"a quiet 8-bit wave of whole numbers", mxDOUBLE_CLASS, quiet8Bit, quiet},
        {"whole numbers within -1 ... 1", mxDOUBLE_CLASS, wholeWithinOne, quiet},
        {"whole numbers within -1 ... 1 as int8", mxINT8_CLASS, wholeWithinOne, quiet},
        {"silence", mxDOUBLE_CLASS, std::vector<double>(8000, 0.0), nullptr},
        {"empty", mxDOUBLE_CLASS, {}, nullptr},
        {"audio with one value beyond 1", mxDOUBLE_CLASS, oneValueBeyond, quiet},
    };
    const Array fs = stand_in::makeScalar(8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> samples(c.values.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int32_t>(std::trunc(c.values[i]));
        }
        // The element type must match the class because the bytes are passed on as they are. The
        // int8 wave is built from the truncated samples, which equal its values since these are
        // whole numbers.
        const Array wave =
            c.cls == mxSINGLE_CLASS
                ? stand_in::makeArray(mxSINGLE_CLASS, 1, c.values.size(),
                                      std::vector<float>(c.values.begin(), c.values.end()))
            : c.cls == mxINT8_CLASS
                ? stand_in::makeArray(mxINT8_CLASS, 1, c.values.size(),
                                      std::vector<int8_t>(samples.begin(), samples.end()))
                : stand_in::makeRow(c.values);
        const Outcome outcome = call({wave.get(), fs.get()});
        ASSERT_TRUE(outcome.returned);
        expectFeatures(outcome.output.get(), samples, 8000);
        if (c.warning == nullptr) {
            EXPECT_TRUE(outcome.warningIds.empty());
            continue;
        }
        ASSERT_EQ(outcome.warningIds.size(), 1u);
        EXPECT_EQ(outcome.warningIds[0], c.warning);
        // This compares pointers, not text, and works because the table stores `quiet` itself. A
        // case with its own string literal could end up among the silentWave checks below.
        if (c.warning == quiet) {
            EXPECT_NE(outcome.warningTexts[0].find("mfcc39_read(file, 'normalise', 'peak')"),
                      std::string::npos);
            continue;
        }
        EXPECT_EQ(outcome.warningFormats[0], "%s");
        EXPECT_NE(outcome.warningTexts[0].find("mfcc39_read"), std::string::npos);
        // The advice has to include the clamp: 0.5 becomes 64 and -1 becomes -128, but a peak of
        // exactly 1 becomes 128 and must be limited to 127.
        EXPECT_NE(outcome.warningTexts[0].find("min(max(floor(x * 128), -128), 127)"),
                  std::string::npos);
    }
}

TEST(SilentWave, AWrappingWaveWithFractionsGivesOnlyTheWrapWarning) {
    std::vector<double> values = unitAudio(8000, false);
    // The value 300.5 is read as 300, beyond the 8-bit range, while the rest are still small
    // fractions. The wrap warning takes precedence, and no second one about the level may follow.
    values[100] = 300.5;
    const Array wave = stand_in::makeRow(values);
    const Array fs = stand_in::makeScalar(8000);
    const Outcome outcome = call({wave.get(), fs.get()});
    ASSERT_TRUE(outcome.returned);
    ASSERT_EQ(outcome.warningIds.size(), 1u);
    EXPECT_EQ(outcome.warningIds[0], "mfcc39:sampleWrap");
}

TEST(SilentWave, AWarningMadeAnErrorLeavesNothingBehind) {
    // All values lie within one and many are fractions, so the silentWave warning is the one the
    // host turns into an error.
    const Array wave = stand_in::makeRow(unitAudio(16000, true));
    const Array fs = stand_in::makeScalar(16000);
    for (const Exit exit : kExits) {
        SCOPED_TRACE(exitName(exit));
        Options options = withExit(exit);
        options.warningsAreErrors = true;
        expectLeftWith(call({wave.get(), fs.get()}, 1, options), "mfcc39:silentWave");
    }
}

Array goodWave() {
    // At the 16000 Hz of goodRate, 1600 samples give (1600 - 320) / 160 + 1 = 9 frames, so a call
    // with both does real extraction work.
    return stand_in::makeRow(asDoubles(testSamples(1600, 10)));
}
Array goodRate() {
    return stand_in::makeScalar(16000);
}
Array rate(double value) {
    return stand_in::makeScalar(value);
}
// A good wave with one value replaced, in the class of `Sample`.
template <typename Sample>
Array waveWith(mxClassID cls, Sample value) {
    const std::vector<int32_t> samples = testSamples(1600, 11);
    std::vector<Sample> values(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        values[i] = static_cast<Sample>(samples[i] & 0x3f);  // 0 ... 63 fits every class
    }
    // Zero-based index 700 is wave(701) in the host's one-based counting, the position that the
    // expected messages name.
    values[700] = value;
    // The 40 x 40 shape makes the position a linear one: index 700 is 17 * 40 + 20, so column 18,
    // row 21, yet the message is to say wave(701).
    return stand_in::makeArray(cls, 40, 40, values);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An array of the bad-input table, as its description says.
Array build(const bad_inputs::Argument& argument, bool isWave) {
    Array array;
    switch (argument.kind) {
        // This is the only kind for which `isWave` matters; the others follow the description
        // alone, whichever argument they stand for.
        case bad_inputs::Kind::kGood: {
            std::vector<double> values(bad_inputs::kGoodWaveLength);
            for (std::size_t k = 0; k < values.size(); ++k) {
                values[k] = bad_inputs::goodWaveValue(k);
            }
            array = isWave ? stand_in::makeRow(values) : rate(bad_inputs::kGoodRate);
            break;
        }
        case bad_inputs::Kind::kScalar:
            array = rate(argument.number);
            break;
        case bad_inputs::Kind::kArray:
            // A double array is filled with zeros, while any other class gets an array whose
            // values must not be read, so the gateway has to refuse it by its class or shape.
            array =
                argument.cls == mxDOUBLE_CLASS
                    ? stand_in::makeDoubles(argument.rows, argument.columns,
                                            std::vector<double>(argument.rows * argument.columns))
                    : stand_in::makeOpaque(argument.cls, argument.rows, argument.columns);
            break;
        case bad_inputs::Kind::kWith: {
            // The lookup is checked with EXPECT because this function returns a value. After a
            // failed lookup it goes on with whatever type is set, double from the start.
            SampleType type = SampleType::kDouble;
            EXPECT_TRUE(sampleTypeOf(argument.cls, type)) << argument.text;
            // The parameter is used only for its type, which becomes T, so a single body builds
            // the wave for each sample class.
            array = withSampleType(type, [&argument](auto zero) {
                using T = decltype(zero);
                std::vector<T> values(bad_inputs::kGoodWaveLength);
                for (std::size_t k = 0; k < values.size(); ++k) {
                    values[k] = static_cast<T>(bad_inputs::goodWaveValue(k));
                }
                // The table holds the replacement as text, and it is converted once T is known. A
                // 64-bit integer above 2^53 may have no exact double, so passing it through the
                // `number` field could change it.
                values[bad_inputs::kReplacedIndex] = bad_inputs::parsed<T>(argument.text);
                return stand_in::makeArray(argument.cls, 1, values.size(), values);
            });
            break;
        }
        case bad_inputs::Kind::kValues:
            array = stand_in::makeRow(argument.values);
            break;
        case bad_inputs::Kind::kUnread:
            array = stand_in::makeUnreadable(argument.cls, argument.rows, argument.columns);
            break;
    }
    // The marks are applied after the switch, so any kind of array can also be complex or sparse.
    // The marking functions take the array over and hand it back, hence the move and the
    // assignment.
    if (argument.complex) {
        array = stand_in::markComplex(std::move(array));
    }
    if (argument.sparse) {
        array = stand_in::markSparse(std::move(array));
    }
    return array;
}

TEST(BadInput, EachGivesItsIdentifierAndLeavesNothingBehind) {
    const std::vector<bad_inputs::Case> cases = bad_inputs::read(MFCC39_BAD_INPUTS);
    // An empty table would let the loops pass without a single call.
    ASSERT_FALSE(cases.empty());
    for (const Exit exit : kExits) {
        for (const bad_inputs::Case& bad : cases) {
            SCOPED_TRACE(testing::Message() << bad.name << ", " << exitName(exit));
            const Array wave = build(bad.wave, true);
            const Array fs = build(bad.fs, false);
            const Outcome outcome = call({wave.get(), fs.get()}, 1, withExit(exit));
            expectLeftWith(outcome, bad.id);
            // The text goes through a format of its own, never as the format.
            EXPECT_EQ(outcome.errorFormat, "%s");
            // A refused call must not have warned first, even when the other values of its wave
            // would justify a warning.
            EXPECT_TRUE(outcome.warningIds.empty());
            if (bad.id == "mfcc39:badRate") {
                EXPECT_NE(outcome.errorText.find("from 100 to 10000000 Hz"), std::string::npos)
                    << outcome.errorText;
            }
        }
    }
}

TEST(BadInput, TheMessagesNameTheValue) {
    struct Case {
        // The arrays are made by functions, when the case runs, so each case states only the
        // argument that is wrong and takes the good one for the other.
        std::function<Array()> wave;
        std::function<Array()> fs;
        const char* text;
    };
    const Case cases[] = {
        {goodWave, [] { return rate(99.5); }, "fs is 99.5:"},
        {goodWave, [] { return rate(kNaN); }, "fs is NaN:"},
        {goodWave, [] { return rate(-kInf); }, "fs is -Inf:"},
        {[] { return waveWith<double>(mxDOUBLE_CLASS, kInf); }, goodRate, "wave(701) is Inf:"},
        {[] { return waveWith<uint32_t>(mxUINT32_CLASS, 3000000000u); }, goodRate,
         "wave(701) is 3000000000:"},
    };
    for (const Case& c : cases) {
        const Array wave = c.wave();
        const Array fs = c.fs();
        const Outcome outcome = call({wave.get(), fs.get()});
        // Searching backwards from position 0 can only match at the start, so this tests that the
        // text begins with the expected words. The value is shown as passed in: 99.5 stays 99.5
        // and is not truncated to 99.
        EXPECT_EQ(outcome.errorText.rfind(c.text, 0), 0u) << outcome.errorText;
    }
}

TEST(BadInput, ExactlyInt32MaxValuesAreNotTooMany) {
    // The count passes, so the gateway goes on to read the (absent) values.
    const Array wave = stand_in::makeUnreadable(mxINT8_CLASS, INT32_MAX, 1);
    const Array fs = goodRate();
    expectLeftWith(call({wave.get(), fs.get()}), "standIn:unreadable");
}

// A path forced through the environment that the processor cannot run (here: no path has the
// name) is an error of its own, not a crash and not a shortage of memory.
TEST(ForcedPath, APathThatCannotRunIsAnErrorThatSaysSo) {
    const Array wave = goodWave();
    const Array fs = goodRate();
    // The outcome is declared outside the inner block so that it survives it, while `forced` is
    // destroyed before the checks and later tests.
    Outcome outcome;
    {
        const PathVariable forced("lanes16");
        outcome = call({wave.get(), fs.get()});
    }
    expectLeftWith(outcome, "mfcc39:path");
    EXPECT_EQ(outcome.errorText.rfind("the environment variable MFCC39_ARITHMETIC names no", 0), 0u)
        << outcome.errorText;
}

TEST(OutOfMemory, TheResultNotObtainedGivesOutOfMemory) {
    const Array wave = goodWave();
    const Array fs = goodRate();
    for (const Exit exit : kExits) {
        SCOPED_TRACE(exitName(exit));
        Options options = withExit(exit);
        // With null the gateway itself has to notice the failure and report it under its own
        // identifier. With kLeaves the host's error ends the call, so the host's identifier is
        // expected in the second check.
        options.resultAllocation = stand_in::ResultAllocation::kReturnsNull;
        expectLeftWith(call({wave.get(), fs.get()}, 1, options), "mfcc39:outOfMemory");
        // A host that leaves inside the allocation finds nothing of the gateway's alive.
        options.resultAllocation = stand_in::ResultAllocation::kLeaves;
        expectLeftWith(call({wave.get(), fs.get()}, 1, options), "standIn:outOfMemory");
    }
}

TEST(OutOfMemory, EveryFailedAllocationGivesOutOfMemoryAndLeavesNothingBehind) {
    const Array wave = goodWave();
    const Array fs = goodRate();
    // The run without a limit shows that the call succeeds and how many allocations it tries. That
    // number has to be read before the next call of failAfter or of the gateway.
    counting_allocator::failAfter(-1);
    ASSERT_TRUE(call({wave.get(), fs.get()}).returned);
    const int attempts = counting_allocator::attempts();
    ASSERT_GT(attempts, 1);  // the extraction's stretch of samples and its work buffers
    for (const Exit exit : kExits) {
        // Letting 0, 1, ... allocations succeed makes each one the failing one in turn: with 3
        // attempts the limits are 0, 1 and 2. A limit equal to `attempts` is left out because that
        // call would succeed.
        for (int allowed = 0; allowed < attempts; ++allowed) {
            SCOPED_TRACE(testing::Message() << allowed << " allowed, " << exitName(exit));
            counting_allocator::failAfter(allowed);
            const Outcome outcome = call({wave.get(), fs.get()}, 1, withExit(exit));
            // The limit is lifted before the checks, so that it covers the gateway call and
            // nothing after it.
            counting_allocator::failAfter(-1);
            expectLeftWith(outcome, "mfcc39:outOfMemory");
        }
    }
}

}  // namespace
