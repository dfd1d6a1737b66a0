// A channel of a file to the 8-bit samples the extraction takes, by the rule, for every encoding
// a WAV file holds: the values written by the test, the samples computed by it from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "audio_cases.h"
#include "byte_source.h"
#include "channel_reader.h"
#include "mfcc39_audio.h"
#include "scratch.h"
#include "sound_file.h"

namespace {
constexpr std::size_t kFrames = 5000;  // more than one chunk of the reader's

// One file of the table: its layout, the channel read (from 1, or kMeanOfChannels), and whether
// peak normalisation is asked for; the values are made from the layout and quieted, so that a peak
// divides them.
struct Case {
    WavLayout layout;
    int channel;
    Normalise normalise;
};

std::string describe(const Case& c) {
    return std::to_string(c.layout.bits) + (c.layout.floating ? "-bit float, " : "-bit PCM, ") +
           (c.channel == kMeanOfChannels ? "the mean" : "channel " + std::to_string(c.channel)) +
           " of " + std::to_string(c.layout.channels) +
           (c.normalise == Normalise::kPeak ? ", peak" : "");
}

WavLayout layoutOf(uint16_t channels, uint16_t bits, bool floating) {
    WavLayout layout;
    layout.channels = channels;
    layout.bits = bits;
    layout.floating = floating;
    return layout;
}

// The file of a case, and the samples and peak the rule gives its channel.
struct Made {
    std::string bytes;
    std::vector<int32_t> samples;
    double peak = 0.0;
};

Made make(const Case& c) {
    const std::size_t count = kFrames * c.layout.channels;
    const bool peak = c.normalise == Normalise::kPeak;
    const int seed = c.channel + c.layout.channels;
    Made made;
    std::vector<double> values;
    std::vector<int64_t> integers;
    if (c.layout.floating) {
        values = someFloats(count, c.layout.bits, seed);
        made.bytes = wavFloatBytes(c.layout, values);
    } else {
        integers = someIntegers(count, c.layout.bits, seed);
        if (peak) {
            for (int64_t& v : integers) {
                v /= 7;  // below full scale, so that the peak divides
            }
        }
        made.bytes = wavBytes(c.layout, integers);
        for (const int64_t v : integers) {
            values.push_back(static_cast<double>(v) / fullScale(c.layout.bits));
        }
    }
    const std::vector<double> taken = c.channel == kMeanOfChannels
                                          ? channelMeans(values, c.layout.channels)
                                          : channelOf(values, c.layout.channels, c.channel - 1);
    for (const double x : taken) {
        made.peak = std::max(made.peak, std::fabs(x));
    }
    // One channel of PCM as it is keeps its top byte: the integer rule, not the floating one.
    made.samples =
        !c.layout.floating && !peak && c.channel != kMeanOfChannels
            ? pcmSamples(channelOf(integers, c.layout.channels, c.channel - 1), c.layout.bits)
            : floatSamples(taken, peak ? made.peak : 0.0);
    return made;
}

const Case kCases[] = {
    {layoutOf(1, 8, false), 1, Normalise::kNone},
    {layoutOf(1, 16, false), 1, Normalise::kNone},
    {layoutOf(2, 16, false), 2, Normalise::kNone},
    {layoutOf(3, 24, false), 3, Normalise::kNone},
    {layoutOf(2, 32, false), 1, Normalise::kNone},
    {layoutOf(1, 32, true), 1, Normalise::kNone},
    {layoutOf(2, 64, true), 2, Normalise::kNone},
    {layoutOf(1, 8, false), 1, Normalise::kPeak},
    {layoutOf(2, 16, false), 2, Normalise::kPeak},
    {layoutOf(3, 24, false), 2, Normalise::kPeak},
    {layoutOf(2, 32, true), 1, Normalise::kPeak},
    {layoutOf(1, 16, false), kMeanOfChannels, Normalise::kNone},
    {layoutOf(2, 16, false), kMeanOfChannels, Normalise::kNone},
    {layoutOf(3, 24, false), kMeanOfChannels, Normalise::kNone},
    {layoutOf(2, 32, false), kMeanOfChannels, Normalise::kNone},
    {layoutOf(3, 32, true), kMeanOfChannels, Normalise::kNone},
    {layoutOf(2, 8, false), kMeanOfChannels, Normalise::kPeak},
    {layoutOf(2, 64, true), kMeanOfChannels, Normalise::kPeak},
};

TEST(ChannelReader, ConvertsEveryEncodingByTheRule) {
    const ScratchFolder scratch;
    for (const Case& c : kCases) {
        const Made made = make(c);
        writeFile(scratch / "a.wav", made.bytes);
        AudioRequest request;
        request.path = scratch / "a.wav";
        request.channel = c.channel;
        request.normalise = c.normalise;
        const AudioSamples read = readChannel(request);
        ASSERT_TRUE(read.read) << describe(c) << ": " << read.failure.message;
        EXPECT_EQ(std::vector<int32_t>(read.samples.begin(), read.samples.end()), made.samples)
            << describe(c);
        EXPECT_EQ(read.facts.rate, static_cast<int32_t>(c.layout.rate));
        EXPECT_EQ(read.facts.channels, c.layout.channels);
        EXPECT_EQ(read.facts.samples, static_cast<int64_t>(kFrames));
        EXPECT_EQ(read.facts.peak, made.peak) << describe(c);  // before the division
        EXPECT_EQ(read.facts.note, "");
    }
}

// The mean of 16-bit channels, at each edge of the rule, worked by hand: the sum over the count,
// in units of 2^(16 - 8) = 256, then rounded down.
TEST(ChannelReader, TakesTheMeanOfTheChannelsBeforeTheRule) {
    const ScratchFolder scratch;
    const struct {
        std::vector<std::vector<int64_t>> frames;
        std::vector<int32_t> samples;
    } cases[] = {
        {{{255, 256}, {256, 257}, {-256, -257}, {-256, -256}, {32767, -32768}, {0, 0}},
         {0, 1, -2, -1, -1, 0}},  // 255.5, 256.5, -256.5, -256, -0.5 and 0 over 256
        {{{256, 256, 255},
          {256, 256, 256},
          {-1, 0, 0},
          {32767, 32767, 32767},
          {-32768, -32768, -32768},
          {-256, 0, 0}},
         {0, 1, -1, 127, -128, -1}},  // 767 / 3, 768 / 3, -1 / 3, the ends, -256 / 3 over 256
    };
    for (const auto& c : cases) {
        WavLayout layout;
        layout.channels = static_cast<uint16_t>(c.frames[0].size());
        std::vector<int64_t> values;
        for (const auto& frame : c.frames) {
            values.insert(values.end(), frame.begin(), frame.end());
        }
        writeFile(scratch / "mean.wav", wavBytes(layout, values));
        AudioRequest request;
        request.path = scratch / "mean.wav";
        request.channel = kMeanOfChannels;
        const AudioSamples read = readChannel(request);
        ASSERT_TRUE(read.read) << read.failure.message;
        EXPECT_EQ(std::vector<int32_t>(read.samples.begin(), read.samples.end()), c.samples)
            << layout.channels << " channels";
    }
}

// The peak of a channel whichever sign holds it, on each way integers are decoded (16 bits side by
// side or a channel among others, 24 and 32 bits in place): the largest magnitude, written by the
// test at one place in a quiet channel, where the other channels are louder.
TEST(ChannelReader, FindsThePeakOfEitherSign) {
    const ScratchFolder scratch;
    const struct {
        uint16_t channels;
        uint16_t bits;
        int64_t loudest;  // the one value of the channel read that is not small
    } cases[] = {
        {1, 16, -20000},  {1, 16, 20000},           {1, 16, -32768},     {1, 16, 32767},
        {1, 16, 0},       {2, 16, -20000},          {2, 16, 32767},      {1, 24, -8388608},
        {1, 24, 5000000}, {1, 32, -2147483647 - 1}, {1, 32, 2147483647}, {3, 32, -1000000000},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.bits) + "-bit, " + std::to_string(c.channels) +
                                 " channels, " + std::to_string(c.loudest);
        const int64_t full = int64_t{1} << (c.bits - 1);
        std::vector<int64_t> values;
        for (std::size_t f = 0; f < kFrames; ++f) {
            const int64_t small = c.loudest == 0 ? 0 : (f % 2 == 0 ? 3 : -3);
            values.push_back(f == kFrames / 2 ? c.loudest : small);  // the channel read: the first
            for (uint16_t other = 1; other < c.channels; ++other) {
                values.push_back(f % 3 == 0 ? -full : full - 1);
            }
        }
        writeFile(scratch / "a.wav", wavBytes(layoutOf(c.channels, c.bits, false), values));
        AudioRequest request;
        request.path = scratch / "a.wav";
        const AudioSamples read = readChannel(request);
        ASSERT_TRUE(read.read) << name << ": " << read.failure.message;
        const double magnitude = static_cast<double>(c.loudest < 0 ? -c.loudest : c.loudest);
        EXPECT_EQ(read.facts.peak,
                  c.loudest == 0 ? 0.0 : std::max(magnitude, 3.0) / static_cast<double>(full))
            << name;
    }
}

