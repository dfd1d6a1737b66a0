// A file's features are the extraction's features of the samples the rule gives its channel, bit
// for bit, however many stretches the file takes; a file shorter than its header declares is read
// to its end and says so; each failure has its identifier and names the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "audio_cases.h"
#include "mfcc39.h"
#include "mfcc39_audio.h"
#include "scratch.h"

namespace {
// The extraction's own features of these samples.
struct Expected {
    // What computeFeatures returned, compared with the frame count fileFeatures reports; 0 when
    // the samples do not fill one window.
    int32_t frames = 0;
    // Read only when frames is above 0, as frames * kFeaturesPerFrame floats.
    FeatureMatrix block;
};

// Runs the extraction over the whole channel at once, in memory, with no file involved, so it
// serves as the reference for what fileFeatures builds from a file. The sample count is narrowed
// to int32_t, so a test's channel must fit in one.
Expected extraction(const std::vector<int32_t>& samples, int32_t rate) {
    Expected expected;
    expected.frames =
        computeFeatures(samples.data(), static_cast<int32_t>(samples.size()), rate, expected.block);
    return expected;
}

// Compares a file's features with those of samples the test worked out itself. The ASSERT inside
// returns from this helper alone: the calling test goes on to its own checks after a mismatch.
void expectSameFeatures(const AudioFeatures& got, const std::vector<int32_t>& samples, int32_t rate,
                        const std::string& what) {
    const Expected expected = extraction(samples, rate);
    // Has to come before the memcmp, whose length is taken from expected.frames: with fewer frames
    // in got, the comparison would read past the end of its block.
    ASSERT_EQ(got.frames, expected.frames) << what << ": " << got.failure.message;
    if (expected.frames > 0) {
        // Bytes are compared, not values, so there is no tolerance: even 0.0 against -0.0 counts
        // as a difference.
        EXPECT_EQ(std::memcmp(got.block.get(), expected.block.get(),
                              sizeof(float) * kFeaturesPerFrame * expected.frames),
                  0)
            << what;
    } else {
        // An input too short for one frame succeeds with 0 frames and no block, so callers must
        // look at frames before they touch the block.
        EXPECT_EQ(got.block, nullptr) << what;
    }
}

// Sets the three fields most tests vary. The rest (bytes, context, decoder, stop, decoded) keep
// the defaults of AudioRequest, and a test that needs one sets it on the result.
AudioRequest requestFor(const std::string& path, int32_t channel = 1,
                        Normalise normalise = Normalise::kNone) {
    AudioRequest request;
    request.path = path;
    request.channel = channel;
    request.normalise = normalise;
    return request;
}

// Writes a file, works out by the test's own helpers the samples its channel should give, and
// expects fileFeatures to match the extraction of those samples. The 120-sample case yields 0
// frames, yet it still reports its facts and no failure.
TEST(FileFeatures, AreTheExtractionsOfTheChannelsSamplesOverEveryStretch) {
    const ScratchFolder scratch;
    // Seconds of audio at each rate: several of the extraction's stretches, one, and less than a
    // frame.
    const struct {
        uint32_t rate;
        uint16_t channels;
        uint16_t bits;
        double seconds;
        int32_t channel;  // from 1, or the mean
    } cases[] = {
        {48000, 2, 24, 4.3, 2},
        {16000, 1, 16, 6.0, 1},
        {44100, 3, 8, 1.2, 3},
        {8000, 1, 16, 0.015, 1},  // 120 samples, below the window of 160
        {48000, 3, 24, 3.1, kMeanOfChannels},
    };
    for (const auto& c : cases) {
        WavLayout layout;
        layout.rate = c.rate;
        layout.channels = c.channels;
        layout.bits = c.bits;
        // The cast drops any fraction. Everything after it is derived from frames, not from
        // seconds, so a product landing just under a whole number would shorten the file by one
        // sample without upsetting the expectations.
        const auto frames = static_cast<std::size_t>(c.seconds * c.rate);
        // Interleaved values, one per channel in each frame: 6.0 s of mono at 16000 Hz makes 96000
        // values, and three channels need three times their frame count.
        const std::vector<int64_t> values = someIntegers(frames * c.channels, c.bits, 3);
        writeFile(scratch / "a.wav", wavBytes(layout, values));
        // The integers scaled by the full scale of their width, which the mean needs because it
        // follows the floating rule; a single PCM channel is taken from the integers themselves.
        std::vector<double> units;
        for (const int64_t v : values) {
            units.push_back(static_cast<double>(v) / fullScale(c.bits));
        }
        // Two rules meet here: a mean goes through floatSamples, one channel as it is through
        // pcmSamples. Requests count channels from 1 and channelOf from 0, hence the - 1.
        const std::vector<int32_t> samples =
            c.channel == kMeanOfChannels
                ? floatSamples(channelMeans(units, c.channels))
                : pcmSamples(channelOf(values, c.channels, c.channel - 1), c.bits);
        const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(frames);
        const AudioFeatures got = fileFeatures(requestFor(scratch / "a.wav", c.channel));
        expectSameFeatures(got, samples, static_cast<int32_t>(c.rate), what);
        EXPECT_STREQ(got.failure.identifier, "") << what;
        EXPECT_EQ(got.facts.rate, static_cast<int32_t>(c.rate));
        EXPECT_EQ(got.facts.channels, c.channels);
        // Samples are counted per channel, so the figure is frames and not frames * channels.
        EXPECT_EQ(got.facts.samples, static_cast<int64_t>(frames));
        EXPECT_EQ(got.facts.note, "");
    }
}

// The bytes of a file, in memory, give what the file gives: its features, its samples, its facts
// and its failures, each named as the request names the bytes.
TEST(FileFeatures, OfBytesInMemoryAreThoseOfTheirFile) {
    const ScratchFolder scratch;
    WavLayout layout;
    layout.channels = 2;
    layout.bits = 24;
    const std::string whole = wavBytes(layout, someIntegers(2 * 70000, 24, 9));
    // A complete file, one cut inside its samples, which is read with a note, and one that fails,
    // so that features, notes and failure messages are all compared.
    const std::string cases[] = {whole, whole.substr(0, whole.size() * 3 / 4), "not audio"};
    for (const std::string& bytes : cases) {
        writeFile(scratch / "a.wav", bytes);
        for (const int32_t channel : {2, kMeanOfChannels}) {
            const AudioRequest file = requestFor(scratch / "a.wav", channel, Normalise::kPeak);
            // Copied from the file's request so that channel and normalisation agree; only the
            // name and the source of the bytes differ.
            AudioRequest memory = file;
            memory.path = "the bytes";
            memory.bytes = {bytes.data(), bytes.size()};
            const AudioFeatures fromFile = fileFeatures(file);
            const AudioFeatures fromMemory = fileFeatures(memory);
            // For the text both sides give -1, which passes here; the guard below then skips the
            // blocks, since there are none to compare.
            ASSERT_EQ(fromMemory.frames, fromFile.frames);
            if (fromFile.frames > 0) {
                EXPECT_EQ(std::memcmp(fromMemory.block.get(), fromFile.block.get(),
                                      sizeof(float) * kFeaturesPerFrame * fromFile.frames),
                          0);
            }
            EXPECT_EQ(fromMemory.facts.samples, fromFile.facts.samples);
            EXPECT_EQ(fromMemory.facts.peak, fromFile.facts.peak);
            EXPECT_EQ(fromMemory.facts.note, fromFile.facts.note);
            EXPECT_STREQ(fromMemory.failure.identifier, fromFile.failure.identifier);
            // The two messages should differ only in the name they quote, so the file's path is
            // swapped for "the bytes" before comparing. A message that does not contain the path
            // is compared unchanged.
            std::string named = fromFile.failure.message;
            const std::size_t at = named.find(file.path);
            if (at != std::string::npos) {
                named.replace(at, file.path.size(), memory.path);
            }
            EXPECT_EQ(fromMemory.failure.message, named);
            EXPECT_EQ(readChannel(memory).samples, readChannel(file).samples);
        }
    }
}

// One decoder state (and one extraction context), kept as a worker keeps them through files of
// every kind in turn, changes nothing: each file gives what a call of its own gives it.
TEST(FileFeatures, AreTheSameThroughADecoderStateKeptFromFileToFile) {
    const ScratchFolder scratch;
    const auto layout = [](uint32_t rate, uint16_t channels, uint16_t bits) {
        WavLayout made;
        made.rate = rate;
        made.channels = channels;
        made.bits = bits;
        return made;
    };
    // Larger than the window a file is read through, then smaller, mono and of three channels.
    const std::string large = wavBytes(layout(48000, 2, 24), someIntegers(2 * 210000, 24, 1));
    writeFile(scratch / "large.wav", large);
    writeFile(scratch / "small.wav", wavBytes(layout(16000, 1, 16), someIntegers(9000, 16, 2)));
    writeFile(scratch / "three.wav", wavBytes(layout(22050, 3, 8), someIntegers(3 * 30000, 8, 3)));
    writeFile(scratch / "cut.wav", large.substr(0, large.size() / 3));
    writeFile(scratch / "text.wav", std::string(500, 'x'));
    // The order matters: a file that fails and one cut short come between good ones, files in
    // memory follow files on disk, and the last call repeats the first, so anything left behind by
    // the six calls between them would show.
    const struct {
        const char* name;
        int32_t channel;
        Normalise normalise;
        bool inMemory;
    } calls[] = {
        {"large.wav", 2, Normalise::kNone, false},
        {"small.wav", 1, Normalise::kNone, false},
        {"three.wav", kMeanOfChannels, Normalise::kPeak, false},
        {"text.wav", 1, Normalise::kNone, false},
        {"cut.wav", 1, Normalise::kNone, false},
        {"large.wav", 1, Normalise::kPeak, true},
        {"small.wav", 1, Normalise::kNone, true},
        {"large.wav", 2, Normalise::kNone, false},
    };
    // Counts the entries of /proc/self/fd, which ties this test to Linux. A descriptor held by the
    // listing itself is counted alike each time, so only a change in the result means anything.
    const auto openDescriptors = [] {
        const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
        return std::distance(begin(entries), end(entries));
    };
    // Taken before the context and the decoder state exist, so a descriptor that either of them
    // kept would raise the later counts.
    const auto descriptors = openDescriptors();
    FeatureContext context;
    DecoderState decoder;
    for (const auto& call : calls) {
        // Declared ahead of both requests and kept to the end of the iteration, because the
        // in-memory requests are given its data pointer.
        const std::string bytes = readFile(scratch / call.name);
        AudioRequest alone = requestFor(scratch / call.name, call.channel, call.normalise);
        if (call.inMemory) {
            alone.bytes = {bytes.data(), bytes.size()};
        }
        // The same request plus the kept context and decoder, the only two differences between the
        // calls compared.
        AudioRequest kept = alone;
        kept.context = &context;
        kept.decoder = &decoder;
        const AudioFeatures expected = fileFeatures(alone);
        const AudioFeatures got = fileFeatures(kept);
        ASSERT_EQ(got.frames, expected.frames) << call.name;
        if (expected.frames > 0) {
            EXPECT_EQ(std::memcmp(got.block.get(), expected.block.get(),
                                  sizeof(float) * kFeaturesPerFrame * expected.frames),
                      0)
                << call.name;
        }
        EXPECT_EQ(got.facts.samples, expected.facts.samples) << call.name;
        EXPECT_EQ(got.facts.peak, expected.facts.peak) << call.name;
        EXPECT_EQ(got.facts.note, expected.facts.note) << call.name;
        EXPECT_EQ(got.failure.message, expected.failure.message) << call.name;
        // Uses the decoder state again straight after fileFeatures, so the two entry points are
        // also checked in turn on one state. Both should report a failure in the same words.
        const AudioSamples samples = readChannel(kept);
        EXPECT_EQ(samples.samples, readChannel(alone).samples) << call.name;
        EXPECT_EQ(samples.failure.message, expected.failure.message) << call.name;
        EXPECT_EQ(openDescriptors(), descriptors) << "a state keeps no file open between calls";
    }
}

// The peak is that of the channel asked for, not of the whole file: the test takes it from the
// second channel alone and expects the features of that channel divided by it.
TEST(FileFeatures, DivideByThePeakWhenAsked) {
    const ScratchFolder scratch;
    WavLayout layout;
    layout.channels = 2;
    layout.bits = 32;
    layout.floating = true;
    const std::vector<double> values = someFloats(2 * 40000, 32, 1);
    writeFile(scratch / "f.wav", wavFloatBytes(layout, values));
    const std::vector<double> second = channelOf(values, 2, 1);
    double peak = 0.0;
    for (const double x : second) {
        peak = std::max(peak, std::fabs(x));
    }
    const AudioFeatures got = fileFeatures(requestFor(scratch / "f.wav", 2, Normalise::kPeak));
    // The layout's rate was left at its default, which this call takes to be 16000 Hz; changing
    // that default means changing this figure too.
    expectSameFeatures(got, floatSamples(second, peak), 16000, "peak");
    // The peak reported is the one found before the division, and it is compared exactly.
    EXPECT_EQ(got.facts.peak, peak);
}

// A truncated file is a success with a note, not a failure: the whole samples before the cut are
// used, and the odd byte after them is dropped.
TEST(FileFeatures, OfAFileCutShortAreThoseOfWhatItHolds) {
    const ScratchFolder scratch;
    WavLayout layout;
    const std::vector<int64_t> values = someIntegers(30000, 16, 5);
    const std::string whole = wavBytes(layout, values);
    // Cut inside the 20 001st sample: 20 000 remain whole.
    const std::size_t header = whole.size() - 2 * values.size();
    writeFile(scratch / "cut.wav", whole.substr(0, header + 2 * 20000 + 1));
    const std::vector<int32_t> samples =
        pcmSamples(std::vector<int64_t>(values.begin(), values.begin() + 20000), 16);
    const AudioFeatures got = fileFeatures(requestFor(scratch / "cut.wav"));
    expectSameFeatures(got, samples, 16000, "cut");
    EXPECT_EQ(got.facts.samples, 20000);
    EXPECT_EQ(got.facts.note,
              "truncated: the file is shorter than its header declares; read to its end");
    const AudioSamples read = readChannel(requestFor(scratch / "cut.wav"));
    EXPECT_EQ(std::vector<int32_t>(read.samples.begin(), read.samples.end()), samples);
    EXPECT_EQ(read.facts.note, got.facts.note);
}

// What a run knows of a file before decoding it: the rate and length its header declares (of a
// file cut short, what the decoder finds it holds), nothing of what is not audio; and while it
// decodes, how far it has come, over every pass.
TEST(FileFeatures, TellTheirDeclaredLengthBeforeAndTheirProgressWhile) {
    const ScratchFolder scratch;
    WavLayout layout;
    layout.rate = 8000;
    const std::vector<int64_t> values = someIntegers(30000, 16, 7);
    const std::string whole = wavBytes(layout, values);
    writeFile(scratch / "a.wav", whole);
    writeFile(scratch / "cut.wav", whole.substr(0, whole.size() / 2));
    writeFile(scratch / "text.wav", "not audio");
    const std::size_t header = whole.size() - 2 * values.size();
    // Half the file less its header, in whole 2-byte samples. With a header of H bytes that is
    // (30000 - H / 2) / 2, a little under 15000; the integer division drops a sample cut in two.
    const auto held = static_cast<int64_t>((whole.size() / 2 - header) / 2);
    const struct {
        const char* name;
        int32_t rate;
        // A rate of 0 with a length of -1 stands for not known, and is what both the text and the
        // missing file give.
        int64_t samples;
    } cases[] = {{"a.wav", 8000, 30000},
                 {"cut.wav", 8000, held},
                 {"text.wav", 0, -1},
                 {"missing.wav", 0, -1}};
    for (const auto& c : cases) {
        const DeclaredLength length = declaredLength(requestFor(scratch / c.name));
        EXPECT_EQ(length.rate, c.rate) << c.name;
        EXPECT_EQ(length.samples, c.samples) << c.name;
    }
    EXPECT_EQ(decodingPasses(30000, Normalise::kNone), 1);
    // The peak has to be known before the first sample can be divided by it, so the file is
    // decoded once to find it and once more for the samples.
    EXPECT_EQ(decodingPasses(30000, Normalise::kPeak), 2);
    EXPECT_EQ(decodingPasses(-1, Normalise::kNone), 2);  // the length measured first
    for (const Normalise normalise : {Normalise::kNone, Normalise::kPeak}) {
        // A new counter for each request, since the count adds up over the passes: 30000 without
        // normalisation, 60000 with the peak.
        std::atomic<int64_t> decoded{0};
        AudioRequest request = requestFor(scratch / "a.wav", 1, normalise);
        request.decoded = &decoded;
        ASSERT_GT(fileFeatures(request).frames, 0);
        EXPECT_EQ(decoded.load(), decodingPasses(30000, normalise) * 30000);
    }
}

// One table serves both entry points: each row fails in fileFeatures, and samplesToo says whether
// readChannel must fail with the same message or succeed on the same request.
TEST(FileFeatures, FailWithTheirIdentifierAndNameTheFile) {
    const ScratchFolder scratch;
    WavLayout stereo;
    stereo.channels = 2;
    writeFile(scratch / "stereo.wav", wavBytes(stereo, someIntegers(2 * 8000, 16, 1)));
    // Sound as a file but below the lowest rate the extraction accepts, so only the features fail;
    // readChannel still gives its samples.
    WavLayout slow;
    slow.rate = 50;
    writeFile(scratch / "slow.wav", wavBytes(slow, someIntegers(500, 16, 1)));
    writeFile(scratch / "empty.wav", "");
    writeFile(scratch / "text.wav", std::string(400, 't'));
    std::filesystem::create_directory(scratch / "folder.wav");
    // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer,
    // so a reader that did not turn it down first would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((scratch / "fifo.wav").c_str(), 0600), 0);
    // Already set before the call, so the outcome does not depend on timing between threads.
    const std::atomic<bool> stop{true};
    const struct {
        std::string name;
        int32_t channel;
        bool stopped;
        const char* identifier;
        std::string message;  // after "'PATH'" or "cannot read 'PATH'"
        bool samplesToo;      // readChannel fails alike
    } cases[] = {
        {"missing.wav", 1, false, "mfcc39:badFile", ": No such file or directory", true},
        {"folder.wav", 1, false, "mfcc39:badFile", ": a folder, not a regular file", true},
        {"fifo.wav", 1, false, "mfcc39:badFile", ": a FIFO, not a regular file", true},
        {"empty.wav", 1, false, "mfcc39:badFile", " as audio: ", true},
        {"text.wav", 1, false, "mfcc39:badFile", " as audio: ", true},
        {"stereo.wav", 3, false, "mfcc39:badChannel", " has 2 channels: there is no 3rd one", true},
        {"slow.wav", 1, false, "mfcc39:badRate",
         " is sampled at 50 Hz: the rate must lie from 100 to 10000000 Hz", false},
        {"stereo.wav", 2, true, "mfcc39:stopped", "", false},
    };
    for (const auto& c : cases) {
        AudioRequest request = requestFor(scratch / c.name, c.channel);
        if (c.stopped) {
            request.stop = &stop;
        }
        const AudioFeatures got = fileFeatures(request);
        // Failure is -1, kept apart from the 0 frames of a file that is merely too short.
        EXPECT_EQ(got.frames, -1) << c.name;
        EXPECT_EQ(got.block, nullptr) << c.name;
        EXPECT_STREQ(got.failure.identifier, c.identifier) << c.name;
        // Searched for as a part of the message, so words before the path are allowed, and the "
        // as audio: " rows leave the reason that follows unchecked. For the stopped row, whose
        // text is empty, only the quoted path is required.
        EXPECT_NE(got.failure.message.find("'" + request.path + "'" + c.message), std::string::npos)
            << got.failure.message;
        const AudioSamples read = readChannel(request);
        // The stop flag is still in the request here, and the stopped row expects readChannel to
        // succeed in spite of it.
        EXPECT_EQ(read.read, !c.samplesToo) << c.name;
        if (c.samplesToo) {
            EXPECT_EQ(read.failure.message, got.failure.message);
        }
    }
}
}  // namespace
