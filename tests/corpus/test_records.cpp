// What each output was made from: a record line's round trip, and the up-to-date checks of a
// rerun, which redo an output when the input's size or time, the options or the output itself
// changed, and otherwise report it from its record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "mfcc39_corpus.h"
#include "records.h"
#include "scratch_folder.h"

namespace {
// Covers the records at two levels. The first tests turn a record into a line and back, in memory;
// the fixture's tests run the whole engine on two small files, change one thing on disk or in the
// options, and run it again. The status of each row then tells whether the record still matched:
// kSkipped if it did, kOk if the output was made anew. The runs of one test share an output
// folder, so their order matters.
constexpr uint32_t kRate = 16000;

// The values are picked to break a careless line format: a tab, a line feed, a backslash and a
// byte that is not UTF-8 in the paths, a size beyond 32 bits, times in nanoseconds that a double
// could not hold exactly, and a third, which has no finite decimal form. Offset and length keep
// their defaults.
Record someRecord() {
    Record record;
    record.output = "dir with space/caf\xe9\t1.npy";
    record.input = "/in/line\nfeed\\back.wav";
    record.inputSize = 123456789012;
    record.inputModifiedNs = 1700000000123456789;
    record.options = "format=npy channel=2 normalise=peak features=1";
    record.file.device = 2049;
    record.file.inode = 987654321;
    record.file.size = 15572;
    record.file.modifiedNs = 1700000001000000001;
    record.frames = 99;
    record.seconds = 1.0 / 3.0;
    record.rate = 44100;
    record.peakDb = -3.0360071088279028;
    record.sha256 = std::string(64, 'a');
    record.note = "truncated: read to its end";
    return record;
}

TEST(Records, ALineReadsBackAsItsRecord) {
    // An archive entry is named by the archive and its key, and has a place in it, so offset and
    // length must survive the trip as well.
    for (const bool archive : {false, true}) {
        Record record = someRecord();
        if (archive) {
            record.output = "mfcc39_corpus.ark:spk_1/utt";
            record.offset = 4096;
            record.length = 15460;
        }
        const std::string line = recordLine(record);
        // Records are read line by line, so the line feed within the input's path must have been
        // escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        Record back;
        ASSERT_TRUE(parseRecordLine(line, back)) << line;
        EXPECT_EQ(back.output, record.output);
        EXPECT_EQ(back.input, record.input);
        EXPECT_EQ(back.inputSize, record.inputSize);
        EXPECT_EQ(back.inputModifiedNs, record.inputModifiedNs);
        EXPECT_EQ(back.options, record.options);
        EXPECT_EQ(back.file.device, record.file.device);
        EXPECT_EQ(back.file.inode, record.file.inode);
        EXPECT_EQ(back.file.size, record.file.size);
        EXPECT_EQ(back.file.modifiedNs, record.file.modifiedNs);
        EXPECT_EQ(back.offset, record.offset);
        EXPECT_EQ(back.length, record.length);
        EXPECT_EQ(back.frames, record.frames);
        // Compared without a tolerance: the text has to carry enough digits to give back the very
        // same double.
        EXPECT_EQ(back.seconds, record.seconds);  // exactly
        EXPECT_EQ(back.rate, record.rate);
        EXPECT_EQ(back.peakDb, record.peakDb);
        EXPECT_EQ(back.sha256, record.sha256);
        EXPECT_EQ(back.note, record.note);
    }
}

TEST(Records, ALineCutShortOrDamagedIsNoRecord) {
    const std::string line = recordLine(someRecord());
    Record back;
    // Cuts from the last tab onwards are not checked. A note that lost its end is still a note, so
    // such a line can look complete.
    for (std::size_t cut = 0; cut < line.size(); ++cut) {
        // Cut anywhere but inside the last field (the note), a line is no record.
        if (cut < line.rfind('\t')) {
            EXPECT_FALSE(parseRecordLine(line.substr(0, cut), back)) << cut;
        }
    }
    // The first two characters are part of the check: with others in their place a line is
    // refused, even though all its fields are intact.
    EXPECT_FALSE(parseRecordLine("r0" + line.substr(2), back));
    EXPECT_FALSE(parseRecordLine(line + "\textra", back));
}

TEST(Records, EveryOptionThatChangesTheOutputIsInItsText) {
    CorpusOptions base;
    // Each copy differs from the defaults in one option. This works only while the defaults are
    // neither channel 2, nor peak, nor the npy or ark format; a new default among these would make
    // a copy equal to the base.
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
    void SetUp() override {
        // The two files differ in length and seed, so their outputs differ and one cannot pass for
        // the other. At 16000 samples a second they last 0.5 and 0.75 seconds.
        writeFile(scratch_ / "in/a.wav", wav16(someSamples(8000, 1), kRate));
        writeFile(scratch_ / "in/b.wav", wav16(someSamples(12000, 2), kRate));
    }

    // Runs the engine on the same input and output folders each time, so every call after the
    // first in a test is a rerun. The statuses come in the order of the report, a.wav before
    // b.wav. The rows are added to last_ without clearing it, so a test that reads them must clear
    // it before each run.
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

    // Returns nothing because ASSERT_EQ needs a void function. A failure here ends this helper
    // alone, not the test that called it.
    static void setModified(const std::string& path, int64_t seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // GoogleTest makes a new fixture for each test, so every test starts with an empty output
    // folder and no records.
    ScratchFolder scratch_;
    std::vector<ReportRow> last_;
    const std::vector<FileStatus> done_{FileStatus::kOk, FileStatus::kOk};
    const std::vector<FileStatus> skipped_{FileStatus::kSkipped, FileStatus::kSkipped};
};

TEST_F(UpToDate, ARerunSkipsAndReportsFromTheRecord) {
    // The three formats share the output folder, one after another. The first run of each must
    // make its outputs although records of the format before are there.
    for (const OutputFormat format : {OutputFormat::kNpy, OutputFormat::kMat, OutputFormat::kArk}) {
        CorpusOptions options;
        options.format = format;
        last_.clear();
        ASSERT_EQ(statuses(options), done_);
        const std::vector<ReportRow> made = last_;
        last_.clear();
        ASSERT_EQ(statuses(options), skipped_);
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Each value of a skipped row must equal that of the run that made the file, the
            // doubles exactly.
            EXPECT_EQ(last_[i].output, made[i].output);
            EXPECT_EQ(last_[i].frames, made[i].frames);
            EXPECT_EQ(last_[i].seconds, made[i].seconds);
            EXPECT_EQ(last_[i].rate, made[i].rate);
            EXPECT_EQ(last_[i].peakDb, made[i].peakDb);
            EXPECT_EQ(last_[i].sha256, made[i].sha256);
        }
    }
}

TEST_F(UpToDate, AChangedInputIsRedone) {
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    ASSERT_EQ(statuses(options), done_);
    // Same size, another time.
    setModified(scratch_ / "in/a.wav", 1000000000);
    // Only a is redone: the check is per file, and b's record still holds.
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kOk, FileStatus::kSkipped}));
    // Another size, the same time as before.
    const std::string longer = wav16(someSamples(12001, 3), kRate);
    writeFile(scratch_ / "in/b.wav", longer);
    setModified(scratch_ / "in/b.wav", 1000000000);
    // That a is skipped now shows that the run before recorded its new time; otherwise it would be
    // redone on every run.
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
    EXPECT_EQ(statuses(options), skipped_);
}

