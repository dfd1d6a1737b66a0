// The run's feature files: each whole under its name with its record appended first, its folders
// made on the way; never through a symlink, onto a folder or onto an input, and nothing
// half-written left when the disk refuses it. An output replaced or removed that another plan's
// record describes as it was is counted against that plan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "format_readers.h"
#include "identifiers.h"
#include "mfcc39.h"
#include "output_folder.h"
#include "outputs.h"
#include "scratch_folder.h"

namespace {
constexpr const char* kToken = "0123456789abcdef";
constexpr int32_t kRate = 16000;
// Kept small, yet the file must still outgrow the 64-byte limit that the disk test sets.
constexpr int32_t kFrames = 3;

// Holds an OUTDIR with its state folder and an open record store, as a run would have them.
// Members are destroyed in reverse order, so the record store and both descriptors go before the
// scratch folder they point into; keep scratch_ declared first.
class Outputs : public ::testing::Test {
  protected:
    Outputs() {
        // Writing this file brings both folders into being, which the two opens below need:
        // O_DIRECTORY opens a folder that is there and does not create one.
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
        // The empty parentheses set every value to zero; without them the floats would be
        // uninitialised.
        FeatureMatrix block(new float[kFrames * kFeaturesPerFrame]());
        record_ = Record();
        record_.output = relative;
        // The names and the writer are made anew for each call, so only records_ and inputs_ carry
        // over from one write to the next within a test.
        TemporaryNames names(kToken);
        OutputFiles files(out_.get(), format, names, records_, inputs_);
        // Cleared before each write, so that what a test reads afterwards was said by this call
        // and not left by an earlier one.
        identifier_ = "";
        message_.clear();
        return files.write(entry, block, kFrames, kRate, record_, identifier_, message_);
    }

    // Reads the file on disk and not the store in memory, so a test sees what was really appended.
    std::string records() { return readFile(scratch_ / "out/.mfcc39/mfcc39_corpus.records"); }

    ScratchFolder scratch_;
    Descriptor out_;
    Descriptor state_;
    RecordStore records_;
    // Empty unless a test adds to it, which it must do before write(), since each call hands the
    // set to its writer.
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
        // The record is appended before the file takes its name, so it has to describe the file
        // already. Inode, size and time must therefore come through the move into place unchanged,
        // or a later run would take the output for another file.
        const FileIdentity made = identityOf(status);
        EXPECT_EQ(record_.file.inode, made.inode);
        EXPECT_EQ(record_.file.size, made.size);
        EXPECT_EQ(record_.file.modifiedNs, made.modifiedNs);
        EXPECT_NE(records().find(recordLine(record_)), std::string::npos);
        // Both formats go to the same folder: one name after the first pass, two after the second.
        // A temporary file left behind would add one more.
        EXPECT_EQ(namesIn(scratch_ / "out/spk 1/deeper").size(),
                  format == OutputFormat::kNpy ? 1u : 2u)
            << "no temporary file stays";
    }
    EXPECT_EQ(formats::readNpy(readFile(scratch_ / "out/spk 1/deeper/a.npy")).shape,
              (std::vector<std::size_t>{kFrames, kFeaturesPerFrame}));
}

TEST_F(Outputs, NeverThroughASymlinkOntoAFolderOrOntoAnInput) {
    writeFile(scratch_ / "elsewhere/x", "");
    // The target does not exist. Writing through the link would create it in "elsewhere", and the
    // listing of that folder at the end would show it.
    ASSERT_EQ(
        symlink((scratch_ / "elsewhere/target.npy").c_str(), (scratch_ / "out/link.npy").c_str()),
        0);
    // Here the symlink is a folder on the way and not the output itself. That is met while the
    // folders are walked, so it ends as a failed write and not as an unsafe output.
    ASSERT_EQ(symlink((scratch_ / "elsewhere").c_str(), (scratch_ / "out/away").c_str()), 0);
    writeFile(scratch_ / "out/folder.npy/inside", "");
    writeFile(scratch_ / "out/input.npy", "an input of the run");
    struct stat input {};
    ASSERT_EQ(stat((scratch_ / "out/input.npy").c_str(), &input), 0);
    // Device and inode from stat are the key, so input.npy is recognised by what it is and not by
    // its name.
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
    // The links, the folder and the input are all still in place, and no temporary file has joined
    // them.
    EXPECT_EQ(namesIn(scratch_ / "out"),
              (std::vector<std::string>{".mfcc39", "away", "folder.npy", "input.npy", "link.npy"}));
}

