// The feature files' bytes, read back by readers written from the formats' descriptions: NumPy's
// arrays aligned as the format asks, the MAT-file's six variables, an archive entry's header; and
// a file that cannot be written whole fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files.h"
#include "format_readers.h"
#include "mfcc39.h"
#include "plan.h"
#include "scratch_folder.h"
#include "writers.h"

namespace {
// Passes known values through the feature writers into a real file, reads the bytes back with the
// format readers and compares them with the block in memory. blockOf makes the values, and written
// runs one writer on an emptied file and returns what reached it. writeMat and writeFeatures
// release the block they are given, so a test that needs the values afterwards builds a second,
// equal one, while writeNpy takes a plain pointer and leaves the block with its owner. One test
// caps the file size to make a write fail part-way, and the archive header is checked without a
// file.
constexpr int32_t kRate = 16000;
constexpr int32_t kWindow = 320;  // 20 ms at 16 kHz
// 10 ms at 16 kHz, half a window, so neighbouring windows share 160 samples.
constexpr int32_t kShift = 160;

FeatureMatrix blockOf(int32_t frames) {
    FeatureMatrix block(new float[static_cast<std::size_t>(frames) * kFeaturesPerFrame]);
    // Steps of 0.5 from -7.25 are exact in a float and differ in every cell, so a moved or swapped
    // value shows up. With 0 frames the loop does nothing and the block is an empty array, not a
    // null pointer.
    for (int32_t i = 0; i < frames * kFeaturesPerFrame; ++i) {
        block[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.5f - 7.25f;
    }
    return block;
}

// The bytes `write` put into a new file.
template <typename Write>
std::string written(const ScratchFolder& scratch, Write write) {
    const std::string path = scratch / "file";
    // The path is the same for every call, so O_TRUNC is needed: without it a shorter file would
    // keep the tail of a longer one written before.
    const Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // EXPECT and not ASSERT, since a failing ASSERT returns without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(file);
    EXPECT_TRUE(write(file.get()));
    return readFile(path);
}

TEST(Npy, FeaturesAreAFloat32ArrayOfTRowsAlignedAsTheFormatAsks) {
    const ScratchFolder scratch;
    for (const int32_t frames : {0, 1, 7}) {
        const FeatureMatrix block = blockOf(frames);
        const formats::Npy npy = formats::readNpy(
            written(scratch, [&](int fd) { return writeNpy(fd, block.get(), frames); }));
        EXPECT_EQ(npy.descr, "<f4");
        EXPECT_FALSE(npy.fortranOrder);
        EXPECT_EQ(npy.shape,
                  (std::vector<std::size_t>{static_cast<std::size_t>(frames), kFeaturesPerFrame}));
        // The header before the data must be padded until the data starts at a multiple of 64
        // bytes, whatever the length of the shape's text.
        EXPECT_EQ(npy.dataStart % 64, 0u) << npy.header;
        // Must stop the test on a mismatch: the next check reads npy.data.size() bytes from the
        // block and would run past its end if the file held more.
        ASSERT_EQ(npy.data.size(), static_cast<std::size_t>(frames) * kFeaturesPerFrame * 4);
        EXPECT_EQ(npy.data,
                  std::string(reinterpret_cast<const char*>(block.get()), npy.data.size()));
    }
}

TEST(Npy, SamplesAreAOneDimensionalInt8Array) {
    const ScratchFolder scratch;
    // Both ends of the int8 range and the values around zero, where a mistaken sign or offset
    // would show.
    const std::vector<int8_t> samples = {-128, -1, 0, 1, 127};
    const formats::Npy npy = formats::readNpy(written(
        scratch, [&](int fd) { return writeNpySamples(fd, samples.data(), samples.size()); }));
    EXPECT_EQ(npy.descr, "|i1");
    EXPECT_EQ(npy.shape, (std::vector<std::size_t>{samples.size()}));
    EXPECT_EQ(npy.dataStart % 64, 0u);
    EXPECT_EQ(npy.data, std::string(reinterpret_cast<const char*>(samples.data()), samples.size()));
}

TEST(Mat, HoldsTheFeaturesTheFramePositionsAndTheSource) {
    const ScratchFolder scratch;
    const int32_t frames = 5;
    // A second copy to compare with, because writeMat releases the block it is given.
    const FeatureMatrix expected = blockOf(frames);
    FeatureMatrix block = blockOf(frames);
    const std::string source = "in/spk 1/\xc3\xbc\xf0\x9f\x8e\xa4.wav";  // ü and a microphone
    std::string error;
    const std::string bytes =
        written(scratch, [&](int fd) { return writeMat(fd, block, frames, kRate, source, error); });
    EXPECT_FALSE(block) << "released once written";
    std::string text;
    const std::map<std::string, formats::MatVariable> variables = formats::readMat(bytes, text);
    EXPECT_EQ(text.rfind("MATLAB 5.0 MAT-file", 0), 0u) << text;
    ASSERT_EQ(variables.size(), 6u);
    const formats::MatVariable& feature = variables.at("feature");
    EXPECT_EQ(feature.arrayClass, 7);  // single
    EXPECT_EQ(feature.dims, (std::vector<int32_t>{kFeaturesPerFrame, frames}));
    // The format numbers array classes and stored data types separately; for single precision both
    // happen to be 7.
    EXPECT_EQ(feature.dataType, 7u);
    // Column t of the 39 x T matrix is frame t: the block's own order.
    EXPECT_EQ(feature.data, std::string(reinterpret_cast<const char*>(expected.get()),
                                        frames * kFeaturesPerFrame * sizeof(float)));
    // Checks that the variable is a 1 x 1 double before reading its value, so a wrong class or
    // size is reported under the variable's name.
    const auto scalar = [&](const char* name) {
        const formats::MatVariable& variable = variables.at(name);
        EXPECT_EQ(variable.arrayClass, 6) << name;
        EXPECT_EQ(variable.dims, (std::vector<int32_t>{1, 1})) << name;
        return formats::valuesOf<double>(variable.data, 0, 1).at(0);
    };
    EXPECT_EQ(scalar("fs"), kRate);
    EXPECT_EQ(scalar("window"), kWindow);
    EXPECT_EQ(scalar("shift"), kShift);
    const formats::MatVariable& first = variables.at("first");
    EXPECT_EQ(first.dims, (std::vector<int32_t>{1, frames}));
    // First samples counted from 1, as MATLAB indexes: frame t starts at 1 + 160 t, so the fifth
    // is at 1 + 4 * 160 = 641.
    EXPECT_EQ(formats::valuesOf<double>(first.data, 0, frames),
              (std::vector<double>{1, 161, 321, 481, 641}));
    const formats::MatVariable& name = variables.at("source");
    EXPECT_EQ(name.arrayClass, 4);  // char
    // The text is stored as UTF-16 units, not UTF-8 bytes: the two bytes of ü become the one unit
    // 0xFC, and the four bytes of U+1F3A4 become the surrogate pair 0xD83C 0xDFA4. The 19 bytes of
    // the source thus give 16 units, and the dimensions count units.
    const std::vector<uint16_t> units = {'i', 'n',  '/',    's',    'p', 'k', ' ', '1',
                                         '/', 0xFC, 0xD83C, 0xDFA4, '.', 'w', 'a', 'v'};
    EXPECT_EQ(name.dims, (std::vector<int32_t>{1, static_cast<int32_t>(units.size())}));
    EXPECT_EQ(formats::valuesOf<uint16_t>(name.data, 0, units.size()), units);
}

TEST(Mat, TheSameFeaturesGiveTheSameBytes) {
    const ScratchFolder scratch;
    std::string error;
    FeatureMatrix one = blockOf(3);
    FeatureMatrix two = blockOf(3);
    const std::string first =
        written(scratch, [&](int fd) { return writeMat(fd, one, 3, kRate, "a.wav", error); });
    const std::string second =
        written(scratch, [&](int fd) { return writeMat(fd, two, 3, kRate, "a.wav", error); });
    // Nothing that changes from one call to the next, such as the time of writing, may enter the
    // file, its descriptive text included.
    EXPECT_EQ(first, second);
}

TEST(WriteFeatures, AFileThatCannotBeWrittenWholeFailsInEveryFormat) {
    const ScratchFolder scratch;
    for (const OutputFormat format : {OutputFormat::kNpy, OutputFormat::kMat}) {
        const std::string path = scratch / "full";
        const Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        FeatureMatrix block = blockOf(400);
        std::string error;
        bool done = true;
        {
            // 400 frames need 400 * 39 * 4 = 62400 bytes, far over the 4096 allowed, so the write
            // cannot finish. The limit has a block of its own so that it ends before the checks
            // and the next format.
            const FileSizeLimit limit(4096);
            done = writeFeatures(file.get(), format, block, 400, kRate, "a.wav", error);
        }
        EXPECT_FALSE(done) << formatName(format);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(block) << "released either way";
    }
    FeatureMatrix block = blockOf(1);
    std::string error;
    // No descriptor is ever -1, so here the very first write fails, and the archive format must
    // report that with a message too.
    EXPECT_FALSE(writeFeatures(-1, OutputFormat::kArk, block, 1, kRate, "a.wav", error));
    EXPECT_FALSE(error.empty());
}

TEST(WriteFeatures, WritesTheFormatItIsGiven) {
    const ScratchFolder scratch;
    std::string error;
    FeatureMatrix npyBlock = blockOf(2);
    const std::string npy = written(scratch, [&](int fd) {
        return writeFeatures(fd, OutputFormat::kNpy, npyBlock, 2, kRate, "a.wav", error);
    });
    EXPECT_EQ(formats::readNpy(npy).shape, (std::vector<std::size_t>{2, kFeaturesPerFrame}));
    // A new block, since the call above has released the first one.
    FeatureMatrix matBlock = blockOf(2);
    const std::string mat = written(scratch, [&](int fd) {
        return writeFeatures(fd, OutputFormat::kMat, matBlock, 2, kRate, "a.wav", error);
    });
    std::string text;
    EXPECT_EQ(formats::readMat(mat, text).count("feature"), 1u);
}

TEST(ArchiveEntry, TheHeaderIsTheKeyASpaceAndTheMatrixsMarkerAndSizes) {
    // 258 is 0x0102, with two different bytes that are not zero, so sizes written in the wrong
    // byte order would not read back as 258.
    const std::string header = archiveEntryHeader("spk1/utt", 258);
    // The reader expects whole entries, so the header is followed by as many zero bytes as
    // archiveDataBytes promises; a header and a size that disagree would not parse as one matrix.
    const std::vector<formats::ArkMatrix> matrices =
        formats::readArk(header + std::string(archiveDataBytes(258), '\0'));
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].key, "spk1/utt");
    // The key's 8 characters and the space come first, so the marker is at byte 9, the offset an
    // index line would give.
    EXPECT_EQ(matrices[0].marker, 9u);
    EXPECT_EQ(matrices[0].rows, 258);
    EXPECT_EQ(matrices[0].columns, kFeaturesPerFrame);
    EXPECT_EQ(archiveDataBytes(258), 258u * kFeaturesPerFrame * sizeof(float));
}
}  // namespace
