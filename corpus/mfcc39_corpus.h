// mfcc39 corpus engine: every audio file of a folder, a list or a set of paths to feature files,
// on W threads of one process, with a report and a SHA-256 digest for every file.
//
// The plan. INPUT is a folder (walked recursively: files with an audio extension, in any letter
// case; each folder once, where it is when a symlink also leads to it; none: mfcc39:noFiles), a
// list file (one path a line, relative to the list's own folder; CRLF, blank lines, lines starting
// with # and a UTF-8 byte-order mark tolerated), a single audio file, or explicit paths. Each file
// has a key (CorpusInput); the files are taken in the order of the bytes of their keys (LC_ALL=C
// sort's), the same on every platform and locale; shard k of K takes files k, k + K, ... Each
// output lies under OUTDIR at KEY.npy or KEY.mat; never outside OUTDIR, never through a symlink,
// never onto an input. Two files with one key (a.wav and a.flac) fail but the first, as duplicates,
// and so do output files that differ only in letter case or Unicode normalisation, which a file
// system that folds names holds as one; for 'ark', a key with whitespace or a control byte, or
// that is not valid UTF-8, fails its file, since an index could not hold it.
//
// Every output is written under an unpredictable temporary name, created exclusively, and renamed
// once complete; every write is checked. A rerun skips a file whose output was made from this very
// input (its path as the kernel resolves it, its device, inode, size and time) with the same
// options, and reports it from the record of the run that made it; --overwrite redoes every
// file. A killed run's leftovers are recognised by a lock its process held, not by their names
// alone, so concurrent runs never remove each other's work; and a run whose output files a live
// run of another plan writes is refused, so that whatever runs at once, each report matches what
// is on disk.
//
// Formats: 'mat' (MAT-file version 5: feature 39 x T single, fs, first, window, shift, source: the
// input as the report names it), 'npy' (T x 39 little-endian float32), 'ark' (one binary archive of
// T x 39 float matrices per run or shard, NAME.ark, with its index NAME.scp of "key path:offset"
// lines, the offset that of the matrix's binary marker past its key and a space; an entry reaches
// the index only once its matrix is complete; an archive written anew takes a name of its own,
// NAME.TOKEN.ark, and the one it replaces goes, so that an older index never reads another
// matrix).
//
// The report: one row per file in plan order, also written to OUTDIR as NAME.tsv, NAME being
// mfcc39_corpus or mfcc39_corpus_shard_k_of_K. sha256 is the digest of the features as
// little-endian float32 in frame order (frame 0's 39 values, then frame 1's, ...); for a file
// shorter than one frame, that of no bytes (e3b0c442...b855), as hashing its empty array gives.
//
// Outputs, reports and digests do not depend on the number of threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "mfcc39_audio.h"

// The formats of the feature files.
enum class OutputFormat { kMat, kNpy, kArk };

// The names of the formats, "mat", "npy" and "ark", in the enum's order: the values every front
// end's option takes, and the extension of each format's files.
const std::vector<std::string>& formatNames();

// The name of a format.
const char* formatName(OutputFormat format) noexcept;

// The format a name names; false, and `format` unchanged, for a name that is none of them.
bool formatNamed(const std::string& name, OutputFormat& format) noexcept;

// The same for the scalings of audio/mfcc39_audio.h: "none" and "peak".
const std::vector<std::string>& normaliseNames();
const char* normaliseName(Normalise normalise) noexcept;
bool normaliseNamed(const std::string& name, Normalise& normalise) noexcept;

// The channels' names: a channel's number from 1 ("2"), or "mean" for kMeanOfChannels, the mean
// of every channel (audio/mfcc39_audio.h).
const char* meanChannelName() noexcept;
std::string channelName(int32_t channel);
// The channel a name names: "mean", or a whole number from 1 to 2^31 - 1 in decimal digits; false,
// and `channel` unchanged, for any other name.
bool channelNamed(const std::string& name, int32_t& channel) noexcept;

// Names as a sentence gives them: "mat, npy or ark" (`conjunction` "or").
std::string namesText(const std::vector<std::string>& names, const char* conjunction);

