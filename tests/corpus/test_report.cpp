// The report's lines and file, and the progress and closing lines: each field as the report
// writes it, escapes undone by the reader's rule, and a report replaced whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fields.h"
#include "files.h"
#include "mfcc39_corpus.h"
#include "progress.h"
#include "report.h"
#include "scratch_folder.h"

namespace {
constexpr const char* kToken = "0123456789abcdef";

// A row with each column but the identifier filled. The tab in the names shows the escaping; 3 +
// 1/16000 seconds needs all its digits, 3.0000625, while the peak is cut to two decimals, -6.02.
ReportRow okRow() {
    ReportRow row;
    row.file = "in/a\tb.wav";
    row.key = "in/a\tb";
    row.output = "in/a\tb.npy";
    row.status = FileStatus::kOk;
    row.message = "truncated: read to its end";
    row.summary.frames = 298;
    row.summary.seconds = 3.0 + 1.0 / 16000.0;
    row.summary.rate = 16000;
    row.summary.peakDb = -6.020599913279624;
    row.summary.sha256 = std::string(64, 'c');
    return row;
}

TEST(ReportLine, HoldsTheElevenColumnsEscapedAndTheNumbersThatAreKnown) {
    const std::vector<std::string> ok = splitTabs(reportLine(okRow()));
    EXPECT_EQ(ok, (std::vector<std::string>{"in/a\\tb.wav", "in/a\\tb", "in/a\\tb.npy", "ok", "",
                                            "truncated: read to its end", "298", "3.0000625",
                                            "16000", "-6.02", std::string(64, 'c')}));
    // The status is not set, so the "failed" expected below is a row's default: a row that nothing
    // has filled in does not pass for a success. Its numbers are unknown and stay blank, but their
    // columns remain, so the line still splits into eleven.
    ReportRow failed;
    failed.file = "in/\xff.wav";
    failed.identifier = "mfcc39:badFile";
    failed.message = "line\nbreak";
    EXPECT_EQ(splitTabs(reportLine(failed)),
              (std::vector<std::string>{"in/\\xff.wav", "", "", "failed", "mfcc39:badFile",
                                        "line\\nbreak", "", "", "", "", ""}));
    // A short file was read, so its 0 frames are known and written as "0", where the failed row
    // has a blank. Silence has a peak of minus infinity, written "-inf".
    ReportRow silent = okRow();
    silent.status = FileStatus::kShort;
    silent.summary.frames = 0;
    silent.summary.peakDb = -std::numeric_limits<double>::infinity();
    silent.summary.sha256.clear();
    const std::vector<std::string> fields = splitTabs(reportLine(silent));
    EXPECT_EQ(fields[3], "short");
    EXPECT_EQ(fields[6], "0");
    EXPECT_EQ(fields[9], "-inf");
    EXPECT_EQ(splitTabs(kReportHeader).size(), 11u);
}

TEST(ReportNumbers, ReadBackAndRoundAsTheyShould) {
    for (const double value : {0.1, 1.0 / 3.0, 123456.789, 1e-300, 6.0}) {
        EXPECT_EQ(std::stod(shortestNumber(value)), value);
    }
    EXPECT_EQ(shortestNumber(6.0), "6");
    EXPECT_EQ(fixedNumber(2.0 / 3.0, 3), "0.667");
    EXPECT_EQ(peakText(-0.004), "-0.00");
    EXPECT_EQ(peakText(-std::numeric_limits<double>::infinity()), "-inf");
}

// The report is named relative to the open folder's descriptor, and an older one of that name is
// there already, so the first write shows that nothing of the old text is left.
TEST(ReportFile, IsTheHeaderAndOneLineARowReplacedWhole) {
    const ScratchFolder scratch;
    const Descriptor folder(open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    writeFile(scratch / "mfcc39_corpus.tsv", "an older report\n");
    TemporaryNames names(kToken);
    std::string error;
    ASSERT_TRUE(writeReport(folder.get(), "mfcc39_corpus.tsv", {okRow(), okRow()}, names, error))
        << error;
    const std::string text = readFile(scratch / "mfcc39_corpus.tsv");
    EXPECT_EQ(text, std::string(kReportHeader) + "\n" + reportLine(okRow()) + "\n" +
                        reportLine(okRow()) + "\n");
    // Where it cannot be written whole, the report before stays, and no temporary file.
    bool written = true;
    {
        // Files can take 16 bytes while this block lasts, less than a row's checksum of 64
        // characters, so the write must fail part of the way. The result is kept outside the block
        // and checked once the limit's scope has ended.
        const FileSizeLimit limit(16);
        written = writeReport(folder.get(), "mfcc39_corpus.tsv", {okRow()}, names, error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write the report mfcc39_corpus.tsv: File too large");
    EXPECT_EQ(readFile(scratch / "mfcc39_corpus.tsv"), text);
    // The folder holds the old report and nothing else, so the failed write has removed its
    // temporary file.
    EXPECT_EQ(namesIn(scratch.path()), (std::vector<std::string>{"mfcc39_corpus.tsv"}));
}

// No planned length is set, so the pace comes from the files: 12 in 0.3 s are 40 a second, and the
// 88 left take 2.2 s, shown as 2. With 1 file in 10 s, 99 are left at 10 s each: 990 s, or 16 min
// 30 s. At 100 s a file it is 9900 s, or 2 h 45 min, and the seconds are dropped.
TEST(Progress, TheLineTellsFilesAudioRateAndTimeLeft) {
    CorpusProgress progress;
    progress.done = 12;
    progress.total = 100;
    progress.audioSeconds = 180.0;
    progress.elapsedSeconds = 0.3;
    EXPECT_EQ(progressLine(progress), "12 of 100 files, 0.050 h of audio, 40.0 files/s, 2 s left");
    progress.done = 1;
    progress.elapsedSeconds = 10.0;
    EXPECT_EQ(progressLine(progress),
              "1 of 100 files, 0.050 h of audio, 0.1 files/s, 16 min 30 s left");
    progress.elapsedSeconds = 100.0;
    EXPECT_EQ(progressLine(progress).substr(progressLine(progress).rfind(", ") + 2),
              "2 h 45 min left");
}

// With the work's length known, the line follows the audio: a run whose last file is long is not
// near its end when most of its files are done.
TEST(Progress, TheLineFollowsTheAudioWhenItsLengthIsKnown) {
    CorpusProgress progress;
    progress.done = 99;
    progress.total = 100;
    progress.audioSeconds = 90.0;
    progress.plannedSeconds = 1080.0;  // the last file alone is 990 s long
    progress.doneSeconds = 90.0;
    progress.elapsedSeconds = 1.0;
    // 90 s of 1080 s are 0.025 h of 0.300 h; 90 s of audio in 1 s is 90 times real time, and the
    // 990 s left take 11 s at that pace. By the count of files, 99 of 100, it would seem nearly
    // done.
    EXPECT_EQ(progressLine(progress),
              "99 of 100 files, 0.025 of 0.300 h of audio, 90 times real time, 11 s left");
    // audioSeconds still says 90, so the figure shown must come from doneSeconds, which also
    // counts a file still being decoded: 585 s are 0.163 h, and the 495 s left at 90 times real
    // time take 5.5 s, shown as 6.
    progress.doneSeconds = 585.0;  // half of the long file decoded
    progress.elapsedSeconds = 6.5;
    EXPECT_EQ(progressLine(progress),
              "99 of 100 files, 0.163 of 0.300 h of audio, 90 times real time, 6 s left");
    progress.doneSeconds = 0.0;  // nothing yet: no pace to tell
    EXPECT_EQ(progressLine(progress), "99 of 100 files, 0.000 of 0.300 h of audio");
}

// Once every file is done there is no time left to tell, and a rerun whose files are all up to
// date has decoded no audio: neither says "0 s left" or "0.000 h of audio".
TEST(Progress, AFinishedOrAllUpToDateRunTellsNoEmptyFigure) {
    struct Case {
        int64_t done;
        double audio, planned, doneSeconds, elapsed;
        const char* line;
    };
    // The second case is still under way, so it may say "0 s left": 4 files in 0.002 s are 2000 a
    // second and the other 4 need 0.002 s. The fourth has a planned length, so it tells a speed,
    // 36 s in 0.5 s or 72 times. The last has no elapsed time to divide by and tells no rate.
    const Case cases[] = {
        {8, 0.0, 0.0, 0.0, 0.002, "8 of 8 files"},  // every file up to date
        {4, 0.0, 0.0, 0.0, 0.002, "4 of 8 files, 2000.0 files/s, 0 s left"},  // checking them
        {8, 36.0, 0.0, 0.0, 0.5, "8 of 8 files, 0.010 h of audio"},
        {8, 36.0, 36.0, 36.0, 0.5, "8 of 8 files, 0.010 of 0.010 h of audio, 72 times real time"},
        {0, 0.0, 0.0, 0.0, 0.0, "0 of 8 files"},
    };
    for (const Case& c : cases) {
        CorpusProgress progress;
        progress.done = c.done;
        progress.total = 8;
        progress.audioSeconds = c.audio;
        progress.plannedSeconds = c.planned;
        progress.doneSeconds = c.doneSeconds;
        progress.elapsedSeconds = c.elapsed;
        EXPECT_EQ(progressLine(progress), c.line) << c.done << " done, " << c.audio << " s";
    }
}

// The two ok files and the short one count, 3 * 900 = 2700 s or 0.750 h, which in 3 s is 900 times
// real time; all five would give 1.250 h.
TEST(Progress, TheClosingLineCountsEachStatusAndTheAudioDone) {
    CorpusResult result;
    for (const FileStatus status : {FileStatus::kOk, FileStatus::kOk, FileStatus::kSkipped,
                                    FileStatus::kShort, FileStatus::kFailed}) {
        ReportRow row;
        row.status = status;
        row.summary.seconds = 900.0;
        result.rows.push_back(row);
    }
    result.elapsedSeconds = 3.0;
    // The skipped and failed files' audio is not this run's.
    EXPECT_EQ(summaryLine(result),
              "2 ok, 1 skipped, 1 short, 1 failed; 0.750 h of audio in 3.0 s, 900 times real time");
    // What else the run found, each said once there is any.
    const struct {
        // Files not done belong to the counts and follow them after a comma; the other findings
        // are each set off by a semicolon, in a fixed order that the last case shows whole.
        int64_t notDone, quiet, forOptions, forInputs;
        // Extensions and their counts. Up to three kinds are named; of five, the first three are
        // named and the rest summed, here 2 + 1 = "3 other files". An empty extension reads
        // "extensionless", and a single file has "file" in the singular.
        std::vector<std::pair<std::string, int64_t>> leftOut;
        const char* middle;
    } cases[] = {
        {19, 0, 0, 0, {}, ", 19 not done"},
        {0, 2, 0, 0, {}, "; 2 quiet (below -20 dBFS: normalise peak)"},
        {0, 0, 345, 0, {}, "; 345 redone: options changed"},
        {0, 0, 0, 12, {}, "; 12 redone: inputs changed"},
        {0, 0, 0, 0, {{"m4a", 3}}, "; 3 .m4a files left out"},
        {0, 0, 0, 0, {{"m4a", 1}}, "; 1 .m4a file left out"},
        {0, 0, 0, 0, {{"txt", 4}, {"", 1}}, "; 4 .txt and 1 extensionless files left out"},
        {0,
         0,
         0,
         0,
         {{"a", 5}, {"b", 4}, {"c", 3}, {"d", 2}, {"e", 1}},
         "; 5 .a, 4 .b, 3 .c and 3 other files left out"},
        {2,
         1,
         3,
         4,
         {{"m4a", 5}},
         ", 2 not done; 1 quiet (below -20 dBFS: normalise peak); 3 redone: options changed; 4 "
         "redone: inputs changed; 5 .m4a files left out"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no finding carries over from the case before.
        CorpusResult more = result;
        more.notDone = c.notDone;
        more.quiet = c.quiet;
        more.redoneForOptions = c.forOptions;
        more.redoneForInputs = c.forInputs;
        more.leftOut = c.leftOut;
        EXPECT_EQ(summaryLine(more), std::string("2 ok, 1 skipped, 1 short, 1 failed") + c.middle +
                                         "; 0.750 h of audio in 3.0 s, 900 times real time");
    }
}

// The skipped rows bring 900 s each, but none of it was decoded in this run, so the audio and the
// speed are left out instead of being shown as zero. A lone short file of 0.01 s does not bring
// them back, and a run without rows still gives its four counts.
TEST(Progress, AClosingLineWithoutFeaturesMadeTellsNoSpeed) {
    CorpusResult result;
    ReportRow skipped;
    skipped.status = FileStatus::kSkipped;
    skipped.summary.seconds = 900.0;
    result.rows.assign(3, skipped);
    result.elapsedSeconds = 0.04;
    EXPECT_EQ(summaryLine(result), "0 ok, 3 skipped, 0 short, 0 failed; in 0.0 s");
    ReportRow tooShort;  // read, but no features made
    tooShort.status = FileStatus::kShort;
    tooShort.summary.seconds = 0.01;
    result.rows.push_back(tooShort);
    EXPECT_EQ(summaryLine(result), "0 ok, 3 skipped, 1 short, 0 failed; in 0.0 s");
    result.rows.clear();
    EXPECT_EQ(summaryLine(result), "0 ok, 0 skipped, 0 short, 0 failed; in 0.0 s");
}

// The text is empty when nothing was removed, and then the closing line must not end in a stray ";
// ". Several reports are joined by the same "; ", and the verb follows the count: 1 "was redone",
// 150 "were redone".
TEST(Progress, AClosingLineEndsWithTheReportsOfOtherRunsRemoved) {
    CorpusResult result;
    ReportRow skipped;
    skipped.status = FileStatus::kSkipped;
    result.rows.assign(2, skipped);
    const struct {
        std::vector<std::pair<std::string, int64_t>> removed;
        const char* said;
    } cases[] = {
        {{}, ""},
        {{{"mfcc39_corpus.tsv", 150}},
         "the report mfcc39_corpus.tsv of another run is removed: 150 of its outputs were redone"},
        {{{"mfcc39_corpus_shard_1_of_2.tsv", 1}, {"mfcc39_corpus_shard_2_of_2.tsv", 2}},
         "the report mfcc39_corpus_shard_1_of_2.tsv of another run is removed: 1 of its outputs "
         "was redone; the report mfcc39_corpus_shard_2_of_2.tsv of another run is removed: 2 of "
         "its outputs were redone"},
    };
    for (const auto& c : cases) {
        result.reportsRemoved = c.removed;
        EXPECT_EQ(reportsRemovedText(result), c.said);
        EXPECT_EQ(summaryLine(result), std::string("0 ok, 2 skipped, 0 short, 0 failed; in 0.0 s") +
                                           (*c.said != '\0' ? "; " : "") + c.said);
    }
}

TEST(Progress, AFolderWithoutAudioSaysWhatIsTaken) {
    EXPECT_EQ(noFilesMessage("in", {{"m4a", 3}}),
              "no audio file in 'in' (3 .m4a files left out): a folder's files are taken by "
              "their extension, in any letter case: wav, flac, ogg, oga, opus, au, snd, aif, "
              "aiff, aifc, caf, w64, rf64, mp3 or sph");
    // The first 31 characters reach just past the folder's name, which shows that the bracket
    // about files left out is gone when there are none.
    EXPECT_EQ(noFilesMessage("empty", {}).substr(0, 31), "no audio file in 'empty': a fol");
}

// due() remembers what it has shown, so the order of the calls matters and a second call with the
// same progress gives a different answer. Of 40 files a tenth is 4; the start, 0 files, is not
// shown.
TEST(Progress, APacerShowsATenthOfARunAtATimeOffATerminalAndTheEndOnce) {
    ProgressPacer pacer(false);
    CorpusProgress progress;
    progress.total = 40;
    std::vector<int64_t> shown;
    for (int64_t done = 0; done <= 40; ++done) {
        progress.done = done;
        if (pacer.due(progress)) {
            shown.push_back(done);
        }
    }
    EXPECT_EQ(shown, (std::vector<int64_t>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40}));
    EXPECT_FALSE(pacer.due(progress)) << "the last line once";
    // By the audio where its length is known: nine short files, then one of 90 % of the audio,
    // whose decoding gives the later tenths before it ends.
    struct Step {
        int64_t done;
        double doneSeconds;
        bool due;
    };
    // A planned 100 s makes a tenth 10 s of audio, whatever the count of files: 9 of 10 files with
    // 9 s are not due, 10 s are. The step from 20 s to 55 s passes several tenths but shows one
    // line, and the end is shown once, not again on the same figures.
    const Step steps[] = {{5, 5.0, false},  {9, 9.0, false},   {9, 10.0, true},
                          {9, 19.9, false}, {9, 20.0, true},   {9, 55.0, true},
                          {9, 99.0, true},  {10, 100.0, true}, {10, 100.0, false}};
    // A new pacer, since the first has already shown its end.
    ProgressPacer byAudio(false);
    progress.total = 10;
    progress.plannedSeconds = 100.0;
    for (const Step& step : steps) {
        progress.done = step.done;
        progress.doneSeconds = step.doneSeconds;
        EXPECT_EQ(byAudio.due(progress), step.due) << step.done << " files, " << step.doneSeconds;
    }
    // On a terminal the time since the last line shown decides, not the tenths. With 1 of 10 files
    // done the end plays no part: a line is shown at 1 s, held back half an interval later, and
    // due again once a whole interval has passed.
    progress.plannedSeconds = 0.0;
    ProgressPacer terminal(true);
    progress.done = 1;
    progress.elapsedSeconds = 1.0;
    EXPECT_TRUE(terminal.due(progress));
    progress.elapsedSeconds = 1.0 + ProgressPacer::kRefreshSeconds / 2;
    EXPECT_FALSE(terminal.due(progress));
    progress.elapsedSeconds = 1.0 + ProgressPacer::kRefreshSeconds;
    EXPECT_TRUE(terminal.due(progress));
}
}  // namespace
