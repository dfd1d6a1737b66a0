// The run's feature files: each whole under its name with its record appended first, its folders
// made on the way; never through a symlink, onto a folder or onto an input, and nothing
// half-written left when the disk refuses it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "files.h"
#include "format_readers.h"
#include "identifiers.h"
#include "mfcc39.h"
#include "outputs.h"
#include "scratch_folder.h"

namespace {
constexpr const char* kToken = "0123456789abcdef";
constexpr int32_t kRate = 16000;
constexpr int32_t kFrames = 3;

class Outputs : public ::testing::Test {
  protected:
    Outputs() {
        writeFile(scratch_ / "out/.mfcc39/keep", "");
        out_ = Descriptor(open((scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        state_ = Descriptor(
            open((scratch_ / "out/.mfcc39").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string error;
        EXPECT_TRUE(records_.open(state_.get(), "mfcc39_corpus", error)) << error;
    }

    // Writes the entry for `relative` (below OUTDIR) as the run does.
    bool write(const std::string& relative, OutputFormat format = OutputFormat::kNpy) {
        PlanEntry entry;
        entry.file = scratch_ / "in/a.wav";
        entry.outputRelative = relative;
        entry.output = scratch_ / ("out/" + relative);
        FeatureMatrix block(new float[kFrames * kFeaturesPerFrame]());
        record_ = Record();
        record_.output = relative;
        TemporaryNames names(kToken);
        const OutputFiles files(out_.get(), format, names, records_, inputs_);
        identifier_ = "";
        message_.clear();
        return files.write(entry, block, kFrames, kRate, record_, identifier_, message_);
    }

    std::string records() { return readFile(scratch_ / "out/.mfcc39/mfcc39_corpus.records"); }

    ScratchFolder scratch_;
    Descriptor out_;
    Descriptor state_;
    RecordStore records_;
    InputSet inputs_;
    Record record_;
    const char* identifier_ = "";
    std::string message_;
};

TEST_F(Outputs, AFileIsWrittenWholeInItsFolderAfterItsRecord) {
    for (const OutputFormat format : {OutputFormat::kNpy, OutputFormat::kMat}) {
        const std::string relative = std::string("spk 1/deeper/a.") + formatName(format);
        ASSERT_TRUE(write(relative, format)) << message_;
        const std::string path = scratch_ / ("out/" + relative);
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        const FileIdentity made = identityOf(status);
        EXPECT_EQ(record_.file.inode, made.inode);
        EXPECT_EQ(record_.file.size, made.size);
        EXPECT_EQ(record_.file.modifiedNs, made.modifiedNs);
        EXPECT_NE(records().find(recordLine(record_)), std::string::npos);
        EXPECT_EQ(namesIn(scratch_ / "out/spk 1/deeper").size(),
                  format == OutputFormat::kNpy ? 1u : 2u)
            << "no temporary file stays";
    }
    EXPECT_EQ(formats::readNpy(readFile(scratch_ / "out/spk 1/deeper/a.npy")).shape,
              (std::vector<std::size_t>{kFrames, kFeaturesPerFrame}));
}

TEST_F(Outputs, NeverThroughASymlinkOntoAFolderOrOntoAnInput) {
    writeFile(scratch_ / "elsewhere/x", "");
    ASSERT_EQ(
        symlink((scratch_ / "elsewhere/target.npy").c_str(), (scratch_ / "out/link.npy").c_str()),
        0);
    ASSERT_EQ(symlink((scratch_ / "elsewhere").c_str(), (scratch_ / "out/away").c_str()), 0);
    writeFile(scratch_ / "out/folder.npy/inside", "");
    writeFile(scratch_ / "out/input.npy", "an input of the run");
    struct stat input {};
    ASSERT_EQ(stat((scratch_ / "out/input.npy").c_str(), &input), 0);
    inputs_.insert({input.st_dev, input.st_ino});
    const struct {
        const char* relative;
        const char* identifier;
        const char* said;
    } cases[] = {
        {"link.npy", kUnsafeOutputId, "is a symlink"},
        {"folder.npy", kUnsafeOutputId, "is a folder"},
        {"input.npy", kOutputIsInputId, "is an input"},
        {"away/b.npy", kWriteFailedId, "symlink or not a folder"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(write(c.relative)) << c.relative;
        EXPECT_STREQ(identifier_, c.identifier) << c.relative;
        EXPECT_NE(message_.find(c.said), std::string::npos) << message_;
    }
    EXPECT_EQ(records(), "") << "no record of an output that was not written";
    EXPECT_EQ(readFile(scratch_ / "out/input.npy"), "an input of the run");
    EXPECT_EQ(namesIn(scratch_ / "elsewhere"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(namesIn(scratch_ / "out"),
              (std::vector<std::string>{".mfcc39", "away", "folder.npy", "input.npy", "link.npy"}));
}

TEST_F(Outputs, AFileTheDiskRefusesLeavesNothingBehind) {
    bool written = true;
    {
        const FileSizeLimit limit(64);
        written = write("a.npy");
    }
    EXPECT_FALSE(written);
    EXPECT_STREQ(identifier_, kWriteFailedId);
    EXPECT_EQ(message_, "cannot write '" + scratch_ / "out/a.npy" + "': File too large");
    EXPECT_EQ(namesIn(scratch_ / "out"), (std::vector<std::string>{".mfcc39"}));
    EXPECT_EQ(records(), "");
}
}  // namespace