struct CorpusOptions {
    OutputFormat format = OutputFormat::kMat;
    // Whether `format` was chosen: a data directory's run writes 'ark' unless it was.
    bool formatGiven = true;
    int32_t channel = 1;  // the channel to read, 1 for the first, or kMeanOfChannels
    Normalise normalise = Normalise::kNone;
    int32_t workers = 0;  // threads; 0 for every processor this process may run on
    int32_t shard = 1;    // this run takes shard `shard` of `shards`, counted from 1
    int32_t shards = 1;
    bool overwrite = false;  // redo files whose output is up to date
    // Keep each file's extension in its key and its output's name (a.wav gives the key a.wav and
    // a.wav.npy), for a corpus that holds one recording in two formats.
    bool keepExtension = false;
    // A folder of decoded copies, for recordings in formats the engine does not read (decoded by
    // another program, or by a host's own reader): the file of the plan at relative path REL (below
    // the root, CorpusInput) is read from DECODED/REL when
    // that exists, in any format the engine reads; its output, its report row and whether it is
    // up to date stay the original's. A folder's walk also takes a file whatever its extension
    // when it has a copy. Empty for none.
    std::string decoded;
};

// What to take. With `paths` empty, `path` is a folder, a list file or an audio file (a file
// whose extension is an audio one); otherwise `paths` are the audio files and `path` is unused.
//
// Keys and places. A file's relative path, from which its key and its output's place follow, is
// its path below the root: the folder walked; a list file's own folder; a single file's folder;
// for `paths`, the current folder. `root`, when not empty, is the root of a list file's or of
// `paths`' files instead (relative to the current folder). A file that does not lie below the
// root has its absolute path, without the leading '/', as its relative path. Neither ever depends
// on the other files of the input. The key is the relative path without its extension
// (CorpusOptions::keepExtension keeps it); the output lies at OUTDIR/KEY.npy or KEY.mat. The
// report's `file` is the relative path, or the absolute path of a file not below the root.
struct CorpusInput {
    std::string path;
    std::vector<std::string> paths;
    std::string root;
    // `path` is a list whose paths each end with a NUL byte (as find -print0 writes them), rather
    // than a line: each taken exactly as it is, spaces, '#' and line breaks and all.
    bool nullSeparated = false;
};

enum class FileStatus { kOk, kSkipped, kShort, kFailed };

// "ok", "skipped", "short", "failed".
const char* statusName(FileStatus status) noexcept;

// What the report says of a file besides its status: what decoding found and the features'
// digest. A field not known keeps its value here.
struct FileSummary {
    int64_t frames = -1;                                        // T; -1 when not known
    double seconds = std::numeric_limits<double>::quiet_NaN();  // the audio's duration
    int32_t rate = 0;                                           // hertz; 0 when not known
    double peakDb = std::numeric_limits<double>::quiet_NaN();   // largest sample, dB full scale
    // The hexadecimal digest of the features (that of no bytes for no frames); empty for a
    // failure.
    std::string sha256;
};

// One file's row of the report.
struct ReportRow {
    std::string file;    // the file's path relative to the root (absolute when not below it)
    std::string key;     // its key; empty when it has none (a folder that could not be read)
    std::string output;  // the output below OUTDIR (for 'ark', the archive's name); empty for none
    FileStatus status = FileStatus::kFailed;
    std::string identifier;  // for a failure, mfcc39:...; else empty
    std::string message;     // for a failure, what went wrong; else a note, or empty
    FileSummary summary;
};

// How far a run has come.
struct CorpusProgress {
    int64_t done = 0;           // files finished, of
    int64_t total = 0;          // the files of the plan (of the shard)
    double audioSeconds = 0.0;  // audio read so far
    double elapsedSeconds = 0.0;
    // The run's work in seconds of audio: what the files to do declare (their headers, read when
    // the plan is made; a file whose header does not tell counts once it is done, with its
    // length), and of it what is done, the part of each file under way that is decoded too.
    double plannedSeconds = 0.0;
    double doneSeconds = 0.0;
};