TEST_F(Outputs, AFileTheDiskRefusesLeavesNothingBehind) {
    // Starts as true so that only a write that really reports failure can pass the check below.
    bool written = true;
    {
        // The limit lasts only for this block. It has to be lifted before the checks, so that
        // nothing but the write runs under it.
        const FileSizeLimit limit(64);
        written = write("a.npy");
    }
    EXPECT_FALSE(written);
    EXPECT_STREQ(identifier_, kWriteFailedId);
    // The slash binds tighter than the plus, so the path is joined first and the text is then put
    // around it.
    EXPECT_EQ(message_, "cannot write '" + scratch_ / "out/a.npy" + "': File too large");
    EXPECT_EQ(namesIn(scratch_ / "out"), (std::vector<std::string>{".mfcc39"}));
    // The record goes in before the output has its name, but this write fails earlier still. A
    // record here would describe an output that does not exist.
    EXPECT_EQ(records(), "");
}

TEST(OutputsOfOtherPlans, OneReplacedOrRemovedCountsAgainstEachOtherPlanThatDescribedIt) {
    constexpr const char* kFull = "mfcc39_corpus";
    constexpr const char* kShard = "mfcc39_corpus_shard_1_of_2";
    constexpr const char* kOther = "mfcc39_corpus_shard_2_of_2";
    enum class Vouch { kAsItIs, kAsItWas };  // the record describes the file there, or an older
    struct Voucher {
        const char* plan;
        Vouch vouch;
    };
    // The run under test is kShard in every row. A plan is counted when its record matches the
    // file being replaced or removed, and the run's own plan is left out: with records from kFull,
    // kOther and kShard, the first two get 1 each and kShard gets nothing.
    const struct {
        const char* what;
        std::vector<Voucher> vouchers;
        bool removed;  // removeStale in place of a write
        std::map<std::string, int64_t> voided;
    } cases[] = {
        {"the whole corpus's record", {{kFull, Vouch::kAsItIs}}, false, {{kFull, 1}}},
        {"a record of an older file", {{kFull, Vouch::kAsItWas}}, false, {}},
        {"the run's own plan's record", {{kShard, Vouch::kAsItIs}}, false, {}},
        {"two plans' records",
         {{kFull, Vouch::kAsItIs}, {kOther, Vouch::kAsItIs}, {kShard, Vouch::kAsItIs}},
         false,
         {{kFull, 1}, {kOther, 1}}},
        {"removed", {{kFull, Vouch::kAsItIs}, {kShard, Vouch::kAsItIs}}, true, {{kFull, 1}}},
        {"removed, an older file", {{kFull, Vouch::kAsItWas}, {kShard, Vouch::kAsItIs}}, true, {}},
        {"nothing there yet", {}, false, {}},
    };
    for (const auto& c : cases) {
        const ScratchFolder scratch;
        const std::string outdir = scratch / "out";
        std::string error;
        {
            // Makes OUTDIR under a plan name that no row uses, and lets go of it at the end of the
            // block.
            OutputFolder made;
            ASSERT_TRUE(made.take(outdir, "setup", {}, error)) << error;
        }
        if (!c.vouchers.empty()) {
            writeFile(outdir + "/a.npy", "features of an earlier run");
        }
        // Each pass holds the voucher's plan only until its end. That matters for kShard, which is
        // taken again below for the run itself.
        for (const Voucher& voucher : c.vouchers) {
            Record record;
            record.output = "a.npy";
            struct stat status {};
            ASSERT_EQ(stat((outdir + "/a.npy").c_str(), &status), 0);
            record.file = identityOf(status);
            // One byte more than the file has is enough to make this the record of an older file,
            // so losing the present one takes nothing from that plan.
            record.file.size += voucher.vouch == Vouch::kAsItWas ? 1 : 0;
            record.summary.sha256 = std::string(64, '0');
            OutputFolder earlier;
            ASSERT_TRUE(earlier.take(outdir, voucher.plan, {}, error)) << error;
            ASSERT_TRUE(earlier.records().append(record, error)) << error;
        }
        OutputFolder folder;
        ASSERT_TRUE(folder.take(outdir, kShard, {}, error)) << error;
        const InputSet inputs;
        OutputFiles files(folder.folder(), OutputFormat::kNpy, folder.names(), folder.records(),
                          inputs);
        PlanEntry entry;
        entry.outputRelative = "a.npy";
        entry.output = outdir + "/a.npy";
        // Both ways end the file that was there, so both must count it. removeStale has no new
        // file to describe and takes only the entry.
        if (c.removed) {
            EXPECT_TRUE(files.removeStale(entry)) << c.what;
        } else {
            FeatureMatrix block(new float[kFrames * kFeaturesPerFrame]());
            Record record;
            record.output = "a.npy";
            const char* identifier = "";
            ASSERT_TRUE(files.write(entry, block, kFrames, kRate, record, identifier, error))
                << error;
        }
        EXPECT_EQ(files.othersVoided(), c.voided) << c.what;
    }
}

