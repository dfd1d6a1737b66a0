// The one-file commands on WAV files written byte by byte: the features file holds what the
// extraction computes from the file's top 8 bits, read by the format's own reader; the samples
// files hold those 8 bits; and an output that would replace a symlink, or names no format, fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "decoding.h"
#include "digest.h"
#include "format_readers.h"
#include "identifiers.h"
#include "mfcc39.h"
#include "mfcc39_corpus.h"
#include "scratch_folder.h"

namespace {
// Runs featuresToFile and samplesToFile on small WAV files made in a scratch folder and compares
// the report row and the bytes on disk with values worked out in the test. topBytes gives the
// reference integers: computeFeatures turns them into the expected matrix, and the samples test
// narrows them to int8. Outputs are read back through formats::readNpy and formats::readMat, so
// the payload is compared apart from the header around it. The last test needs no file and calls
// summaryOf on facts set by hand.
constexpr uint32_t kRate = 16000;

// The top 8 bits of 16-bit samples, as the extraction takes them: floor(v / 256).
std::vector<int32_t> topBytes(const std::vector<int16_t>& samples) {
    std::vector<int32_t> values;
    for (const int16_t v : samples) {
        // Dividing by a double and taking the floor rounds towards minus infinity: -1 gives -1 and
        // 255 gives 0, where integer division would turn both into 0. The ends of the int16 range,
        // -32768 and 32767, give -128 and 127, so a result always fits an int8.
        values.push_back(static_cast<int32_t>(std::floor(v / 256.0)));
    }
    return values;
}

TEST(FeaturesToFile, WritesWhatTheExtractionGivesForTheTopBytes) {
    const ScratchFolder scratch;
    const std::vector<int16_t> samples = someSamples(9000, 4);
    writeFile(scratch / "a.wav", wav16(samples, kRate));
    const std::vector<int32_t> values = topBytes(samples);
    FeatureMatrix expected;
    const int32_t frames =
        computeFeatures(values.data(), static_cast<int32_t>(values.size()), kRate, expected);
    // Stops the test here, because a negative count cast to size_t below would ask for an enormous
    // string.
    ASSERT_GT(frames, 0);
    // The matrix's memory taken as raw bytes, so that the comparisons with the files are exact to
    // the bit and not within a tolerance. The length is passed because floats contain zero bytes.
    const std::string bytes(reinterpret_cast<const char*>(expected.get()),
                            static_cast<std::size_t>(frames) * kFeaturesPerFrame * sizeof(float));
    ReportRow row;
    ASSERT_TRUE(
        featuresToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "a.npy", nullptr, row))
        << row.message;
    EXPECT_EQ(row.status, FileStatus::kOk);
    EXPECT_EQ(row.output, scratch / "a.npy");
    EXPECT_EQ(row.summary.frames, frames);
    EXPECT_EQ(row.summary.rate, static_cast<int32_t>(kRate));
    // 9000 / 16000 is 0.5625, which a double holds exactly, so plain equality is enough.
    EXPECT_EQ(row.summary.seconds, 9000.0 / kRate);
    EXPECT_EQ(row.summary.sha256, featuresDigest(expected.get(), frames));
    const formats::Npy npy = formats::readNpy(readFile(scratch / "a.npy"));
    EXPECT_EQ(npy.shape,
              (std::vector<std::size_t>{static_cast<std::size_t>(frames), kFeaturesPerFrame}));
    EXPECT_EQ(npy.data, bytes);
    ASSERT_TRUE(
        featuresToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "a.mat", nullptr, row))
        << row.message;
    std::string text;
    // The same bytes serve for both formats: a MAT-file stores a matrix column by column, so with
    // one frame to a column its data has the order of the row-by-row .npy array.
    EXPECT_EQ(formats::readMat(readFile(scratch / "a.mat"), text).at("feature").data, bytes);
    // Without an output, the row alone.
    ASSERT_TRUE(featuresToFile(scratch / "a.wav", 1, Normalise::kNone, "", nullptr, row));
    // This row was last passed to the call that wrote a.mat, so the empty output shows that the
    // field is set anew when nothing is written.
    EXPECT_EQ(row.output, "");
    EXPECT_EQ(row.summary.sha256, featuresDigest(expected.get(), frames));
}

