// What is up to date: the rule judged file by file against records, outputs and an archive's
// index, and the same rule through whole runs, which redo an output when the input's size or
// time, the options or the output itself changed, and otherwise report it from its record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "freshness.h"
#include "mfcc39_corpus.h"
#include "records.h"
#include "scratch_folder.h"

namespace {
// Two fixtures test the same decision at two levels. Rule builds one input, one output and a
// matching record by hand; a test changes one of them and calls judged, which writes the record to
// disk, opens the store again and asks FreshnessRule. UpToDate calls runCorpus repeatedly on one
// pair of folders, so what a later run knows of an earlier one comes from those folders, and the
// row statuses tell whether a file was redone. Both depend on file identities, so the order in
// which files are written, touched and recorded matters.
constexpr uint32_t kRate = 16000;

// Sets access and modification time alike, to a whole second. ASSERT in a helper returns from the
// helper only, so a failure is reported but the calling test goes on.
void setModified(const std::string& path, int64_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// stat follows a symlink, so this is the identity of the file behind it. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
FileIdentity identityAt(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return identityOf(status);
}

// One input and its output in a scratch folder, with a record of the one made from the other.
class Rule : public ::testing::Test {
  protected:
    // The files come first because the descriptors and identities below are taken from them. The
    // record is then filled from the same entry and options, so an untouched fixture is up to date
    // and a test needs to change just one thing.
    Rule() {
        writeFile(scratch_ / "in/a.wav", "RIFF and some samples");
        writeFile(scratch_ / "out/a.npy", "the features");
        writeFile(scratch_ / "out/.mfcc39/keep", "");
        out_ = Descriptor(open((scratch_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        state_ = Descriptor(
            open((scratch_ / "out/.mfcc39").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        entry_.file = scratch_ / "in/a.wav";
        entry_.madeFrom = entry_.file;
        entry_.relative = "a.wav";
        entry_.outputRelative = "a.npy";
        entry_.output = scratch_ / "out/a.npy";
        options_.format = OutputFormat::kNpy;
        const FileIdentity input = identityAt(entry_.file);
        record_.output = "a.npy";
        record_.input = entry_.file;
        record_.inputFile = input;
        // Must follow the choice of format above, since the format is part of what recordOptions
        // holds.
        record_.options = recordOptions(options_);
        record_.file = identityAt(entry_.output);
        record_.summary.frames = 12;
        record_.summary.sha256 = std::string(64, 'e');
    }

    // The rule's judgement of the entry, the record kept in the store first.
    Freshness judged(const CorpusOptions& options, const std::string& planName = "mfcc39_corpus") {
        {
            // The block closes the writing store before the reading one opens, so the judgement
            // rests on what reached the disk. Writing is always under "mfcc39_corpus"; planName
            // changes only the reader, which lets a test look at these records from another shard
            // split.
            RecordStore writing;
            std::string error;
            EXPECT_TRUE(writing.open(state_.get(), "mfcc39_corpus", error)) << error;
            TemporaryNames names("0123456789abcdef");
            EXPECT_TRUE(writing.rewrite({record_}, names, error)) << error;
        }
        RecordStore store;
        std::string error;
        EXPECT_TRUE(store.open(state_.get(), planName, error)) << error;
        const FreshnessRule rule(store, options, out_.get(), indexed_, planName);
        return rule.judge(entry_);
    }

    // Members are destroyed in reverse order, so with the folder declared first, both descriptors
    // go before it does.
    ScratchFolder scratch_;
    Descriptor out_;
    Descriptor state_;
    PlanEntry entry_;
    CorpusOptions options_;
    Record record_;
    std::unordered_map<std::string, ArchiveEntry> indexed_;
};

TEST_F(Rule, AnOutputMadeFromTheSameInputWithTheSameOptionsIsUpToDate) {
    const Freshness found = judged(options_);
    EXPECT_TRUE(found.known);
    EXPECT_EQ(found.input.size, record_.inputFile.size);
    ASSERT_TRUE(found.upToDate);
    EXPECT_EQ(found.record.summary.sha256, record_.summary.sha256);
    // The records of another shard split vouch for it too.
    EXPECT_TRUE(judged(options_, "mfcc39_corpus_shard_1_of_3").upToDate);
}

TEST_F(Rule, AnythingThatChangedMakesItStale) {
    CorpusOptions overwrite = options_;
    // The record still holds the plain options, so overwrite alone has to force the redo.
    overwrite.overwrite = true;
    EXPECT_FALSE(judged(overwrite).upToDate);
    CorpusOptions peak = options_;
    peak.normalise = Normalise::kPeak;
    EXPECT_FALSE(judged(peak).upToDate);
    setModified(entry_.output, 1000000000);  // the output is no longer the one recorded
    EXPECT_FALSE(judged(options_).upToDate);
    // Recording the output's new identity makes the rule hold again. Each change is undone this
    // way before the next, so a later failure cannot be put down to an earlier change.
    record_.file = identityAt(entry_.output);
    EXPECT_TRUE(judged(options_).upToDate);
    setModified(entry_.file, 1000000000);  // the input changed
    EXPECT_FALSE(judged(options_).upToDate);
    record_.inputFile = identityAt(entry_.file);
    EXPECT_TRUE(judged(options_).upToDate);
    ASSERT_EQ(unlink(entry_.output.c_str()), 0);
    ASSERT_EQ(symlink((scratch_ / "in/a.wav").c_str(), entry_.output.c_str()), 0);
    EXPECT_FALSE(judged(options_).upToDate) << "a symlink is no output";
}

TEST_F(Rule, ARecordOfAnotherInputWithTheSameSizeAndTimeMakesItStale) {
    const Record own = record_;
    record_.input = scratch_ / "other/a.wav";  // another corpus, another folder
    EXPECT_FALSE(judged(options_).upToDate);
    record_ = own;
    // Size and time still agree here, so a rule that compared only those two would wrongly keep
    // the output.
    ++record_.inputFile.inode;  // another file at the same path
    EXPECT_FALSE(judged(options_).upToDate);
    record_ = own;
    ++record_.inputFile.device;
    EXPECT_FALSE(judged(options_).upToDate);
    record_ = own;
    // An empty madeFrom must never match a record, even though the entry's own path is unchanged.
    entry_.madeFrom.clear();  // a file whose folder cannot be found is nobody's
    EXPECT_FALSE(judged(options_).upToDate);
}

TEST_F(Rule, AnInputThatCannotBeLookedAtIsNotKnown) {
    // The output and the record are still in place, so known turns false because of the missing
    // input alone.
    ASSERT_EQ(unlink(entry_.file.c_str()), 0);
    const Freshness found = judged(options_);
    EXPECT_FALSE(found.known);
    EXPECT_FALSE(found.upToDate);
}

TEST_F(Rule, AnArchiveEntryHoldsWhileTheIndexNamesItWhereTheRecordSays) {
    options_.format = OutputFormat::kArk;
    // An archive entry has no output file of its own: its relative path is empty, output is the
    // key, and the record names the archive and the key joined by a colon.
    entry_.outputRelative.clear();
    entry_.output = "a";
    record_.output = "mfcc39_corpus.ark:a";
    record_.options = recordOptions(options_);
    record_.offset = 4096;
    indexed_["a"] = ArchiveEntry{"a", 4096, 1000, 12};
    const Freshness found = judged(options_);
    ASSERT_TRUE(found.upToDate);
    EXPECT_EQ(found.indexed.offset, 4096);
    // The record still says 4096, so the same key at another place is no longer the entry that was
    // recorded.
    indexed_["a"].offset = 0;
    EXPECT_FALSE(judged(options_).upToDate);
    // The offset is right again, but the last value is now 13 while the record's summary has 12
    // frames.
    indexed_["a"] = ArchiveEntry{"a", 4096, 1000, 13};
    EXPECT_FALSE(judged(options_).upToDate);
    indexed_.clear();
    EXPECT_FALSE(judged(options_).upToDate);
}

TEST(RecordOptions, HoldEveryOptionThatChangesTheOutput) {
    CorpusOptions base;
    // Each copy changes one option from the defaults. As both kNpy and kArk must differ from the
    // base, the default format is neither of them.
    std::vector<CorpusOptions> others(4, base);
    others[0].channel = 2;
    others[1].normalise = Normalise::kPeak;
    others[2].format = OutputFormat::kNpy;
    others[3].format = OutputFormat::kArk;
    for (const CorpusOptions& other : others) {
        EXPECT_NE(recordOptions(other), recordOptions(base));
    }
    // What does not change the output does not count.
    CorpusOptions same = base;
    same.workers = 7;
    same.shard = 2;
    same.shards = 3;
    same.overwrite = true;
    EXPECT_EQ(recordOptions(same), recordOptions(base));
}

// A corpus of two files in a scratch folder, run as the command runs it.
class UpToDate : public ::testing::Test {
  protected:
    // At 16000 samples a second these are 0.5 and 0.75 seconds long, so the two rows of a report
    // cannot be mistaken for each other.
    void SetUp() override {
        writeFile(scratch_ / "in/a.wav", wav16(someSamples(8000, 1), kRate));
        writeFile(scratch_ / "in/b.wav", wav16(someSamples(12000, 2), kRate));
    }

    // Runs the whole corpus once and returns the statuses in row order, a.wav before b.wav. The
    // rows are appended to last_, which is not cleared here, so a test that reads them must clear
    // it before the run.
    std::vector<FileStatus> statuses(const CorpusOptions& options) {
        CorpusInput input;
        input.path = scratch_ / "in";
        const CorpusResult result = runCorpus(input, scratch_ / "out", options, CorpusHooks());
        EXPECT_EQ(result.outcome, CorpusOutcome::kDone) << result.error;
        std::vector<FileStatus> found;
        for (const ReportRow& row : result.rows) {
            found.push_back(row.status);
            last_.push_back(row);
        }
        return found;
    }

    ScratchFolder scratch_;
    std::vector<ReportRow> last_;
    const std::vector<FileStatus> done_{FileStatus::kOk, FileStatus::kOk};
    const std::vector<FileStatus> skipped_{FileStatus::kSkipped, FileStatus::kSkipped};
};

TEST_F(UpToDate, ARerunSkipsAndReportsFromTheRecord) {
    // The three formats share one output folder, so the first run of each must make its files
    // although records of the previous format are already there.
    for (const OutputFormat format : {OutputFormat::kNpy, OutputFormat::kMat, OutputFormat::kArk}) {
        CorpusOptions options;
        options.format = format;
        last_.clear();
        ASSERT_EQ(statuses(options), done_);
        // A copy, because last_ is cleared and filled again by the second run. Both runs were
        // asserted to give two rows, so the index below is valid in either list.
        const std::vector<ReportRow> made = last_;
        last_.clear();
        ASSERT_EQ(statuses(options), skipped_);
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(last_[i].output, made[i].output);
            EXPECT_EQ(last_[i].summary.frames, made[i].summary.frames);
            // Compared exactly and without a tolerance, so a number has to come back from the
            // record just as the first run reported it.
            EXPECT_EQ(last_[i].summary.seconds, made[i].summary.seconds);
            EXPECT_EQ(last_[i].summary.rate, made[i].summary.rate);
            EXPECT_EQ(last_[i].summary.peakDb, made[i].summary.peakDb);
            EXPECT_EQ(last_[i].summary.sha256, made[i].summary.sha256);
        }
    }
}

TEST_F(UpToDate, AChangedInputIsRedone) {
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    ASSERT_EQ(statuses(options), done_);
    // Same size, another time.
    setModified(scratch_ / "in/a.wav", 1000000000);
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kOk, FileStatus::kSkipped}));
    // Another size, the same time as before.
    const std::string longer = wav16(someSamples(12001, 3), kRate);
    writeFile(scratch_ / "in/b.wav", longer);
    setModified(scratch_ / "in/b.wav", 1000000000);
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
    EXPECT_EQ(statuses(options), skipped_);
}

TEST_F(UpToDate, OtherOptionsRedoEveryFile) {
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    ASSERT_EQ(statuses(options), done_);
    CorpusOptions peak = options;
    peak.normalise = Normalise::kPeak;
    EXPECT_EQ(statuses(peak), done_);
    // The run before replaced the records as well as the outputs, so the new options are now the
    // ones that count as up to date.
    EXPECT_EQ(statuses(peak), skipped_);
    EXPECT_EQ(statuses(options), done_);  // the first options' outputs were replaced
    CorpusOptions overwrite = options;
    // The run just above left everything up to date for these options, so kOk can come only from
    // overwrite.
    overwrite.overwrite = true;
    EXPECT_EQ(statuses(overwrite), done_);
}

TEST_F(UpToDate, AnOutputThatIsNoLongerTheOneRecordedIsRedone) {
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    ASSERT_EQ(statuses(options), done_);
    const std::string a = scratch_ / "out/a.npy";
    const std::string b = scratch_ / "out/b.npy";
    // a: the same bytes, written anew (another time); b: replaced by another file of its size.
    const std::string bytes = readFile(a);
    writeFile(a, bytes);
    setModified(a, 1000000000);
    // Written in the same folder so that the rename stays within one filesystem. It puts another
    // inode under b's name while the size remains what the record says.
    const std::string other = scratch_ / "out/other";
    writeFile(other, std::string(readFile(b).size(), '\0'));
    ASSERT_EQ(rename(other.c_str(), b.c_str()), 0);
    EXPECT_EQ(statuses(options), done_);
    EXPECT_EQ(statuses(options), skipped_);
    // A missing output.
    ASSERT_EQ(unlink(b.c_str()), 0);
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
}

TEST_F(UpToDate, AnArchiveEntryNoLongerIndexedIsRedone) {
    CorpusOptions options;
    options.format = OutputFormat::kArk;
    ASSERT_EQ(statuses(options), done_);
    const std::string index = scratch_ / "out/mfcc39_corpus.scp";
    const std::string text = readFile(index);
    // Cutting just after the first line feed leaves a whole line, so the index stays well formed
    // and simply lacks b.
    writeFile(index, text.substr(0, text.find('\n') + 1));  // a's line alone
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
    // The index is back to its full length: a's line was kept, and b's was added once.
    EXPECT_EQ(readFile(index).size(), text.size());
    EXPECT_EQ(statuses(options), skipped_);
}
}  // namespace