TEST_F(UpToDate, OtherOptionsRedoEveryFile) {
    CorpusOptions options;
    options.format = OutputFormat::kNpy;
    ASSERT_EQ(statuses(options), done_);
    CorpusOptions peak = options;
    peak.normalise = Normalise::kPeak;
    // Both option sets write to the same output paths, so the outputs of the first are replaced
    // here and the first set must redo them afterwards.
    EXPECT_EQ(statuses(peak), done_);
    EXPECT_EQ(statuses(peak), skipped_);
    EXPECT_EQ(statuses(options), done_);  // the first options' outputs were replaced
    CorpusOptions overwrite = options;
    overwrite.overwrite = true;
    // The overwrite option is not part of the recorded options, so the records match here and
    // would allow a skip. It must redo the files in spite of them.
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
    // The content, and with it the checksum, stays the same. The changed time alone is enough to
    // redo the file.
    writeFile(a, bytes);
    setModified(a, 1000000000);
    const std::string other = scratch_ / "out/other";
    // Zero bytes of the same length keep the size equal, and the rename puts another file, with
    // its own inode, under b's name. The size alone would not reveal the exchange.
    writeFile(other, std::string(readFile(b).size(), '\0'));
    ASSERT_EQ(rename(other.c_str(), b.c_str()), 0);
    EXPECT_EQ(statuses(options), done_);
    EXPECT_EQ(statuses(options), skipped_);
    // A missing output.
    ASSERT_EQ(unlink(b.c_str()), 0);
    // Only the output is missing: input, options and record are unchanged, so a record by itself
    // is no ground for a skip.
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
}

TEST_F(UpToDate, AnArchiveEntryNoLongerIndexedIsRedone) {
    CorpusOptions options;
    options.format = OutputFormat::kArk;
    ASSERT_EQ(statuses(options), done_);
    const std::string index = scratch_ / "out/mfcc39_corpus.scp";
    const std::string text = readFile(index);
    // The + 1 keeps the line feed, so what remains is a whole first line and not a damaged one.
    // The archive itself is left untouched.
    writeFile(index, text.substr(0, text.find('\n') + 1));  // a's line alone
    EXPECT_EQ(statuses(options), (std::vector<FileStatus>{FileStatus::kSkipped, FileStatus::kOk}));
    // The redone entry must be back in the index beside a's line. Only the size is compared, so
    // b's line may differ in content as long as its length is the same.
    EXPECT_EQ(readFile(index).size(), text.size());
    EXPECT_EQ(statuses(options), skipped_);
}
}  // namespace