TEST(FeaturesToFile, AFileShorterThanAFrameGivesAnArrayOfNoRows) {
    const ScratchFolder scratch;
    writeFile(scratch / "short.wav", wav16(someSamples(100, 1), kRate));
    ReportRow row;
    // 100 samples at 16 kHz last 6.25 ms, too short for one frame. That counts as success with its
    // own status: the call returns true and the output is still written.
    ASSERT_TRUE(featuresToFile(scratch / "short.wav", 1, Normalise::kNone, scratch / "s.npy",
                               nullptr, row));
    EXPECT_EQ(row.status, FileStatus::kShort);
    EXPECT_EQ(row.summary.frames, 0);
    EXPECT_EQ(row.summary.sha256, featuresDigest(nullptr, 0)) << "the digest of no bytes";
    // Checked against a literal too, since the line above would also pass if featuresDigest gave
    // the same wrong value on both sides.
    EXPECT_EQ(row.summary.sha256,
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // The column count stays in the shape even with no rows, so a reader can still join this array
    // to others.
    EXPECT_EQ(formats::readNpy(readFile(scratch / "s.npy")).shape,
              (std::vector<std::size_t>{0, kFeaturesPerFrame}));
}

TEST(FeaturesToFile, AnOutputThatIsNoFeatureFileFailsBeforeDecodingAndReplacesNothing) {
    const ScratchFolder scratch;
    writeFile(scratch / "a.wav", wav16(someSamples(4000, 2), kRate));
    writeFile(scratch / "target", "kept");
    ASSERT_EQ(symlink((scratch / "target").c_str(), (scratch / "link.npy").c_str()), 0);
    // Creating a file below it makes folder.mat a directory, so this output has an accepted
    // extension but names a folder.
    writeFile(scratch / "folder.mat/x", "");
    // A hard link gives the input a second name with an accepted extension. The two paths differ
    // as strings, so the clash shows only when the files themselves are compared.
    ASSERT_EQ(link((scratch / "a.wav").c_str(), (scratch / "same.mat").c_str()), 0);
    const struct {
        std::string output;
        const char* identifier;
    } cases[] = {
        {scratch / "a.txt", kWriteFailedId},       {scratch / "link.npy", kUnsafeOutputId},
        {scratch / "folder.mat", kUnsafeOutputId}, {scratch / "missing/a.npy", kWriteFailedId},
        {scratch / "same.mat", kOutputIsInputId},
    };
    for (const auto& c : cases) {
        for (const bool features : {true, false}) {
            // A new row for each call keeps the rate or identifier of one case out of the checks
            // on the next.
            ReportRow row;
            EXPECT_FALSE(
                features
                    ? featuresToFile(scratch / "a.wav", 1, Normalise::kNone, c.output, nullptr, row)
                    : samplesToFile(scratch / "a.wav", 1, Normalise::kNone, c.output, row));
            EXPECT_EQ(row.status, FileStatus::kFailed);
            EXPECT_EQ(row.identifier, c.identifier) << c.output;
            EXPECT_EQ(row.summary.rate, 0) << "refused before the file is decoded";
        }
    }
    EXPECT_EQ(readFile(scratch / "target"), "kept");
    // Both names still lead to equal bytes, which would not hold if same.mat had been replaced by
    // a feature file.
    EXPECT_EQ(readFile(scratch / "same.mat"), readFile(scratch / "a.wav"));
    // Its extension in any letter case.
    ReportRow upper;
    ASSERT_TRUE(
        featuresToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "A.NPY", nullptr, upper))
        << upper.message;
    EXPECT_EQ(formats::readNpy(readFile(scratch / "A.NPY")).shape.at(1), kFeaturesPerFrame);
    ReportRow row;
    // With no output named, the missing input is what is left to fail, and it has an identifier of
    // its own.
    EXPECT_FALSE(featuresToFile(scratch / "missing.wav", 1, Normalise::kNone, "", nullptr, row));
    EXPECT_EQ(row.identifier, kBadFileId);
}