TEST(ChannelReader, GivesTheSameSamplesHoweverTheyAreAskedFor) {
    const ScratchFolder scratch;
    const Case c{layoutOf(3, 24, false), 2, Normalise::kNone};
    const Made made = make(c);
    writeFile(scratch / "a.wav", made.bytes);
    ByteSource bytes;
    AudioFailure failure;
    ASSERT_TRUE(bytes.open(scratch / "a.wav", failure));
    SoundFile file(bytes);
    AudioRequest request;
    request.path = scratch / "a.wav";
    request.channel = 2;
    AudioFacts facts;
    ReaderBuffers buffers;
    // Twice over one opening of the file: a reader's pass leaves the next one nothing to undo.
    // Both count what they decode where another thread can see it.
    std::atomic<int64_t> decoded{0};
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(openChannel(file, request, facts, failure)) << failure.message;
        ChannelReader reader(file, 2, 1.0, buffers, &decoded);
        std::vector<int32_t> samples;
        for (const int64_t count : {1, 4095, 4096, 4097, 7, 100000}) {
            std::vector<int32_t> part(static_cast<std::size_t>(count));
            const int64_t got = reader.read(part.data(), count);
            ASSERT_GE(got, 0);
            samples.insert(samples.end(), part.begin(), part.begin() + got);
            EXPECT_EQ(reader.totals().samples, static_cast<int64_t>(samples.size()));
            EXPECT_EQ(decoded.load(),
                      static_cast<int64_t>(pass * made.samples.size() + samples.size()));
        }
        EXPECT_EQ(samples, made.samples) << "pass " << pass;
        EXPECT_EQ(reader.read(samples.data(), 1), 0);  // at the end
    }
}

TEST(ChannelReader, FailsANanOfItsOwnChannelAndNoOther) {
    const ScratchFolder scratch;
    const WavLayout layout = layoutOf(2, 32, true);
    std::vector<double> values = someFloats(2 * kFrames, 32, 0);
    values[2 * 5 + 1] = std::nan("");  // the 6th sample of the 2nd channel
    writeFile(scratch / "nan.wav", wavFloatBytes(layout, values));
    AudioRequest request;
    request.path = scratch / "nan.wav";
    request.channel = 1;
    EXPECT_TRUE(readChannel(request).read);
    request.channel = 2;
    for (const Normalise normalise : {Normalise::kNone, Normalise::kPeak}) {
        request.normalise = normalise;
        const AudioSamples read = readChannel(request);
        EXPECT_FALSE(read.read);
        EXPECT_TRUE(read.samples.empty());
        EXPECT_STREQ(read.failure.identifier, "mfcc39:badFile");
        EXPECT_EQ(read.failure.message,
                  "'" + request.path + "' holds NaN, which has no 8-bit value, in its 6th sample");
    }
}
}  // namespace