// What the engine asks of its caller, on the calling thread: each may be empty.
struct CorpusHooks {
    // How far the run has come: once the plan is made, then a few times a second.
    std::function<void(const CorpusProgress&)> progress;
    // Each row of the report, in its order and once: as soon as it and every row before it are
    // known, and the rest before runCorpus returns.
    std::function<void(const ReportRow&)> finished;
    std::function<bool()> stopRequested;  // true stops the run at once, cleanly
    // A flag that a signal handler sets, read by the threads before every file: while it is set
    // no file is begun, and the calling thread is asked at once whether to stop (stopRequested,
    // which clears the flag to go on; without it, a set flag stops the run).
    const std::atomic<bool>* signalled = nullptr;
};

enum class CorpusOutcome {
    kDone,        // every file ok, skipped or short
    kSomeFailed,  // some file failed, or the report could not be written; the rest was done
    kStopped,     // stopped on request: what was done is reported
    kBadOptions,  // nothing was done: `error` says why
    kBadInput,
    kBadOutdir,
    kNoFiles,  // nothing to do: a folder without an audio file; `error` says which were taken
};

struct CorpusResult {
    CorpusOutcome outcome = CorpusOutcome::kBadOptions;
    std::string error;            // for kBad...: what is wrong; else a fault of the report
    std::vector<ReportRow> rows;  // plan order; on kStopped the files finished only
    std::string reportPath;       // the TSV, when written
    double elapsedSeconds = 0.0;
    int64_t notDone = 0;  // files of the plan not done: a stop came before they were begun or ended
    // Files read without normalisation whose peak is quiet (mfcc39:quietAudio in their message).
    int64_t quiet = 0;
    // Files done again though an earlier run had made their output: with other options (a
    // channel, a normalisation), or from an input that has changed since.
    int64_t redoneForOptions = 0;
    int64_t redoneForInputs = 0;
    // Outputs that earlier runs of the plan made from files of the walked folder that are gone
    // now, removed: OUTDIR holds only what the report vouches for. (Those of files that now fail
    // or are short go too, as their rows say.)
    int64_t removedOutputs = 0;
    // The reports of other plans (NAME.tsv, a shard's or the whole corpus's) removed, each with
    // how many of the outputs it vouched for this run redid: their rows described files no longer
    // on disk.
    std::vector<std::pair<std::string, int64_t>> reportsRemoved;
    // The files a folder's walk left out for their extension: the extension (lower case, "" for
    // none) and how many, the most first.
    std::vector<std::pair<std::string, int64_t>> leftOut;
};

// Checks the options; an empty text when they are good, else what is wrong.
std::string checkCorpusOptions(const CorpusOptions& options);

// Runs the corpus of `input` into `outdir` (made when missing).
CorpusResult runCorpus(const CorpusInput& input, const std::string& outdir,
                       const CorpusOptions& options, const CorpusHooks& hooks);

// What the rows of a report count: files by status, and the seconds of audio read (of the files
// ok or short).
struct CorpusCounts {
    int64_t ok = 0;
    int64_t skipped = 0;
    int64_t shortFiles = 0;
    int64_t failed = 0;
    double audioSeconds = 0.0;
};
CorpusCounts countRows(const std::vector<ReportRow>& rows);

// A text of the report (a name, a message) for a reader that takes UTF-8: the text itself when it
// is valid UTF-8; otherwise all of it as the report's TSV writes it (a backslash as \\, tab, line
// feed and carriage return as \t, \n and \r, any other control byte and any byte that is not part
// of valid UTF-8 as \xHH). The MAT-file's source and the command's JSON lines give texts so.
std::string utf8Text(const std::string& bytes);

// A text (a name, a message) for a terminal or a log: all of it as the report's TSV writes it, so
// that a name's line feed or escape sequence neither breaks the line nor reaches the terminal.
std::string lineText(const std::string& bytes);

// The progress line, by the audio when the work's length is known: "12 of 100 files, 0.050 of
// 0.400 h of audio, 412 times real time, 3 s left"; else by the files: "12 of 100 files, 0.050 h
// of audio, 40.1 files/s, 2 s left". The last line tells no time left, and one of a run that has
// decoded nothing (every file up to date) no audio: "100 of 100 files".
std::string progressLine(const CorpusProgress& progress);