TEST(SamplesToFile, WritesTheTopBytesAsInt8) {
    const ScratchFolder scratch;
    const std::vector<int16_t> samples = someSamples(3000, 5);
    writeFile(scratch / "a.wav", wav16(samples, kRate));
    ReportRow row;
    ASSERT_TRUE(samplesToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "a.npy", row))
        << row.message;
    const formats::Npy npy = formats::readNpy(readFile(scratch / "a.npy"));
    EXPECT_EQ(npy.descr, "|i1");
    std::vector<int8_t> expected;
    for (const int32_t v : topBytes(samples)) {
        // Loses nothing, as the values from topBytes lie between -128 and 127.
        expected.push_back(static_cast<int8_t>(v));
    }
    EXPECT_EQ(npy.data,
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));
    EXPECT_EQ(row.summary.frames, -1) << "samples have no frames";
    EXPECT_EQ(row.summary.rate, static_cast<int32_t>(kRate));
    ASSERT_TRUE(samplesToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "a.mat", row))
        << row.message;
    std::string text;
    const std::map<std::string, formats::MatVariable> mat =
        formats::readMat(readFile(scratch / "a.mat"), text);
    const formats::MatVariable& wave = mat.at("wave");
    EXPECT_EQ(wave.arrayClass, 8);  // int8
    // One column with a row for each sample, unlike the one-dimensional .npy array; the data bytes
    // are the same in both.
    EXPECT_EQ(wave.dims, (std::vector<int32_t>{static_cast<int32_t>(expected.size()), 1}));
    EXPECT_EQ(wave.data, npy.data);
    EXPECT_EQ(formats::valuesOf<double>(mat.at("fs").data, 0, 1).at(0), kRate);
    EXPECT_FALSE(samplesToFile(scratch / "a.wav", 1, Normalise::kNone, scratch / "a.raw", row));
    EXPECT_EQ(row.identifier, kWriteFailedId);
    // The file has one channel, as the 3000 values written for channel 1 are all its samples, so
    // channel 3 does not exist. The output name is a good one here, which leaves the channel as
    // the cause.
    EXPECT_FALSE(samplesToFile(scratch / "a.wav", 3, Normalise::kNone, scratch / "b.npy", row));
    EXPECT_EQ(row.identifier, kBadChannelId);
}

TEST(Summary, TellsRateDurationAndPeakInDecibels) {
    AudioFacts facts;
    facts.rate = 8000;
    facts.samples = 12000;
    facts.peak = 0.5;
    // 12000 samples at 8000 Hz last 1.5 s, and a peak of 0.5 is 20 * log10(0.5), about -6.02 dB.
    // With -1 frames and no features the digest stays empty, unlike a short file's 0 frames, which
    // have the digest of no bytes.
    const FileSummary half = summaryOf(facts, -1, nullptr);
    EXPECT_EQ(half.seconds, 1.5);
    EXPECT_NEAR(half.peakDb, -6.0206, 1e-4);
    EXPECT_EQ(half.frames, -1);
    EXPECT_EQ(half.sha256, "");
    facts.peak = 0.0;
    // A silent file has no finite level: the logarithm of 0 is minus infinity, and the summary
    // must carry that and not a NaN or a floor value.
    EXPECT_EQ(summaryOf(facts, 0, nullptr).peakDb, -std::numeric_limits<double>::infinity());
}
}  // namespace