TEST(OutputsOfOtherPlans, TheirReportsGoUnlessTheirRunIsLiveOrTheyAreInputs) {
    enum class Case { kIdle, kLive, kAnInput, kNoReport };
    for (const Case c : {Case::kIdle, Case::kLive, Case::kAnInput, Case::kNoReport}) {
        const ScratchFolder scratch;
        const std::string outdir = scratch / "out";
        const std::string report = outdir + "/mfcc39_corpus.tsv";
        std::string error;
        OutputFolder folder;
        ASSERT_TRUE(folder.take(outdir, "mfcc39_corpus_shard_1_of_2", {}, error)) << error;
        if (c != Case::kNoReport) {
            writeFile(report, "the whole corpus's rows");
        }
        // Declared outside the condition so that the hold lasts until the removal is tried. Inside
        // it, the other run would be over by then and its report would go.
        OutputFolder live;
        if (c == Case::kLive) {
            ASSERT_TRUE(live.take(outdir, "mfcc39_corpus", {}, error)) << error;
        }
        InputSet inputs;
        struct stat status {};
        // The report itself becomes an input of the run, and an input is kept even when its plan
        // is idle.
        if (c == Case::kAnInput) {
            ASSERT_EQ(stat(report.c_str(), &status), 0);
            inputs.insert({status.st_dev, status.st_ino});
        }
        using Removed = std::vector<std::pair<std::string, int64_t>>;
        // The plan's name leads to its report, mfcc39_corpus.tsv, and the count of 150 is handed
        // back beside it. With no report there, nothing is returned, whatever the count.
        const Removed removed = folder.removeVoidedReports({{"mfcc39_corpus", 150}}, inputs);
        const bool gone = c == Case::kIdle;
        EXPECT_EQ(removed, (gone ? Removed{{"mfcc39_corpus.tsv", 150}} : Removed{}))
            << static_cast<int>(c);
        // Needed beside the returned list: it shows that a report not listed as removed is really
        // still on disk. In kNoReport there was none to begin with.
        EXPECT_EQ(stat(report.c_str(), &status) == 0, c == Case::kLive || c == Case::kAnInput)
            << static_cast<int>(c);
    }
}
}  // namespace