// The closing line: "4980 ok, 0 skipped, 3 short, 17 failed; 8.312 h of audio in 41.3 s, 724
// times real time"; after a stop "..., 19 not done"; then, when there are any, "12 quiet (below
// -20 dBFS: normalise peak)", "345 redone: options changed", "12 redone: inputs changed" and "3
// .m4a files left out" before the audio, and last what reportsRemovedText says; a run that made
// no feature file (none ok) ends "in 0.1 s".
std::string summaryLine(const CorpusResult& result);

// The reports of other runs that a run removed: "the report mfcc39_corpus.tsv of another run is
// removed: 150 of its outputs were redone", each so, "; " between them; empty for none.
std::string reportsRemovedText(const CorpusResult& result);

// When a progress line is due: on a terminal at most every kRefreshSeconds, otherwise once per
// tenth of the run (of its audio where the plan's seconds are known, else of its files); the last
// one always.
class ProgressPacer {
  public:
    static constexpr double kRefreshSeconds = 0.25;
    explicit ProgressPacer(bool terminal) : terminal_(terminal) {}
    bool due(const CorpusProgress& progress);

  private:
    bool terminal_;
    double last_ = -1.0;
    int64_t tenth_ = 0;
};

// The end of a data directory's job array: the shards' indexes in OUTDIR (feats_shard_K_of_N.scp,
// K = 1 ... N, each with its report mfcc39_corpus_shard_K_of_N.tsv) merged into feats.scp sorted by
// key, with utt2num_frames and utt2dur sorted the same way and the speakers' statistics cmvn.ark
// and cmvn.scp over all of them: the data directory that one unsharded run writes, byte for byte
// in cmvn.ark.
struct CombineResult {
    bool done = false;      // false: `error` says why nothing was written
    bool archived = false;  // the shards wrote archives, not feature files
    std::string error;
    int64_t utterances = 0;  // in feats.scp
    int64_t speakers = 0;    // in cmvn.scp
    int64_t failed = 0;      // rows the shards' reports give as failed
};
CombineResult combineShards(const std::string& outdir);

// The statistics of the features an index names (any archive of FM or DM matrices; relative paths
// relative to the current folder), per speaker of `utt2spk` ("UTT SPK" lines; empty for each
// utterance its own), into the archive `output` (which must end in .ark) and its index beside it
// (.scp). An empty text when done, else what went wrong; `speakers` tells how many.
std::string cmvnOfIndex(const std::string& index, const std::string& utt2spk,
                        const std::string& output, int64_t& speakers);

// The 8-bit samples of one file's channel into `output` (under a temporary name, then renamed,
// checked as featuresToFile checks it): OUT.npy, a NumPy array of int8; OUT.mat, a MAT-file of
// wave (N x 1 int8), fs and source. False
// with `row` holding the failure; `row` tells the rate, duration and peak.
bool samplesToFile(const std::string& path, int32_t channel, Normalise normalise,
                   const std::string& output, ReportRow& row);

// The identifier of an outcome that did nothing or stopped: mfcc39:badOption, mfcc39:badInput,
// mfcc39:badOutdir, mfcc39:noFiles, mfcc39:stopped; empty for the others.
const char* outcomeIdentifier(CorpusOutcome outcome) noexcept;

// The name of an outcome: done, someFailed, stopped, badOptions, badInput, badOutdir, noFiles.
const char* outcomeName(CorpusOutcome outcome) noexcept;

// The format that a one-file output's name asks for: it ends in .npy or .mat, in any letter case
// (.NPY too). False for any other name.
bool oneFileOutputFormat(const std::string& output, OutputFormat& format);

// The features of one file, into the output file `output` unless it is empty (.npy or .mat, by
// its extension; under a temporary name, then renamed). Like an output of a run, it never
// replaces its input, a symlink or a folder; that and its name are checked before the file is
// decoded. `stop`, when given, is polled as for
// fileFeatures. False with `row` holding the failure; `row` describes the file either way. The
// file "-" is standard input, read whole before it is decoded (for samplesToFile too).
bool featuresToFile(const std::string& path, int32_t channel, Normalise normalise,
                    const std::string& output, const std::atomic<bool>* stop, ReportRow& row);

// One file's row as a line: "FILE  T frames  FS Hz  SECONDS s  peak P dBFS  sha256 DIGEST",
// tab-separated.
std::string featuresLine(const ReportRow& row);
